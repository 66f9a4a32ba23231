# The programs as a static build ships them (cmake/linux-*.cmake): stripped
# of their symbols and debugging information, and of the sections that
# Debian's packaging removes too (.comment, .note), so that the release
# archive, the Debian package and the wheel carry the same bytes. They are
# what `cmake --install` installs in such a build.
set(SHIPPED_PROGRAMS)
foreach(program blkswap rowmask)
    set(shipped ${CMAKE_BINARY_DIR}/shipped/${program})
    add_custom_command(
        OUTPUT ${shipped}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/shipped
        COMMAND ${CMAKE_STRIP} --strip-all --remove-section=.comment --remove-section=.note
                -o ${shipped} $<TARGET_FILE:${program}>
        DEPENDS ${program}
        VERBATIM)
    list(APPEND SHIPPED_PROGRAMS ${shipped})
endforeach()
add_custom_target(shipped_programs ALL DEPENDS ${SHIPPED_PROGRAMS})
install(PROGRAMS ${SHIPPED_PROGRAMS} TYPE BIN)
