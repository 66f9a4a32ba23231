# Cross-compiles the programs and the tests for 64-bit Windows with Debian's
# MinGW-w64 (POSIX threads flavour), statically linked, so that a program is
# one .exe that needs no DLL beside the system's. The tests run under wine64
# in a Wine prefix of the build tree.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No link time in the programs' header: the same sources link to the same bytes.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -Wl,--no-insert-timestamp")

# The tests run under wine64, which Debian installs outside the search path;
# a build without the tests needs no Wine (tests/windows/ asks for it).
find_program(WINE64_PROGRAM wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(WINE64_PROGRAM)
    set(WINE_PREFIX_DIRECTORY ${CMAKE_BINARY_DIR}/wine-prefix)
    # No display: the programs are console programs, and Wine's messages about
    # itself would mix with what they write on standard error.
    set(CMAKE_CROSSCOMPILING_EMULATOR
        env WINEPREFIX=${WINE_PREFIX_DIRECTORY} WINEDEBUG=-all DISPLAY= WAYLAND_DISPLAY= ${WINE64_PROGRAM})
endif()
