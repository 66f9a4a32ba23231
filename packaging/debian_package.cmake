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

# What Debian asks of the package besides the programs, which `cmake
# --install` leaves out (it is a component of its own, installed into the
# package only): the copyright (LICENSE in Debian's machine-readable form),
# the changelog (CHANGELOG.md in Debian's syntax) and lintian's overrides,
# each with its reason, for the static programs of a processor build.
file(STRINGS ${PROJECT_SOURCE_DIR}/CHANGELOG.md newest_release REGEX "^## " LIMIT_COUNT 1)
if(NOT newest_release MATCHES "^## ${PROJECT_VERSION} - ")
    message(FATAL_ERROR "CHANGELOG.md begins with \"${newest_release}\", not with version ${PROJECT_VERSION}")
endif()
find_program(GZIP_PROGRAM gzip REQUIRED)
set(debian_documents ${CMAKE_BINARY_DIR}/debian-documents)
add_custom_command(
    OUTPUT ${debian_documents}/copyright ${debian_documents}/changelog.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${debian_documents}
    COMMAND ${CMAKE_COMMAND} -DLICENSE=${PROJECT_SOURCE_DIR}/LICENSE -DCHANGELOG=${PROJECT_SOURCE_DIR}/CHANGELOG.md
            -DPACKAGE=${CPACK_PACKAGE_NAME} "-DMAINTAINER=${CPACK_DEBIAN_PACKAGE_MAINTAINER}" -DGZIP=${GZIP_PROGRAM}
            -DOUTPUT=${debian_documents} -P ${CMAKE_CURRENT_LIST_DIR}/debian_documents.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${CMAKE_CURRENT_LIST_DIR}/debian_documents.cmake
    VERBATIM)
add_custom_target(debian_documents ALL DEPENDS ${debian_documents}/copyright ${debian_documents}/changelog.gz)
install(FILES ${debian_documents}/copyright ${debian_documents}/changelog.gz
        DESTINATION share/doc/${CPACK_PACKAGE_NAME} COMPONENT debian EXCLUDE_FROM_ALL)
if(LINUX_STATIC_LINK STREQUAL "-static-pie")
    set(overrides ${CMAKE_CURRENT_LIST_DIR}/debian/lintian-overrides-static-pie)
elseif(LINUX_STATIC_LINK)
    set(overrides ${CMAKE_CURRENT_LIST_DIR}/debian/lintian-overrides-static)
endif()
if(overrides)
    install(FILES ${overrides} DESTINATION share/lintian/overrides RENAME ${CPACK_PACKAGE_NAME}
            COMPONENT debian EXCLUDE_FROM_ALL)
endif()
# One package of both components.
set(CPACK_COMPONENTS_ALL Unspecified debian)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
include(CPack)
