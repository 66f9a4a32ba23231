// Runs library code in the test process: the library gets a fresh state on a
// fake file system, and the end of the program throws ProgramEnded instead of
// ending the process.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "fake_file_services.h"
#include "runtime.h"

namespace testing_support {

struct ProgramEnded {
    int status;
};

// Starts the library on the fake with the given command-line entries (entry 0
// is the program path).
void start_library(FakeFileServices& files, std::vector<std::string> entries = {"prog"});

// The same on any file services, for instance the system's own.
void start_library(common::FileServices& files, std::vector<std::string> entries = {"prog"});

// Runs the body and returns the status the program ended with; -1 when the
// body returned without ending the program.
template <typename Body>
int run_until_end(Body&& body) {
    try {
        body();
    } catch (const ProgramEnded& ended) {
        return ended.status;
    }
    return -1;
}

}  // namespace testing_support
