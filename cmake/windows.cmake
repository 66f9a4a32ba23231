# The Windows build (cmake/mingw-w64-x86_64.cmake): the two programs, a ZIP
# of them with their manual pages as text, and the tests, run under Wine.

# The Windows manual pages (man/windows/), which say what holds on Windows,
# rendered as text with CR LF line ends, as a Windows reader expects them.
find_program(MANDOC_PROGRAM mandoc REQUIRED)
set(text_pages)
foreach(page blkswap rowmask)
    set(source ${CMAKE_BINARY_DIR}/man/windows/${page}.1)
    configure_file(${PROJECT_SOURCE_DIR}/man/windows/${page}.1.in ${source} @ONLY)
    set(text ${CMAKE_BINARY_DIR}/man/${page}.txt)
    add_custom_command(
        OUTPUT ${text}
        COMMAND ${CMAKE_COMMAND} -DMANDOC=${MANDOC_PROGRAM} -DPAGE=${source}
                -DTEXT=${text} -P ${PROJECT_SOURCE_DIR}/cmake/render_manual_page.cmake
        DEPENDS ${source} ${PROJECT_SOURCE_DIR}/cmake/render_manual_page.cmake
        VERBATIM)
    list(APPEND text_pages ${text})
endforeach()
add_custom_target(manual_pages ALL DEPENDS ${text_pages})

# The ZIP: blkswap-rowmask-<version>-windows-x64.zip in the build directory,
# one folder of that name with the programs, their pages, the licence and
# SHA256SUMS (packaging/make_windows_zip.cmake).
find_program(ZIP_PROGRAM zip REQUIRED)
set(windows_package_name ${PACKAGE_NAME}-${PROJECT_VERSION}-windows-x64)
set(WINDOWS_ZIP ${CMAKE_BINARY_DIR}/${windows_package_name}.zip)
add_custom_command(
    OUTPUT ${WINDOWS_ZIP}
    COMMAND ${CMAKE_COMMAND}
        -DNAME=${windows_package_name}
        -DZIP=${WINDOWS_ZIP}
        -DWORK=${CMAKE_BINARY_DIR}/windows-zip
        -DSTRIP=${CMAKE_STRIP}
        "-DPROGRAMS=$<TARGET_FILE:blkswap>;$<TARGET_FILE:rowmask>"
        "-DPAGES=${text_pages}"
        -DLICENSE=${PROJECT_SOURCE_DIR}/LICENSE
        -DZIP_PROGRAM=${ZIP_PROGRAM}
        -P ${PROJECT_SOURCE_DIR}/packaging/make_windows_zip.cmake
    DEPENDS blkswap rowmask ${text_pages} ${PROJECT_SOURCE_DIR}/LICENSE
            ${PROJECT_SOURCE_DIR}/packaging/make_windows_zip.cmake ${PROJECT_SOURCE_DIR}/packaging/release_time.cmake
    VERBATIM)
add_custom_target(windows_zip ALL DEPENDS ${WINDOWS_ZIP})

option(BUILD_TESTING "Build the tests" ON)
if(BUILD_TESTING)
    enable_testing()
    add_subdirectory(tests/windows)
endif()
