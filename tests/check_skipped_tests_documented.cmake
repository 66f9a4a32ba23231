# Fails unless DOCUMENT holds the table of the tests skipped under qemu-user
# made from the list of cmake/qemu_skipped_tests.cmake, row for row:
# cmake -DLIST_FILE= -DDOCUMENT= -P check_skipped_tests_documented.cmake
include(${LIST_FILE})
set(table "| Test program | Tests | Why |\n|---|---|---|\n")
foreach(entry IN LISTS qemu_skipped_tests)
    string(REPLACE "|" ";" fields "${entry}")
    list(GET fields 0 program)
    list(GET fields 1 pattern)
    list(GET fields 2 reason)
    string(APPEND table "| `${program}` | `${pattern}` | ${reason} |\n")
endforeach()
file(READ ${DOCUMENT} text)
string(FIND "${text}" "${table}" found)
if(found EQUAL -1)
    message(FATAL_ERROR "${DOCUMENT} does not hold this table of the tests skipped under qemu-user:\n${table}")
endif()
