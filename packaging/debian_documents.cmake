# Writes what Debian asks of every package into OUTPUT: copyright, the
# licence in Debian's machine-readable form, and changelog.gz, the history
# of CHANGELOG.md in Debian's changelog syntax, compressed as Debian keeps it.
# cmake -DLICENSE=... -DCHANGELOG=... -DPACKAGE=... -DMAINTAINER=... -DGZIP=...
#       -DOUTPUT=... -P debian_documents.cmake

# The licence: its copyright line, then its text, each paragraph as lines
# indented by one blank and an empty line as " .".
file(STRINGS ${LICENSE} license_lines)
set(holders "")
set(text "")
set(in_text OFF)
foreach(line IN LISTS license_lines)
    if(line MATCHES "^Copyright \\(c\\) (.+)$")
        set(holders ${CMAKE_MATCH_1})
        set(in_text ON)
    elseif(in_text AND line STREQUAL "")
        if(NOT text STREQUAL "")
            string(APPEND text " .\n")
        endif()
    elseif(in_text)
        string(APPEND text " ${line}\n")
    endif()
endforeach()
if(holders STREQUAL "" OR text STREQUAL "")
    message(FATAL_ERROR "${LICENSE} has no copyright line followed by the licence text")
endif()
file(WRITE ${OUTPUT}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ${PACKAGE}

Files: *
Copyright: ${holders}
License: Expat
${text}")

# The history: each "## VERSION - YYYY-MM-DD" section of CHANGELOG.md with its
# items ("- " and their continuation lines), without the code marks.
file(STRINGS ${CHANGELOG} changelog_lines)
set(entries "")
set(version "")
function(close_entry)
    if(NOT version STREQUAL "")
        execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C date -u -R -d ${date}
                        OUTPUT_VARIABLE stamp OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
        string(APPEND entries "\n -- ${MAINTAINER}  ${stamp}\n")
        set(entries "${entries}" PARENT_SCOPE)
    endif()
endfunction()
foreach(line IN LISTS changelog_lines)
    string(REPLACE "`" "" line "${line}")
    if(line MATCHES "^## ([0-9][^ ]*) - ([0-9]+-[0-9]+-[0-9]+)$")
        close_entry()
        if(NOT entries STREQUAL "")
            string(APPEND entries "\n")
        endif()
        set(version ${CMAKE_MATCH_1})
        set(date ${CMAKE_MATCH_2})
        string(APPEND entries "${PACKAGE} (${version}) unstable; urgency=medium\n\n")
    elseif(version STREQUAL "")
        continue()
    elseif(line MATCHES "^- (.*)$")
        string(APPEND entries "  * ${CMAKE_MATCH_1}\n")
    elseif(line MATCHES "^  (.*)$")
        string(APPEND entries "    ${CMAKE_MATCH_1}\n")
    elseif(NOT line STREQUAL "")
        message(FATAL_ERROR "${CHANGELOG}: a line that is neither an item nor its continuation: ${line}")
    endif()
endforeach()
close_entry()
if(entries STREQUAL "")
    message(FATAL_ERROR "${CHANGELOG} has no release")
endif()
file(WRITE ${OUTPUT}/changelog "${entries}")
execute_process(COMMAND ${GZIP} -9 -n -f ${OUTPUT}/changelog COMMAND_ERROR_IS_FATAL ANY)
