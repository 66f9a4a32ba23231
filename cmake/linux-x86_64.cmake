# Static programs for x86_64 Linux, built with Debian's x86_64-linux-gnu compilers.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(LINUX_TRIPLET x86_64-linux-gnu)
set(LINUX_STATIC_LINK "-static-pie")
set(DEBIAN_ARCHITECTURE amd64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-static.cmake)
