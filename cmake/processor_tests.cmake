# The tests of a build for a processor named by a toolchain
# (cmake/linux-*.cmake). They start the programs as the system would, so
# the kernel must run the processor's programs: natively, or through
# qemu-user registered with the kernel's binfmt_misc. A probe built for the
# processor is run here to see that it does.
set(probe_directory ${CMAKE_BINARY_DIR}/processor-probe)
file(WRITE ${probe_directory}/probe.cpp "#include <cstdio>\nint main() { std::puts(\"runs\"); }\n")
try_compile(probe_built ${probe_directory}/build SOURCES ${probe_directory}/probe.cpp
            COPY_FILE ${probe_directory}/probe OUTPUT_VARIABLE probe_log)
if(NOT probe_built)
    message(FATAL_ERROR "A program for ${CMAKE_SYSTEM_PROCESSOR} cannot be built:\n${probe_log}")
endif()
execute_process(COMMAND ${probe_directory}/probe RESULT_VARIABLE probe_result OUTPUT_VARIABLE probe_output ERROR_QUIET)
if(NOT probe_result EQUAL 0 OR NOT probe_output STREQUAL "runs\n")
    message(FATAL_ERROR
        "This machine does not run ${CMAKE_SYSTEM_PROCESSOR} programs, which the tests start as child "
        "processes. Register qemu-user with the kernel, as root (docs/processors.md):\n"
        "    apt-get install qemu-user qemu-user-binfmt\n"
        "    mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc\n"
        "    /lib/systemd/systemd-binfmt /usr/lib/binfmt.d/qemu-<processor>.conf")
endif()

include(${CMAKE_CURRENT_LIST_DIR}/qemu_skipped_tests.cmake)

# An x86-64 machine runs i686 programs itself, a machine of the same
# processor its own; elsewhere they run under qemu-user. A kernel without
# 32-bit support runs i686 programs under qemu-i386 too: configure with
# -DLINUX_PROGRAMS_UNDER_QEMU=ON there.
if(CMAKE_HOST_SYSTEM_PROCESSOR STREQUAL CMAKE_SYSTEM_PROCESSOR OR
   (CMAKE_HOST_SYSTEM_PROCESSOR STREQUAL "x86_64" AND CMAKE_SYSTEM_PROCESSOR STREQUAL "i686"))
    set(under_qemu OFF)
else()
    set(under_qemu ON)
endif()
option(LINUX_PROGRAMS_UNDER_QEMU "The processor's programs run under qemu-user here" ${under_qemu})
if(LINUX_PROGRAMS_UNDER_QEMU)
    foreach(entry IN LISTS qemu_skipped_tests)
        string(REPLACE "|" ";" fields "${entry}")
        list(GET fields 0 program)
        list(GET fields 1 pattern)
        list(APPEND skipped_patterns_${program} ${pattern})
        list(APPEND skipped_programs ${program})
    endforeach()
    list(REMOVE_DUPLICATES skipped_programs)
    foreach(program IN LISTS skipped_programs)
        list(JOIN skipped_patterns_${program} ":" patterns)
        set(processor_test_filter_${program} TEST_FILTER "-${patterns}")
    endforeach()
endif()
