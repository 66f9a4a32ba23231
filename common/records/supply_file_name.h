// The name for a unit opened with an empty name: the next command-line
// argument that no empty name has taken yet, or else the reply to a prompt
// on the console.
#pragma once

#include <cstdint>
#include <string>

#include "command_line.h"
#include "console_input.h"
#include "console_output.h"
#include "program_end.h"

namespace run_time {

// What the empty-name rule works on: the command line, its own cursor in
// it, both sides of the console for the prompt, and the end of the program
// for a failure.
struct NameSupply {
    const CommandLine& command_line;
    std::int16_t& next_argument_index;
    Console console;
    ConsoleInput& input;
    const ProgramEnd& end;
};

// Never empty; when the standard input ends first, the open fails with the
// end-of-file number and an empty name.
std::string supply_file_name(NameSupply supply, std::int16_t unit);

}  // namespace run_time
