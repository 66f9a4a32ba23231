// Runs library code in the test process: the library gets a fresh state on a
// fake file system, and the end of the program throws ProgramEnded instead of
// ending the process.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "buffered_files.h"
#include "diagnostics.h"
#include "fake_file_services.h"
#include "library.h"
#include "startup.h"

namespace testing_support {

struct ProgramEnded {
    int status;
};

// Starts the library on the fake with the given command-line entries (entry 0
// is the program path).
void start_library(FakeFileServices& files, std::vector<std::string> entries = {"prog"});

// The same on any file services; the statements take their general path.
void start_library(run_time::FileServices& files, std::vector<std::string> entries = {"prog"});

// The same on the buffered layer, for instance over the system's own files:
// the statements then take the path the programs take.
void start_library(run_time::BufferedFiles& files, std::vector<std::string> entries = {"prog"});

// The library's state and its parts, as the entry points hand them on.
inline run_time::ProcessContext& library_state() {
    return run_time::process_context();
}

// The empty-name rule for a unit, on the library's state.
inline std::string supply_file_name(std::int16_t unit) {
    return run_time::supply_file_name(library_state().record_files.names, unit);
}

// Closes every unit still bound, as the end of the program does; the first
// refusal of written bytes that the closes met.
inline std::optional<run_time::RuntimeError> unbind_all_units() {
    return run_time::unbind_all_units(library_state().units, library_state().files);
}

// The end of the program and the diagnostics, on the library's state.
[[noreturn]] inline void end_program(int status) {
    run_time::end_program(library_state().end, status);
}

[[noreturn]] inline void report_runtime_error(run_time::StatementKind kind, std::string_view name,
                                              run_time::ErrorNumber number) {
    run_time::report_runtime_error(library_state().end, kind, name, number);
}

[[noreturn]] inline void report_system_error(std::string_view code, std::string_view text) {
    run_time::report_system_error(library_state().end, code, text);
}

// Runs the body and returns the status the program ended with; -1 when the
// body returned without ending the program.
template <typename Body>
int run_until_end(Body&& body) {
    try {
        body();
    } catch (const ProgramEnded& ended) {
        return ended.status;
    }
    return -1;
}

}  // namespace testing_support
