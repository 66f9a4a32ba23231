# Makes the release archive (release_archive.cmake): cmake -DNAME= -DARCHIVE=
# -DWORK= -DFILES= -DTAR= -DGZIP= -P make_release_archive.cmake. The same
# files make the same bytes, wherever and whenever it runs: the entries in
# the order of their names, owned by root, with modes that do not follow the
# umask and the time SOURCE_DATE_EPOCH gives (a fixed one without it), and
# gzip keeps no name nor time of its own.
include(${CMAKE_CURRENT_LIST_DIR}/release_time.cmake)
set(folder ${WORK}/${NAME})
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${folder})
set(sums "")
foreach(path IN LISTS FILES)
    get_filename_component(name ${path} NAME)
    file(COPY_FILE ${path} ${folder}/${name})
    file(SHA256 ${folder}/${name} sum)
    string(APPEND sums "${sum}  ${name}\n")
endforeach()
file(WRITE ${folder}/SHA256SUMS "${sums}")
execute_process(COMMAND ${TAR} --create --file=- --format=gnu --sort=name --owner=0 --group=0 --numeric-owner
                        --mtime=@${release_time} --mode=u=rwX,go=rX ${NAME}
                COMMAND ${GZIP} -9 -n
                WORKING_DIRECTORY ${WORK} OUTPUT_FILE ${ARCHIVE} COMMAND_ERROR_IS_FATAL ANY)
