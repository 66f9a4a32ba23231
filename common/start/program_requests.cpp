/*
 * Recognises a command line that asks only for help or version and answers it through stdio, since
 * start_and_run does this before it makes the process context.
 */
#include "program_requests.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace run_time {

ProgramRequest program_request(const CommandLine& line) {
    // The count includes the program name in entries[0], so 2 means one argument; --help followed
    // by another argument counts 3 and gives none.
    if (line.count != 2) return ProgramRequest::none;
    const std::string& argument = line.entries[1];
    if (asks_for_help(argument)) return ProgramRequest::help;
    if (argument == "--version") return ProgramRequest::version;
    return ProgramRequest::none;
}

std::string request_text(ProgramRequest request, const ProgramDescription& program) {
    std::string name(program.name);
    if (request == ProgramRequest::version) return name + " (" PACKAGE_NAME ") " PACKAGE_VERSION "\n";
    return "Usage: " + name + " " + std::string(program.arguments) + "\n" + std::string(program.summary) + "\n" +
           "Manual: " + manual_place(program.name) + "\n";
}

void answer_request(ProgramRequest request, const ProgramDescription& program) {
    std::string text = request_text(request, program);
    // The flush brings out a failure that buffering would otherwise hide until exit. errno is
    // saved next, before fprintf can change it.
    if (std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0) std::exit(0);
    const int cause = errno;
    std::fprintf(stderr, "%.*s: cannot write to standard output: %s\n", static_cast<int>(program.name.size()),
                 program.name.data(), std::strerror(cause));
    std::exit(1);
}

}  // namespace run_time
