// Ends a built program with SIGKILL at a chosen write request, to see what a
// crash at that moment leaves in the files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

// A write request to the file: where it was to store its bytes (-1 for a
// write where the file stands) and how many.
struct WriteRequest {
    std::int64_t offset = -1;
    std::size_t size = 0;
    bool operator==(const WriteRequest&) const = default;
};

struct KilledRun {
    bool killed = false;             // the chosen write came and the child died of SIGKILL
    std::size_t write_requests = 0;  // write requests to the file, the fatal one included
    std::vector<WriteRequest> requests;  // the same, in order (a vector form with size 0)
    int exit_status = -1;            // when it ran to its end instead
};

// Runs the program in the directory with its standard streams on /dev/null
// and kills it on entry to its write_number-th write request (write, pwrite
// or their vector forms) to the named file of that directory, so that this
// request stores nothing and every earlier one is complete. Writes to other
// files and to the console are not counted.
KilledRun run_killed_at_write(const std::string& program, const std::vector<std::string>& arguments,
                              const std::string& working_directory, const std::string& file_name,
                              std::size_t write_number);

}  // namespace testing_support
