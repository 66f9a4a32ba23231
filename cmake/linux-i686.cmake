# Static programs for i686 Linux, built with Debian's i686-linux-gnu compilers.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(LINUX_TRIPLET i686-linux-gnu)
set(LINUX_STATIC_LINK "-static-pie")
set(DEBIAN_ARCHITECTURE i386)
include(${CMAKE_CURRENT_LIST_DIR}/linux-static.cmake)
