// Memory that runs out at start-up: under a limit of the address space just
// too small for a run, a program ends with the system diagnostic R6009 and
// status 255, before its first console line and before it opens a file;
// never with an abort. The limits that reach start-up move with the build,
// so the test finds them: the smallest limit under which the run completes,
// then the limits below it, 4 KiB apart, down to the first under which
// the process cannot even be loaded.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "address_space.h"
#include "child_process.h"
#include "program_fixtures.h"
#include "temporary_directory.h"

namespace {

using testing_support::ChildOptions;
using testing_support::ChildRun;
using testing_support::TemporaryDirectory;

const std::string system_diagnostic = "\r\nrun-time error R6009\r\n- not enough space for environment\r\n";
// A run that ends before the program's own start-up runs: a loader that
// cannot map a dynamic program ends it with status 127; the C library of a
// static program (glibc's static start-up) dies of SIGSEGV when its own first
// allocation fails. Either way nothing is written.
bool not_started(const ChildRun& run) {
    if (!run.standard_output.empty()) return false;
    if (PROGRAMS_STATIC) return run.signal == SIGSEGV && run.standard_error.empty();
    return run.exit_status == 127;
}

struct ProgramCase {
    const char* program;
    std::vector<std::string> arguments;
    std::string file;      // the input, made before each run
    std::string contents;
    std::string console;   // a completed run's
    std::string result;    // the file a completed run leaves
};

ChildRun run_under(const ProgramCase& c, const TemporaryDirectory& directory, unsigned long limit) {
    std::filesystem::remove_all(directory.path());
    std::filesystem::create_directory(directory.path());
    testing_support::write_file(directory.file(c.file), c.contents);
    ChildOptions options = testing_support::in_directory(directory.path());
    options.address_space_limit = limit;
    return testing_support::run_child(testing_support::program_path(c.program), c.arguments, options);
}

TEST(StartUpMemory, EndsWithTheSystemDiagnosticUnderEveryLimitTooSmallForTheRun) {
    if (!testing_support::address_space_can_be_limited) GTEST_SKIP() << "the sanitizers reserve the address space";
    const ProgramCase cases[] = {
        {"blkswap", {"in.fts", "out.fts"}, "in.fts", testing_support::blkswap_input(),
         testing_support::blkswap_console("in.fts      ", "out.fts     "), testing_support::blkswap_expected()},
        {"rowmask", {"img.fts"}, "img.fts", testing_support::rowmask_image(false), testing_support::rowmask_console,
         testing_support::rowmask_image(true)},
    };
    for (const ProgramCase& c : cases) {
        SCOPED_TRACE(c.program);
        TemporaryDirectory directory;
        // The smallest limit, in KiB, under which the run completes.
        unsigned long low = 256, high = 256 * 1024;
        ASSERT_EQ(run_under(c, directory, high << 10).exit_status, 0);
        while (high - low > 1) {
            unsigned long middle = (low + high) / 2;
            (run_under(c, directory, middle << 10).exit_status == 0 ? high : low) = middle;
        }
        // The smallest run may have no memory for its files' windows: it
        // does the same work through the system directly.
        ChildRun smallest = run_under(c, directory, high << 10);
        EXPECT_EQ(smallest.exit_status, 0);
        EXPECT_EQ(smallest.standard_output, c.console);
        EXPECT_EQ(smallest.standard_error, "");
        EXPECT_EQ(testing_support::read_file(directory.file(c.arguments.back())), c.result);
        int diagnosed = 0;
        for (unsigned long limit = high - 4; limit > 4 && high - limit <= 1024; limit -= 4) {
            SCOPED_TRACE(std::to_string(limit) + " KiB");
            ChildRun run = run_under(c, directory, limit << 10);
            if (not_started(run)) break;
            EXPECT_EQ(run.signal, 0);
            EXPECT_EQ(run.exit_status, 255);
            EXPECT_EQ(run.standard_output, "");
            EXPECT_EQ(run.standard_error, system_diagnostic);
            EXPECT_EQ(std::filesystem::directory_iterator(directory.path())->path().filename(), c.file)
                << "start-up opened no file";
            if (run.exit_status != 255) break;
            ++diagnosed;
        }
        // A static program's C library needs more at its own start than the
        // program's start-up adds, so no limit may fall between the two.
        if (!PROGRAMS_STATIC) {
            EXPECT_GT(diagnosed, 0) << "no limit reached start-up's memory";
        }
    }
}

}  // namespace
