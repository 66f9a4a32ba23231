# The release archive of a static build for one processor
# (cmake/linux-*.cmake): blkswap-rowmask-<version>-linux-<processor>.tar.gz,
# one folder of that name holding the two programs as they ship, their
# manual pages, the licence and SHA256SUMS, which `sha256sum -c SHA256SUMS`
# checks in the folder.
find_program(TAR_PROGRAM tar REQUIRED)
find_program(GZIP_PROGRAM gzip REQUIRED)
set(release_archive_name ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR})
set(RELEASE_ARCHIVE ${CMAKE_BINARY_DIR}/${release_archive_name}.tar.gz)
set(archived ${SHIPPED_PROGRAMS} ${MANUAL_PAGES} ${PROJECT_SOURCE_DIR}/LICENSE)
add_custom_command(
    OUTPUT ${RELEASE_ARCHIVE}
    COMMAND ${CMAKE_COMMAND}
        -DNAME=${release_archive_name}
        -DARCHIVE=${RELEASE_ARCHIVE}
        -DWORK=${CMAKE_BINARY_DIR}/release-archive
        "-DFILES=${archived}"
        -DTAR=${TAR_PROGRAM}
        -DGZIP=${GZIP_PROGRAM}
        -P ${CMAKE_CURRENT_LIST_DIR}/make_release_archive.cmake
    DEPENDS ${archived} ${CMAKE_CURRENT_LIST_DIR}/make_release_archive.cmake ${CMAKE_CURRENT_LIST_DIR}/release_time.cmake
    VERBATIM)
add_custom_target(release_archive ALL DEPENDS ${RELEASE_ARCHIVE})
