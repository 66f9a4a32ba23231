# Runs the demo: blkswap turns the big-endian sample into a little-endian
# copy, rowmask turns its difference-coded rows back into the picture.
file(REMOVE_RECURSE ${DEMO_DIR})
file(MAKE_DIRECTORY ${DEMO_DIR})

function(run_step)
    string(REPLACE ";" " " shown "${ARGN}")
    message("\n$ ${shown}")
    execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${DEMO_DIR}
                    OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE status)
    string(REPLACE "\r" "" output "${output}")
    string(REPLACE "\r" "" errors "${errors}")
    message("${output}${errors}(exit status ${status})")
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "demo step failed")
    endif()
endfunction()

run_step(${DEMO_IMAGE} make ${DEMO_DIR})
run_step(${BIN_DIR}/blkswap sample.fts result.fts)
run_step(${BIN_DIR}/rowmask result.fts)
run_step(${DEMO_IMAGE} check ${DEMO_DIR})
run_step(${DEMO_IMAGE} pictures ${DEMO_DIR})
