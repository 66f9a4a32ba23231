// The end of a program: the end-of-program routine that start-up registers,
// then the exit.
#pragma once

#include "file_services.h"

namespace run_time {

// How the process ends; tests put a function of their own in its place.
using ExitFunction = void (*)(int status);
using EndRoutine = void (*)();

// What ending the program needs. A diagnostic goes to standard error through
// the file services before the end.
struct ProgramEnd {
    FileServices* files = nullptr;
    ExitFunction exit = nullptr;
    EndRoutine end_routine = nullptr;  // registered at start-up
};

// Runs the registered end-of-program routine, then ends the process.
[[noreturn]] void end_program(const ProgramEnd& end, int status);

// Ends the process at once, without the end-of-program routine.
[[noreturn]] void exit_without_end_routine(const ProgramEnd& end, int status);

}  // namespace run_time
