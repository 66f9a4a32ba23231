// Start-up: the process-wide context of the run-time library, made before
// the program body runs, and the registered end-of-program routine. The
// entry points of library.h (entry_points.cpp) hand each call the part of
// the context it works on; tests look at the context and start it on file
// services and an exit of their own.
#pragma once

#include <cstdint>
#include <optional>

#include "buffered_files.h"
#include "command_line.h"
#include "console_input.h"
#include "console_output.h"
#include "file_services.h"
#include "library.h"
#include "program_end.h"
#include "record_files.h"
#include "supply_file_name.h"

namespace run_time {

struct ProcessContext {
    ProcessContext(CommandLine line, FileServices& file_services, BufferedFiles* buffered_files, ExitFunction exit);
    ProcessContext(const ProcessContext&) = delete;
    ProcessContext& operator=(const ProcessContext&) = delete;

    FileServices& files;
    ProgramEnd end;
    CommandLine command_line;
    ConsoleOutput console_output;
    ConsoleInput console_input;
    UnitTable units;
    StatementContext statement;
    std::int16_t next_argument_index = 1;
    // The parts' views of the state above.
    Console console;
    RecordFiles record_files;
};

// Makes a fresh context on the command line and file services, with the
// given way to end the process, and registers close_all_units as the
// end-of-program routine.
void start_process(CommandLine command_line, FileServices& files, ExitFunction exit);
void start_process(CommandLine command_line, BufferedFiles& files, ExitFunction exit);

// The context of the process; every entry point reaches it.
extern std::optional<ProcessContext> current_process;

inline ProcessContext& process_context() {
    return *current_process;
}

// The end-of-program routine: closes every unit still bound, in slot order,
// then writes the pending console line end; the first refusal of written
// bytes that it met, if any.
std::optional<RuntimeError> close_all_units();

// Prepares the process for the library (startup_posix.cpp,
// startup_windows.cpp).
void prepare_process();

// Starts the program on the buffered layer with the command line that
// make_line builds, and with the count of its system's terminal
// (console_input.h), and runs the body; a command line that asks for the
// program's help or version is answered instead (program_requests.h).
// Memory that runs out at start-up ends the run with the system diagnostic
// R6009 and status 255; memory that runs out later throws std::bad_alloc,
// which the open statement turns into its diagnostic: a reserve kept at
// start-up is given back first, so that the exception itself always has
// memory.
[[noreturn]] void start_and_run(BufferedFiles& files, CommandLine (*make_line)(int, char**), int argc, char** argv,
                                TerminalCount terminal_count, const ProgramDescription& program, void (*body)());

}  // namespace run_time
