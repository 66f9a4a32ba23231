# Renders a manual page as plain ASCII text (no overstrike, no escape
# sequences) with CR LF line ends, which every Windows viewer and the
# console show alike: -DMANDOC=... -DPAGE=page.1 -DTEXT=page.txt
execute_process(COMMAND ${MANDOC} -Tascii -O width=78 ${PAGE}
                OUTPUT_VARIABLE rendered RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "mandoc could not render ${PAGE}")
endif()
# Bold and underline come as "x BS x" and "_ BS x".
string(ASCII 8 backspace)
string(REGEX REPLACE ".${backspace}" "" rendered "${rendered}")
string(REPLACE "\n" "\r\n" rendered "${rendered}")
file(WRITE ${TEXT} "${rendered}")
