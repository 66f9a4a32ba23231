// The process-wide state of the run-time library, set up at start-up.
#pragma once

#include <cstdint>

#include "command_line.h"
#include "console.h"
#include "console_input.h"
#include "file_services.h"
#include "record_file.h"

namespace common {

// How the process ends; tests put a function of their own in its place.
using ExitFunction = void (*)(int status);

struct Runtime {
    FileServices* files = nullptr;
    ExitFunction exit = nullptr;
    CommandLine command_line;
    ConsoleOutput console;
    ConsoleInput console_input;
    UnitTable units;
    StatementContext statement;
    std::int16_t next_argument_index = 1;
};

// Inline, since every statement reaches its state through it.
inline Runtime& runtime() {
    static Runtime state;
    return state;
}

// Gives the library a fresh state working on the given command line and
// file services.
void start_runtime(CommandLine command_line, FileServices& files, ExitFunction exit);

// The start-up of a program: builds the command line from the system's
// argument vector, runs the body on the system's file services, and ends the
// program with status 0 when the body returns.
[[noreturn]] void run_program(int argc, char** argv, void (*body)());

}  // namespace common
