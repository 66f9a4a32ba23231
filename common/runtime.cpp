/*
 * Replaces the process-wide state whole, then runs a program body on it and ends with status 0.
 */
#include "runtime.h"

#include <cstdlib>

#include "posix_file_services.h"
#include "program_end.h"

namespace common {

void start_runtime(CommandLine command_line, FileServices& files, ExitFunction exit) {
    Runtime& state = runtime();
    state = Runtime{};
    state.files = &files;
    state.exit = exit;
    state.command_line = std::move(command_line);
}

void run_program(int argc, char** argv, void (*body)()) {
    // Static, because the state keeps a pointer to it after start_runtime returns.
    static PosixFileServices system_files;
    prepare_standard_handles();
    start_runtime(command_line_from_vector(argc, argv), system_files, std::exit);
    body();
    end_program(0);
}

}  // namespace common
