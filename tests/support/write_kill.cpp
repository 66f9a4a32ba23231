/*
 * Starts the tracer program with the file name, the write number and the traced command, then
 * turns the text it prints into a KilledRun. A tracer that itself fails becomes an exception
 * carrying its error output.
 */
#include "write_kill.h"

#include <sstream>
#include <stdexcept>

#include "child_process.h"

namespace testing_support {

// The tracer is a program of the build machine (fixtures/write_kill.cpp),
// which can follow a program of another processor through qemu-user.
KilledRun run_killed_at_write(const std::string& program, const std::vector<std::string>& arguments,
                              const std::string& working_directory, const std::string& file_name,
                              std::size_t write_number) {
    std::vector<std::string> tracer_arguments{file_name, std::to_string(write_number), program};
    tracer_arguments.insert(tracer_arguments.end(), arguments.begin(), arguments.end());
    ChildOptions options;
    options.working_directory = working_directory;
    ChildRun tracer = run_child(WRITE_KILL_PROGRAM, tracer_arguments, options);
    if (tracer.exit_status != 0) throw std::runtime_error("write_kill: " + tracer.standard_error);
    KilledRun run;
    std::istringstream lines(tracer.standard_output);
    std::string word;
    int killed = 0;
    // Each value follows a label that is read into word and dropped, so the order of the tracer's
    // output is fixed: killed flag, request count, exit status, then labelled offset and size
    // pairs until the text ends.
    lines >> word >> killed >> word >> run.write_requests >> word >> run.exit_status;
    run.killed = killed != 0;
    WriteRequest request;
    while (lines >> word >> request.offset >> request.size) run.requests.push_back(request);
    return run;
}

}  // namespace testing_support
