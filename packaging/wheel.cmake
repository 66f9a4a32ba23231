# The Python wheel of a static build (cmake/linux-*.cmake), for whoever
# installs tools with pip, also without root:
# blkswap_rowmask-<version>-py3-none-<platforms>.whl in wheel/, made by
# Debian's python3-wheel (`wheel pack`) from the programs as they ship, their
# manual pages and the licence.
find_program(DEBIAN_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(DEBIAN_PYTHON3)
    execute_process(COMMAND ${DEBIAN_PYTHON3} -I -c "import wheel" RESULT_VARIABLE wheel_missing OUTPUT_QUIET ERROR_QUIET)
endif()
if(NOT DEBIAN_PYTHON3 OR wheel_missing)
    message(STATUS "Left out: the wheel (apt-get install python3-wheel)")
    return()
endif()
set(WHEEL_DIRECTORY ${CMAKE_BINARY_DIR}/wheel)
string(REPLACE "-" "_" wheel_distribution ${CPACK_PACKAGE_NAME})
set(WHEEL_FILE ${WHEEL_DIRECTORY}/${wheel_distribution}-${PROJECT_VERSION}-py3-none-manylinux2014_${CMAKE_SYSTEM_PROCESSOR}.manylinux_2_17_${CMAKE_SYSTEM_PROCESSOR}.musllinux_1_1_${CMAKE_SYSTEM_PROCESSOR}.whl)
add_custom_command(
    OUTPUT ${WHEEL_FILE}
    COMMAND ${CMAKE_COMMAND}
        -DPYTHON=${DEBIAN_PYTHON3}
        -DDIRECTORY=${CMAKE_BINARY_DIR}/wheel-tree
        -DWHEEL=${WHEEL_FILE}
        -DNAME=${CPACK_PACKAGE_NAME}
        -DVERSION=${PROJECT_VERSION}
        "-DSUMMARY=${CPACK_PACKAGE_DESCRIPTION_SUMMARY}"
        -DPROCESSOR=${CMAKE_SYSTEM_PROCESSOR}
        "-DPROGRAMS=${SHIPPED_PROGRAMS}"
        "-DPAGES=${MANUAL_PAGES}"
        -DLICENSE=${PROJECT_SOURCE_DIR}/LICENSE
        -P ${CMAKE_CURRENT_LIST_DIR}/make_wheel.cmake
    DEPENDS ${SHIPPED_PROGRAMS} ${MANUAL_PAGES} ${PROJECT_SOURCE_DIR}/LICENSE
            ${CMAKE_CURRENT_LIST_DIR}/make_wheel.cmake ${CMAKE_CURRENT_LIST_DIR}/release_time.cmake
    VERBATIM)
add_custom_target(wheel ALL DEPENDS ${WHEEL_FILE})
