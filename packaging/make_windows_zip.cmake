# Makes the Windows ZIP (cmake/windows.cmake): cmake -DNAME= -DZIP= -DWORK=
# -DSTRIP= -DPROGRAMS= -DPAGES= -DLICENSE= -DZIP_PROGRAM= -P make_windows_zip.cmake
# One folder of that name: the programs stripped, their pages as text, the
# licence as text with CR LF line ends and SHA256SUMS over them. The same
# files make the same bytes, wherever and whenever it runs: Info-ZIP's zip
# without the builder's ids and extra times (-X), every entry with the time
# SOURCE_DATE_EPOCH gives (a fixed one without it) in UTC, whatever the
# machine's time zone, and modes that do not follow the umask.
include(${CMAKE_CURRENT_LIST_DIR}/release_time.cmake)
set(folder ${WORK}/${NAME})
file(REMOVE_RECURSE ${WORK})
file(REMOVE ${ZIP})
file(MAKE_DIRECTORY ${folder})
set(names)
foreach(program IN LISTS PROGRAMS)
    get_filename_component(name ${program} NAME)
    # strip writes the time of the program's header from SOURCE_DATE_EPOCH.
    execute_process(COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${release_time}
                            ${STRIP} -o ${folder}/${name} ${program}
                    COMMAND_ERROR_IS_FATAL ANY)
    list(APPEND names ${name})
endforeach()
foreach(page IN LISTS PAGES)
    get_filename_component(name ${page} NAME)
    file(COPY_FILE ${page} ${folder}/${name})
    list(APPEND names ${name})
endforeach()
file(READ ${LICENSE} licence)
string(REPLACE "\n" "\r\n" licence "${licence}")
file(WRITE ${folder}/LICENSE.txt "${licence}")
list(APPEND names LICENSE.txt)
set(sums "")
foreach(name IN LISTS names)
    file(SHA256 ${folder}/${name} sum)
    string(APPEND sums "${sum}  ${name}\n")
endforeach()
file(WRITE ${folder}/SHA256SUMS "${sums}")
list(APPEND names SHA256SUMS)

set(entries)
foreach(name IN LISTS names)
    file(CHMOD ${folder}/${name} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    list(APPEND entries ${NAME}/${name})
endforeach()
list(SORT entries)
execute_process(COMMAND touch --no-dereference --date=@${release_time} ${entries}
                WORKING_DIRECTORY ${WORK} COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC0 ${ZIP_PROGRAM} -X -D -9 -q ${ZIP} ${entries}
                WORKING_DIRECTORY ${WORK} COMMAND_ERROR_IS_FATAL ANY)
