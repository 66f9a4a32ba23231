# Runs lintian with its pedantic and informational tags on the package in
# PACKAGE_DIR and shows what it reports; the check fails on any error or
# warning that the package's overrides do not name.
file(GLOB packages ${PACKAGE_DIR}/*.deb)
execute_process(COMMAND ${LINTIAN} --pedantic --display-info --fail-on error,warning ${packages}
                OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE status)
message("${output}")
if(NOT status EQUAL 0)
    message(FATAL_ERROR "lintian: status ${status}\n${errors}")
endif()
