// Runs a built program as a child process with chosen arguments, standard
// input and working directory, and collects everything it wrote.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace testing_support {

struct ChildRun {
    std::string standard_output;
    std::string standard_error;
    int exit_status = -1;   // the status the child exited with
    int signal = 0;         // the signal that ended it, if one did
};

struct ChildOptions {
    // Entered a component at a time when it is longer than the system lets
    // a path be.
    std::string working_directory;
    // The working directory is removed once the child stands in it, so the
    // program runs in a directory that no path names.
    bool working_directory_removed = false;
    std::optional<std::string> standard_input;  // nullopt: /dev/null
    // Standard input opened for reading on this path (a file, a FIFO, a
    // terminal) instead; it is not made the child's controlling terminal.
    std::optional<std::string> standard_input_file;
    // Run as this user and group (the tests do so to meet refused
    // permissions when they run as root). The program then runs as a copy
    // in a directory under /tmp that every user may enter; the working
    // directory must be one that the user may enter.
    std::optional<unsigned> user_id;
    std::optional<unsigned> group_id;
    // Limits of the child (RLIMIT_NOFILE, RLIMIT_FSIZE, RLIMIT_AS), set
    // before the program starts.
    std::optional<unsigned long> open_file_limit;
    std::optional<unsigned long> file_size_limit;
    std::optional<unsigned long> address_space_limit;
    // Standard output opened on this path for writing instead of collected.
    std::optional<std::string> standard_output_file;
    // Standard output is the empty device opened only for reading, which
    // refuses every write.
    bool standard_output_read_only = false;
    // Standard output is a pipe whose reading end is closed before the
    // program starts.
    bool standard_output_to_closed_pipe = false;
    // Standard handles (0, 1 or 2) that are closed when the program starts.
    std::vector<int> closed_standard_handles;
    // A program that has not ended after this many seconds is ended by
    // SIGALRM, so that a run that would wait for ever has a bounded wait.
    std::optional<unsigned> time_limit_seconds;
};

ChildRun run_child(const std::string& program, const std::vector<std::string>& arguments, const ChildOptions& options);

// The directory of the built programs (set by the build).
std::string program_path(const std::string& name);

}  // namespace testing_support
