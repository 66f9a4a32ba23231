#include "program_end.h"

#include <cstdlib>

namespace run_time {

void end_program(const ProgramEnd& end, int status) {
    if (end.end_routine != nullptr) end.end_routine();
    exit_without_end_routine(end, status);
}

void exit_without_end_routine(const ProgramEnd& end, int status) {
    end.exit(status);
    std::abort();  // an exit function never returns
}

}  // namespace run_time
