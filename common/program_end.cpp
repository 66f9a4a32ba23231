#include "program_end.h"

#include <cstdlib>

#include "console.h"
#include "record_file.h"
#include "runtime.h"

namespace common {

void close_all_units() {
    close_all_bound_units();
    write_pending_line_end();
}

void end_program(int status) {
    close_all_units();
    end_process(status);
}

void end_process(int status) {
    runtime().exit(status);
    std::abort();  // an exit function never returns
}

}  // namespace common
