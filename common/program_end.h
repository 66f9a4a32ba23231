// The end of a program.
#pragma once

namespace common {

// Closes every unit still bound and writes the pending console line end.
void close_all_units();

// Runs the end-of-program routine, then ends the process with the status.
[[noreturn]] void end_program(int status);

// Ends the process at once, without the end-of-program routine.
[[noreturn]] void end_process(int status);

}  // namespace common
