# Static programs for aarch64 Linux, built with Debian's aarch64-linux-gnu compilers.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(LINUX_TRIPLET aarch64-linux-gnu)
set(LINUX_STATIC_LINK "-static-pie")
set(DEBIAN_ARCHITECTURE arm64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-static.cmake)
