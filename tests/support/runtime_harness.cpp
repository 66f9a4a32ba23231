#include "runtime_harness.h"

namespace testing_support {

namespace {

void throw_program_ended(int status) {
    throw ProgramEnded{status};
}

}  // namespace

void start_library(FakeFileServices& files, std::vector<std::string> entries) {
    start_library(static_cast<common::FileServices&>(files), std::move(entries));
}

void start_library(common::FileServices& files, std::vector<std::string> entries) {
    common::CommandLine line;
    line.entries = std::move(entries);
    line.count = static_cast<std::int16_t>(line.entries.size());
    common::start_process(std::move(line), files, throw_program_ended);
}

}  // namespace testing_support
