// The file services the programs run on in this process: the buffered layer
// over the POSIX system calls.
#pragma once

#include "buffered_files.h"
#include "posix_system_files.h"

namespace testing_support {

struct PosixFiles {
    run_time::PosixSystemFiles system;
    run_time::BufferedFiles buffered{system};
};

}  // namespace testing_support
