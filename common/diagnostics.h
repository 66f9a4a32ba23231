// The two diagnostics with which a run can end.
#pragma once

#include <string_view>

#include "error_numbers.h"
#include "program_end.h"

namespace run_time {

enum class StatementKind { CLOSE, WRITE, OPEN, READ };

// Writes the file-statement diagnostic to standard error and ends the
// program with status 1.
[[noreturn]] void report_runtime_error(const ProgramEnd& end, StatementKind kind, std::string_view name,
                                       ErrorNumber number);

// Writes the system diagnostic to standard error and ends the process with
// status 255 at once, closing nothing.
[[noreturn]] void report_system_error(const ProgramEnd& end, std::string_view code, std::string_view text);

}  // namespace run_time
