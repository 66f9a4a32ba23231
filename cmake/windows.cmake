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

install(TARGETS blkswap rowmask RUNTIME DESTINATION .)
install(FILES ${text_pages} DESTINATION .)
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME ${PACKAGE_NAME})
set(CPACK_SYSTEM_NAME windows-x64)
set(windows_package_name ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-${CPACK_SYSTEM_NAME})
set(CPACK_PACKAGE_FILE_NAME ${windows_package_name})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
# The programs go without their debugging information.
set(CPACK_STRIP_FILES ON)
include(CPack)

option(BUILD_TESTING "Build the tests" ON)
if(BUILD_TESTING)
    enable_testing()
    add_subdirectory(tests/windows)
endif()
