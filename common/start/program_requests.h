// The command lines on which a program tells of itself instead of running:
// --help or --version as its only argument. The text goes to standard
// output with the system's own line ends, unlike the console lines of the
// programs, which keep CR LF.
#pragma once

#include <string>
#include <string_view>

#include "command_line.h"
#include "library.h"

namespace run_time {

enum class ProgramRequest { none, help, version };

// What the command line asks for: only a line of exactly one argument asks
// for anything, and any other line is the program's own.
ProgramRequest program_request(const CommandLine& line);

// The text that answers the request, each line ended by "\n", which the
// system's standard output turns into its line end.
std::string request_text(ProgramRequest request, const ProgramDescription& program);

// Writes the text to standard output and ends the process: status 0, or 1
// with one line on standard error when the text cannot be written.
[[noreturn]] void answer_request(ProgramRequest request, const ProgramDescription& program);

// Each system's part (startup_posix.cpp, startup_windows.cpp): whether an
// argument asks for the help, and where a user finds the program's manual.
bool asks_for_help(std::string_view argument);
std::string manual_place(std::string_view name);

}  // namespace run_time
