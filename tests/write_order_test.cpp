// Written bytes reach the file in the order of the write statements, also
// where a write goes back before bytes written earlier and the system then
// refuses some of them: under a file-size limit the file holds what it
// would hold had each write gone to the system at once, and the run ends
// with the diagnostic of the first write refused. Run on real files in a
// child process, which alone has the limit.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "console_text.h"
#include "error_table.h"
#include "library.h"
#include "posix_files.h"
#include "runtime_harness.h"
#include "temporary_directory.h"

namespace {

using namespace testing_support;

constexpr std::int32_t record_length = 1000;
constexpr rlim_t file_size_limit = 3 * record_length;
// The file exists with six records, so that the window holds the stretches
// between the written records and the writes wait there as runs.
const std::string initial(6 * record_length, '.');

struct OrderCase {
    const char* title;
    std::vector<std::int32_t> records;  // written in this order, record r filled with 'a' + r
    // Then a second unit is opened on a missing name, which creates it: a
    // file that is not there when the run ends at a refused write.
    bool then_creates = false;
};

// The file and the diagnostic that writing each record straight to the
// system gives: records before the first one past the limit are stored.
std::string unbuffered_file(const OrderCase& c) {
    std::string file = initial;
    for (std::int32_t record : c.records) {
        auto end = static_cast<std::size_t>(record) * record_length;
        if (end > file_size_limit) break;
        if (file.size() < end) file.resize(end, '\0');
        file.replace(end - record_length, record_length, record_length, static_cast<char>('a' + record));
    }
    return file;
}

// Runs the writes in a child under the limit; its standard error goes to a file.
int run_writes(const OrderCase& c, const TemporaryDirectory& directory) {
    pid_t pid = ::fork();
    if (pid == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{file_size_limit, file_size_limit};
        int error = ::open(directory.file("error.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0 || error < 0 || ::dup2(error, 2) < 0 ||
            ::chdir(directory.path().c_str()) != 0) {
            ::_exit(126);
        }
        PosixFiles posix;
        start_library(posix.buffered);
        int status = run_until_end([&] {
            const std::string name = "data.bin    ";
            run_time::open_unit(1, {name.data(), name.size()}, record_length);
            for (std::int32_t record : c.records) {
                std::string bytes(record_length, static_cast<char>('a' + record));
                run_time::WriteItem item{bytes.data(), bytes.size()};
                run_time::write_record(1, record, {&item, 1});
            }
            if (c.then_creates) {
                const std::string created = "new.bin";
                run_time::open_unit(2, {created.data(), created.size()}, record_length);
            }
            run_time::close_unit(1);
        });
        ::_exit(status < 0 ? 0 : status);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(WriteOrder, UnderAFileSizeLimitTheFileIsAsTheUnbufferedOrderLeavesIt) {
    const OrderCase cases[] = {
        {"back before a write past the limit", {2, 4, 1}},
        {"back before two writes, the second past the limit", {1, 3, 5, 2}},
        {"back over bytes written earlier, within the limit", {2, 3, 1, 2}},
        {"past the limit first", {4, 1, 2}},
        {"past the limit, then a file created", {4}, true},
        {"within the limit, then a file created", {1, 2}, true},
    };
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(c.title);
        TemporaryDirectory directory;
        write_file(directory.file("data.bin"), initial);
        const std::string expected = unbuffered_file(c);
        bool refused = false;
        for (std::int32_t record : c.records) refused = refused || static_cast<rlim_t>(record) * record_length > file_size_limit;
        int status = run_writes(c, directory);
        EXPECT_EQ(status, refused ? 1 : 0);
        EXPECT_EQ(read_file(directory.file("error.txt")),
                  refused ? diagnostic(run_time::ErrorNumber::disk_full, "WRITE", "data.bin") : "");
        EXPECT_TRUE(read_file(directory.file("data.bin")) == expected)
            << "the file holds " << read_file(directory.file("data.bin")).size() << " bytes, "
            << expected.size() << " expected";
        EXPECT_EQ(std::filesystem::exists(directory.file("new.bin")), c.then_creates && !refused);
    }
}

}  // namespace
