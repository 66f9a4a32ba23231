# The release archive of a static build for one processor
# (cmake/linux-*.cmake): blkswap-rowmask-<version>-linux-<processor>.tar.gz,
# one folder of that name holding the two programs, stripped, their manual
# pages and SHA256SUMS, which `sha256sum -c SHA256SUMS` checks in the folder.
set(release_archive_name ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR})
set(RELEASE_ARCHIVE ${CMAKE_BINARY_DIR}/${release_archive_name}.tar.gz)
add_custom_command(
    OUTPUT ${RELEASE_ARCHIVE}
    COMMAND ${CMAKE_COMMAND}
        -DSTRIP=${CMAKE_STRIP}
        -DNAME=${release_archive_name}
        -DARCHIVE=${RELEASE_ARCHIVE}
        -DWORK=${CMAKE_BINARY_DIR}/release-archive
        "-DFILES=$<TARGET_FILE:blkswap>;$<TARGET_FILE:rowmask>"
        "-DPAGES=${MANUAL_PAGES}"
        -P ${CMAKE_CURRENT_LIST_DIR}/make_release_archive.cmake
    DEPENDS blkswap rowmask ${MANUAL_PAGES}
            ${CMAKE_CURRENT_LIST_DIR}/make_release_archive.cmake
    VERBATIM)
add_custom_target(release_archive ALL DEPENDS ${RELEASE_ARCHIVE})
