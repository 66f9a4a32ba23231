# What the Linux processor toolchains (cmake/linux-<processor>.cmake) share:
# Debian's compilers for LINUX_TRIPLET, and every program of the build, the
# tests included, linked fully static, so that it needs nothing of the C
# library of the machine that runs it. Libraries are looked for only in the
# processor's own tree, so nothing of the build machine's is linked in.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${LINUX_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${LINUX_TRIPLET}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${LINUX_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT ${LINUX_STATIC_LINK})
