# Lints the manual pages with groff (every warning on) and mandoc; a page
# passes when neither says anything.
foreach(page IN LISTS PAGES)
    foreach(linter IN ITEMS "${GROFF};-t;-ww;-z;-man" "${MANDOC};-T;lint;-W;style")
        execute_process(COMMAND ${linter} ${page}
                        OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE status)
        if(NOT status EQUAL 0 OR NOT output STREQUAL "")
            list(GET linter 0 program)
            message(SEND_ERROR "${program} on ${page}: status ${status}\n${output}")
        endif()
    endforeach()
endforeach()
