/*
 * Each overload packs the entries into a CommandLine and starts the library with an end callback
 * that throws ProgramEnded, so the end of the program unwinds to the test.
 */
#include "runtime_harness.h"

namespace testing_support {

namespace {

void throw_program_ended(int status) {
    throw ProgramEnded{status};
}

run_time::CommandLine command_line(std::vector<std::string> entries) {
    run_time::CommandLine line;
    line.entries = std::move(entries);
    line.count = static_cast<std::int16_t>(line.entries.size());
    return line;
}

}  // namespace

void start_library(FakeFileServices& files, std::vector<std::string> entries) {
    // The cast picks the FileServices overload; without it this function would call itself without
    // end.
    start_library(static_cast<run_time::FileServices&>(files), std::move(entries));
}

void start_library(run_time::FileServices& files, std::vector<std::string> entries) {
    run_time::start_process(command_line(std::move(entries)), files, throw_program_ended);
}

void start_library(run_time::BufferedFiles& files, std::vector<std::string> entries) {
    run_time::start_process(command_line(std::move(entries)), files, throw_program_ended);
}

}  // namespace testing_support
