# The Debian package: `cpack -G DEB` in the build directory (or the package
# target) makes blkswap-rowmask_<version>_<arch>.deb from the install rules.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PACKAGE_NAME})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "byte-swap and row-accumulate 16-bit images in 2880-byte blocks")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"blkswap copies an image file made of 2880-byte blocks (a FITS file, for
instance), keeping its header block and exchanging the two bytes of every
16-bit word in the later blocks: most significant byte first becomes least
significant byte first, and back. rowmask turns the rows of a 384 x 256
image stored that way as differences from the left neighbour back into the
picture, in place.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "blkswap and rowmask maintainers <maintainers@blkswap-rowmask.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The processor's Debian name: the toolchain's for a processor build
# (cmake/linux-*.cmake), else the build machine's.
if(NOT DEBIAN_ARCHITECTURE)
    find_program(DPKG_PROGRAM dpkg)
    if(DPKG_PROGRAM)
        execute_process(COMMAND ${DPKG_PROGRAM} --print-architecture
                        OUTPUT_VARIABLE DEBIAN_ARCHITECTURE OUTPUT_STRIP_TRAILING_WHITESPACE)
    endif()
endif()
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${DEBIAN_ARCHITECTURE})
# Static programs depend on no package; otherwise Depends is computed from
# the libraries the programs link (dpkg-shlibdeps).
if(LINUX_STATIC_LINK)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
else()
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
set(CPACK_STRIP_FILES ON)
include(CPack)
