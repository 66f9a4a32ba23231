# Makes the release archive (release_archive.cmake): cmake -DSTRIP= -DNAME=
# -DARCHIVE= -DWORK= -DFILES= -DPAGES= -P make_release_archive.cmake. The
# archive's entries carry one fixed time, so the same programs make the same
# archive.
set(folder ${WORK}/${NAME})
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${folder})
set(names)
foreach(program IN LISTS FILES)
    get_filename_component(name ${program} NAME)
    execute_process(COMMAND ${STRIP} -o ${folder}/${name} ${program} COMMAND_ERROR_IS_FATAL ANY)
    list(APPEND names ${name})
endforeach()
foreach(page IN LISTS PAGES)
    get_filename_component(name ${page} NAME)
    file(COPY_FILE ${page} ${folder}/${name})
    list(APPEND names ${name})
endforeach()
set(sums "")
foreach(name IN LISTS names)
    file(SHA256 ${folder}/${name} sum)
    string(APPEND sums "${sum}  ${name}\n")
endforeach()
file(WRITE ${folder}/SHA256SUMS "${sums}")
execute_process(COMMAND ${CMAKE_COMMAND} -E tar czf ${ARCHIVE} --format=gnutar "--mtime=2000-01-01 00:00:00 UTC" ${NAME}
                WORKING_DIRECTORY ${WORK} COMMAND_ERROR_IS_FATAL ANY)
