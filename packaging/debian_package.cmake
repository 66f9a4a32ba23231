# The Debian package: `cpack -G DEB` in the build directory (or the package
# target) makes blkswap-rowmask_<version>_<arch>.deb from the install rules.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME blkswap-rowmask)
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
# Depends is computed from the libraries the programs link (dpkg-shlibdeps).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
