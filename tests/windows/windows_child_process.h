// Runs a built program as a Windows child process with a raw command line,
// as a Windows shell hands it over, and collects everything it wrote.
#pragma once

#include <optional>
#include <string>

namespace testing_support {

struct WindowsRun {
    std::string standard_output;
    std::string standard_error;
    unsigned long exit_status = 0;
};

struct WindowsChildOptions {
    std::string working_directory;              // UTF-8; empty: the test's own
    std::optional<std::string> standard_input;  // nullopt: the NUL device
};

// The program's path and the whole command line (UTF-8), the program name
// included, passed to the system unchanged.
WindowsRun run_windows_child(const std::string& program, const std::string& command_line,
                             const WindowsChildOptions& options);

// The built program of that name (blkswap, rowmask).
std::string windows_program_path(const std::string& name);

}  // namespace testing_support
