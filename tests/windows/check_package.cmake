# Checks the ZIP that the build made (packaging/make_windows_zip.cmake) and
# what it holds: the two programs, their Windows manual pages (man/windows/)
# as text with CR LF line ends, which say what holds on Windows and keep the
# console texts and diagnostics of the Linux pages (man/), the licence as
# text with CR LF line ends, and SHA256SUMS, which holds the sums of the
# other files.
# -DZIP=... -DPACKAGE_DIR=... -DNAME=<file name without .zip> -DLICENSE=...
set(manual_directory ${CMAKE_CURRENT_LIST_DIR}/../../man)
file(REMOVE_RECURSE ${PACKAGE_DIR})
file(MAKE_DIRECTORY ${PACKAGE_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar tf ${ZIP} OUTPUT_VARIABLE listing RESULT_VARIABLE result)
string(REPLACE "\n" ";" entries "${listing}")
list(REMOVE_ITEM entries "")
list(SORT entries)
set(expected ${NAME}/LICENSE.txt ${NAME}/SHA256SUMS ${NAME}/blkswap.exe ${NAME}/blkswap.txt ${NAME}/rowmask.exe
    ${NAME}/rowmask.txt)
if(NOT entries STREQUAL expected)
    message(FATAL_ERROR "the ZIP holds ${entries}, not ${expected}")
endif()
file(MAKE_DIRECTORY ${PACKAGE_DIR}/unpacked)
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${ZIP} WORKING_DIRECTORY ${PACKAGE_DIR}/unpacked)
set(unpacked ${PACKAGE_DIR}/unpacked/${NAME})

# SHA256SUMS: a line "<sum>  <name>" for each other file, as sha256sum
# writes it.
set(sums "")
foreach(name blkswap.exe rowmask.exe blkswap.txt rowmask.txt LICENSE.txt)
    file(SHA256 ${unpacked}/${name} sum)
    string(APPEND sums "${sum}  ${name}\n")
endforeach()
file(READ ${unpacked}/SHA256SUMS listed)
if(NOT listed STREQUAL sums)
    message(FATAL_ERROR "SHA256SUMS holds\n${listed}instead of\n${sums}")
endif()
# Read as hexadecimal byte by byte: a text read would take CR LF for LF.
function(hex_bytes path result)
    file(READ ${path} hex HEX)
    string(REGEX REPLACE "(..)" "\\1 " bytes "${hex}")
    set(${result} "${bytes}" PARENT_SCOPE)
endfunction()
hex_bytes(${LICENSE} licence)
string(REPLACE "0a " "0d 0a " licence "${licence}")
hex_bytes(${unpacked}/LICENSE.txt zipped_licence)
if(NOT zipped_licence STREQUAL licence)
    message(FATAL_ERROR "LICENSE.txt is not LICENSE with CR LF line ends")
endif()

foreach(page blkswap rowmask)
    set(page_file ${unpacked}/${page}.txt)
    file(STRINGS ${page_file} first LIMIT_COUNT 1)
    string(TOUPPER ${page} title)
    if(NOT first MATCHES "^${title}\\(1\\)")
        message(FATAL_ERROR "${page}.txt does not begin with its title")
    endif()
    hex_bytes(${page_file} bytes)
    string(REPLACE "0d 0a " "" without_line_ends "${bytes}")
    # Every LF follows a CR, and no backspace of overstrike is left.
    if(without_line_ends MATCHES "(^| )(0a|08) " OR bytes STREQUAL without_line_ends)
        message(FATAL_ERROR "${page}.txt is not plain text with CR LF line ends")
    endif()
endforeach()

# The text of a rendered page with every run of blanks and line ends as one
# blank, so that a phrase is found wherever the lines break.
function(flowing_text page_file result)
    file(READ ${page_file} text)
    string(REGEX REPLACE "[ \t\r\n]+" " " text "${text}")
    set(${result} "${text}" PARENT_SCOPE)
endfunction()

# The lines of a page source that hold the console texts and the
# diagnostics: the rows of the diagnostics table, the console lines, the
# prompt and the example diagnostics.
function(console_and_diagnostic_lines page_source result)
    file(STRINGS ${page_source} lines
         REGEX "^([0-9][0-9][0-9][0-9];|transformation |OK|File name missing|UNIT |run\\\\-time error|\\\\- |application du|masque en|The library behind)")
    set(${result} "${lines}" PARENT_SCOPE)
endfunction()

# What holds on Windows only, in both pages; and what holds on Linux only,
# which neither may say.
set(windows_facts
    "Both \"\\\" and \"/\" separate directories"
    "a name may begin with a drive letter"
    "names (F6202), in any directory"
    "cmd.exe"
    "%ERRORLEVEL%"
    "for /r %%f in"
    "UTF-8"
    "a named pipe given as")
set(linux_facts ulimit SIGPIPE SIGXFSZ FIFO /dev/ xargs "find ." "$ blkswap" "$ rowmask"
    "Only \"/\" separates" "interrupted by a signal" "terminal")
foreach(page blkswap rowmask)
    set(page_file ${unpacked}/${page}.txt)
    flowing_text(${page_file} text)
    foreach(fact IN LISTS windows_facts)
        string(FIND "${text}" "${fact}" at)
        if(at EQUAL -1)
            message(FATAL_ERROR "${page}.txt does not say \"${fact}\": not the Windows page")
        endif()
    endforeach()
    foreach(fact IN LISTS linux_facts)
        string(FIND "${text}" "${fact}" at)
        if(NOT at EQUAL -1)
            message(FATAL_ERROR "${page}.txt says \"${fact}\", which holds on Linux only")
        endif()
    endforeach()
    console_and_diagnostic_lines(${manual_directory}/windows/${page}.1.in windows_lines)
    console_and_diagnostic_lines(${manual_directory}/${page}.1.in linux_lines)
    list(LENGTH linux_lines count)
    if(count LESS 20)
        message(FATAL_ERROR "man/${page}.1.in shows only ${count} console and diagnostic lines")
    endif()
    if(NOT windows_lines STREQUAL linux_lines)
        message(FATAL_ERROR "man/windows/${page}.1.in does not show the console texts and diagnostics of "
                            "man/${page}.1.in:\n${windows_lines}\nand\n${linux_lines}")
    endif()
endforeach()
