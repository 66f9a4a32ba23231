// Memory that runs out at any allocation of an open: the open ends with the
// no-memory diagnostic, never with an escaped exception, and leaves the
// units as they were; only the file's window can be done without. Run on real files, with an open that has to compare
// its name with a bound unit's (which makes absolute names).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "console_text.h"
#include "failing_allocation.h"
#include "file_windows.h"
#include "posix_files.h"
#include "library.h"
#include "record_file.h"
#include "runtime_harness.h"
#include "temporary_directory.h"

namespace {

using namespace testing_support;

// Standard error goes to a file for as long as this lives.
class CapturedStandardError {
public:
    explicit CapturedStandardError(const std::string& path)
        : path_(path), saved_(::dup(2)) {
        int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(file, 2);
        ::close(file);
    }
    ~CapturedStandardError() { restore(); }
    std::string text() {
        restore();
        return read_file(path_);
    }

private:
    void restore() {
        if (saved_ < 0) return;
        ::dup2(saved_, 2);
        ::close(saved_);
        saved_ = -1;
    }
    std::string path_;
    int saved_;
};

TEST(AllocationFailure, AtEveryAllocationOfAnOpenEndsItWithNoMemory) {
    TemporaryDirectory directory;
    std::filesystem::create_directory(directory.file("first"));
    std::filesystem::create_directory(directory.file("second"));
    // Names too long to be kept without an allocation.
    const std::string bound = directory.file("first/long-image-name.fts");
    const std::string opened = directory.file("second/long-image-name.fts");
    write_file(bound, "bound");
    write_file(opened, "opened");
    const std::vector<char> bound_field(bound.begin(), bound.end());
    const std::vector<char> opened_field(opened.begin(), opened.end());
    std::size_t allocations = 0;
    int windowless = 0;
    for (;; ++allocations) {
        // A layer of its own each time: a window keeps its memory for the
        // next file, and the open must ask for it every time.
        testing_support::PosixFiles posix;
        start_library(posix.buffered);
        run_time::open_unit(1, bound_field, 2880);
        CapturedStandardError error(directory.file("error.txt"));
        fail_allocation_after(allocations);
        int status = run_until_end([&] { run_time::open_unit(2, opened_field, 2880); });
        bool failed = disarm_allocation_failure();
        std::string written = error.text();
        if (!failed) {
            // The open made fewer allocations than that and succeeded.
            EXPECT_EQ(status, -1);
            testing_support::unbind_all_units();
            break;
        }
        if (failed_allocation_size() == run_time::Window::memory_size(run_time::file_window_size)) {
            // Without memory for its window the file is read and written
            // through the system directly: the open goes on, and its unit
            // reads the file.
            EXPECT_EQ(status, -1) << "allocation " << allocations;
            EXPECT_EQ(written, "") << "allocation " << allocations;
            std::string record(2880, '#');
            EXPECT_EQ(run_until_end([&] {
                          EXPECT_EQ(run_time::read_record(2, 1, record.data(), record.size(), true), -1);
                      }),
                      -1);
            EXPECT_EQ(record.substr(0, 7), "opened#") << "allocation " << allocations;
            testing_support::unbind_all_units();
            ++windowless;
            continue;
        }
        EXPECT_EQ(status, 1) << "allocation " << allocations;
        EXPECT_TRUE(written == diagnostic(run_time::ErrorNumber::no_memory, "OPEN", opened) ||
                    (allocations == 0 && written == diagnostic(run_time::ErrorNumber::no_memory, "OPEN", "")))
            << "allocation " << allocations << ": " << written;
    }
    EXPECT_GE(allocations, 3u) << "the open made fewer allocations than expected";
    EXPECT_EQ(windowless, 1) << "the open asked once for its window's memory";
    EXPECT_EQ(read_file(bound), "bound");
    EXPECT_EQ(read_file(opened), "opened");
}

}  // namespace
