// Start-up: the process-wide context of the run-time library, made before
// the program body runs, and the entry points of library.h, which hand each
// call the part of the context it works on. Only this file's code reaches
// the context; tests look at it and put their own services and exit in it.
#pragma once

#include <cstdint>

#include "command_line.h"
#include "console.h"
#include "console_input.h"
#include "file_services.h"
#include "program_end.h"
#include "record_file.h"
#include "supply_file_name.h"

namespace run_time {

struct ProcessContext {
    ProcessContext(CommandLine line, FileServices& file_services, ExitFunction exit);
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

ProcessContext& process_context();

// The end-of-program routine: closes every unit still bound, in slot order,
// then writes the pending console line end.
void close_all_units();

// Prepares the process for the library: a closed standard handle is taken by
// a placeholder that refuses every transfer, so that no file the program
// opens later is given its number; a closed pipe on a console stream, and a
// write past the process's file-size limit, refuse the write instead of
// ending the process.
void prepare_process();

}  // namespace run_time
