// The end of a program: the end-of-program routine that start-up registers,
// the diagnostic of a refusal it met, then the exit.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "console_input.h"
#include "error_table.h"
#include "file_services.h"
#include "record_file.h"

namespace run_time {

// A failure as its diagnostic shows it. The name is kept in place, so that
// the failure can outlive the record file it names and needs no memory.
class RuntimeError {
public:
    RuntimeError(StatementKind kind, std::string_view name, ErrorNumber number);
    StatementKind kind() const { return kind_; }
    std::string_view name() const { return {name_.data(), name_length_}; }
    ErrorNumber number() const { return number_; }

private:
    StatementKind kind_;
    // A name is at most the 81 bytes of the name work area, or a reply of
    // 79 characters typed at a console, which may take more bytes.
    std::array<char, longest_reply> name_{};
    std::size_t name_length_ = 0;
    ErrorNumber number_;
};

// How the process ends; tests put a function of their own in its place.
using ExitFunction = void (*)(int status);
// The end-of-program routine: it closes what is still open and returns the
// first refusal of written bytes that it met.
using EndRoutine = std::optional<RuntimeError> (*)();

// What ending the program needs: the file services for standard error and
// for the written bytes still held, the units that name a refused write's
// handle, the exit function and the registered end routine.
struct ProgramEnd {
    FileServices* files = nullptr;
    const UnitTable* units = nullptr;
    ExitFunction exit = nullptr;
    EndRoutine end_routine = nullptr;  // registered at start-up
};

// Runs the registered end-of-program routine, writes the diagnostic of the
// refusal it returns (the status is then 1) unless the run already ends
// with a diagnostic (status 1), then ends the process.
[[noreturn]] void end_program(const ProgramEnd& end, int status);

// Ends the process at once, without the end-of-program routine.
[[noreturn]] void exit_without_end_routine(const ProgramEnd& end, int status);

}  // namespace run_time
