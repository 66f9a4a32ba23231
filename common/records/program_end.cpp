#include "program_end.h"

#include <algorithm>
#include <cstdlib>

#include "diagnostics.h"

namespace run_time {

RuntimeError::RuntimeError(StatementKind kind, std::string_view name, ErrorNumber number)
    : kind_(kind), name_length_(std::min(name.size(), name_.size())), number_(number) {
    std::copy_n(name.begin(), name_length_, name_.begin());
}

void end_program(const ProgramEnd& end, int status) {
    std::optional<RuntimeError> refusal = end.end_routine != nullptr ? end.end_routine() : std::nullopt;
    // A run that already ends with a diagnostic keeps it as its only one.
    if (refusal && status == 0) {
        write_diagnostic(*end.files, *refusal);
        status = 1;
    }
    exit_without_end_routine(end, status);
}

void exit_without_end_routine(const ProgramEnd& end, int status) {
    end.exit(status);
    std::abort();  // an exit function never returns
}

}  // namespace run_time
