# Static programs for s390x Linux, built with Debian's s390x-linux-gnu compilers.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(LINUX_TRIPLET s390x-linux-gnu)
# Debian's s390x C library has no start file for static-pie programs.
set(LINUX_STATIC_LINK "-static")
set(DEBIAN_ARCHITECTURE s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-static.cmake)
