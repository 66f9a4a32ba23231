# Makes the wheel of a static build (wheel.cmake) with Debian's python3-wheel:
# cmake -DPYTHON= -DDIRECTORY= -DWHEEL= -DNAME= -DVERSION= -DSUMMARY=
# -DPROCESSOR= -DPROGRAMS= -DPAGES= -DLICENSE= -P make_wheel.cmake, where WHEEL
# is the file that wheel pack names from the tags, in a folder of its own.
# The programs are the wheel's scripts, which pip installs as the
# environment's commands, and the pages its data under share/man/man1. The
# wheel carries the time SOURCE_DATE_EPOCH gives (a fixed one without it) and
# modes that do not follow the umask.
include(${CMAKE_CURRENT_LIST_DIR}/release_time.cmake)
string(REPLACE "-" "_" distribution ${NAME})
set(tree ${DIRECTORY}/${distribution}-${VERSION})
set(data ${tree}/${distribution}-${VERSION}.data)
set(metadata ${tree}/${distribution}-${VERSION}.dist-info)
get_filename_component(output ${WHEEL} DIRECTORY)
file(REMOVE_RECURSE ${DIRECTORY} ${output})
file(MAKE_DIRECTORY ${data}/scripts ${data}/data/share/man/man1 ${metadata} ${output})

set(readable OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
set(runnable ${readable} OWNER_EXECUTE GROUP_EXECUTE WORLD_EXECUTE)
foreach(program IN LISTS PROGRAMS)
    get_filename_component(name ${program} NAME)
    file(COPY_FILE ${program} ${data}/scripts/${name})
    file(CHMOD ${data}/scripts/${name} PERMISSIONS ${runnable})
endforeach()
foreach(page IN LISTS PAGES)
    get_filename_component(name ${page} NAME)
    file(COPY_FILE ${page} ${data}/data/share/man/man1/${name})
endforeach()
file(COPY_FILE ${LICENSE} ${metadata}/LICENSE)

# The tags take glibc and musl systems of the processor, also for a pip that
# knows manylinux2014 only, the older name of manylinux_2_17. The programs
# need nothing of the system's C library, nor of Python.
file(WRITE ${metadata}/METADATA "Metadata-Version: 2.1
Name: ${NAME}
Version: ${VERSION}
Summary: ${SUMMARY}
License: MIT
License-File: LICENSE
Classifier: License :: OSI Approved :: MIT License
Classifier: Environment :: Console
Classifier: Operating System :: POSIX :: Linux
Classifier: Topic :: Scientific/Engineering :: Astronomy
")
file(WRITE ${metadata}/WHEEL "Wheel-Version: 1.0
Generator: ${NAME} (packaging/make_wheel.cmake)
Root-Is-Purelib: false
Tag: py3-none-manylinux2014_${PROCESSOR}
Tag: py3-none-manylinux_2_17_${PROCESSOR}
Tag: py3-none-musllinux_1_1_${PROCESSOR}
")
# Every other file may be read by all, every folder entered.
file(GLOB_RECURSE written LIST_DIRECTORIES true ${tree}/*)
foreach(path IN LISTS written)
    get_filename_component(folder ${path} DIRECTORY)
    if(IS_DIRECTORY ${path})
        file(CHMOD ${path} PERMISSIONS ${runnable})
    elseif(NOT folder STREQUAL "${data}/scripts")
        file(CHMOD ${path} PERMISSIONS ${readable})
    endif()
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${release_time}
                        ${PYTHON} -I -B -m wheel pack --dest-dir ${output} ${tree}
                OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
if(NOT EXISTS ${WHEEL})
    file(GLOB made ${output}/*)
    message(FATAL_ERROR "wheel pack made ${made}, not ${WHEEL}")
endif()
