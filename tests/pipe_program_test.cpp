// A pipe named as a file behaves as it does for cat and dd: the writer on
// the other side is never refused, the reader gets every byte, also when the
// other side opens the pipe late, and the run ends when the writer closes.
// Each run has a bounded wait: a program that waits for ever is ended by
// SIGALRM, and a peer still waiting in its open is released.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "child_process.h"
#include "console_text.h"
#include "reference_results.h"
#include "temporary_directory.h"

namespace {

using namespace testing_support;
using namespace std::chrono_literals;

constexpr unsigned time_limit = 20;
constexpr auto late = 300ms;

// 40 blocks: more than a pipe holds, so the writer must wait for the reader.
const std::string source = pseudo_random_bytes(40 * block_size, 4711);

std::string blkswap_console(const std::string& input_field, const std::string& output_field) {
    return "transformation " + input_field + "-> " + output_field + " en cours...\r\nOK Transformation terminee\r\n";
}

std::string converted(const std::string& bytes) {
    std::string result = bytes.substr(0, bytes.size() / block_size * block_size);
    for (std::size_t k = block_size; k + 1 < result.size(); k += 2) std::swap(result[k], result[k + 1]);
    return result;
}

// The other side of a FIFO, as cat would be: it opens the pipe late, with a
// blocking open, then writes its bytes or reads to the end.
class Peer {
public:
    Peer(std::string path, bool writes, std::string bytes = {})
        : path_(std::move(path)), writes_(writes), bytes_(std::move(bytes)) {
        thread_ = std::thread([this] { run(); });
    }
    // Releases a peer still waiting in its open for a program that has gone:
    // the open of the other side lets its open return, and the close makes
    // its transfer meet the end of the pipe.
    void finish() {
        int release = ::open(path_.c_str(), (writes_ ? O_RDONLY : O_WRONLY) | O_NONBLOCK);
        if (release >= 0) ::close(release);
        thread_.join();
    }
    std::size_t written() const { return written_; }
    int write_error() const { return write_error_; }
    const std::string& read() const { return read_; }

private:
    void run() {
        std::this_thread::sleep_for(late);
        int end = ::open(path_.c_str(), writes_ ? O_WRONLY : O_RDONLY);
        if (end < 0) return;
        if (writes_) {
            while (written_ < bytes_.size()) {
                ssize_t count = ::write(end, bytes_.data() + written_, bytes_.size() - written_);
                if (count <= 0) {
                    write_error_ = errno;
                    break;
                }
                written_ += static_cast<std::size_t>(count);
            }
        } else {
            char buffer[4096];
            ssize_t count;
            while ((count = ::read(end, buffer, sizeof buffer)) > 0) read_.append(buffer, static_cast<std::size_t>(count));
        }
        ::close(end);
    }

    std::string path_;
    bool writes_;
    std::string bytes_;
    std::size_t written_ = 0;
    int write_error_ = 0;
    std::string read_;
    std::thread thread_;
};

class PipeProgram : public ::testing::Test {
protected:
    void SetUp() override { saved_ = ::signal(SIGPIPE, SIG_IGN); }
    void TearDown() override { ::signal(SIGPIPE, saved_); }

    ChildRun run_blkswap(const std::vector<std::string>& arguments) {
        ChildOptions options;
        options.working_directory = directory_.path();
        options.time_limit_seconds = time_limit;
        return run_child(program_path("blkswap"), arguments, options);
    }

    TemporaryDirectory directory_;

private:
    void (*saved_)(int) = nullptr;
};

void expect_completed(const ChildRun& run, const std::string& input_name, const std::string& output_name) {
    EXPECT_EQ(run.signal, 0) << "the run did not end by itself";
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.standard_output, blkswap_console(field(input_name), field(output_name)));
    EXPECT_EQ(run.standard_error, "");
}

TEST_F(PipeProgram, AnInputFifoWhoseWriterComesLateIsReadToItsEnd) {
    ASSERT_EQ(::mkfifo(directory_.file("in.fifo").c_str(), 0600), 0);
    Peer writer(directory_.file("in.fifo"), true, source);
    ChildRun run = run_blkswap({"in.fifo", "out.fts"});
    writer.finish();
    expect_completed(run, "in.fifo", "out.fts");
    EXPECT_EQ(writer.write_error(), 0) << "the writer was refused";
    EXPECT_EQ(writer.written(), source.size());
    EXPECT_TRUE(read_file(directory_.file("out.fts")) == converted(source));
}

// Both an output that the pipe holds whole and one that must wait for the
// reader to take its bytes.
TEST_F(PipeProgram, AnOutputFifoWhoseReaderComesLateGetsEveryByte) {
    for (std::size_t blocks : {3u, 40u}) {
        SCOPED_TRACE(std::to_string(blocks) + " blocks");
        const std::string input = source.substr(0, blocks * block_size);
        write_file(directory_.file("in.fts"), input);
        std::filesystem::remove(directory_.file("out.fifo"));
        ASSERT_EQ(::mkfifo(directory_.file("out.fifo").c_str(), 0600), 0);
        Peer reader(directory_.file("out.fifo"), false);
        ChildRun run = run_blkswap({"in.fts", "out.fifo"});
        reader.finish();
        expect_completed(run, "in.fts", "out.fifo");
        EXPECT_TRUE(reader.read() == converted(input)) << "the reader got " << reader.read().size() << " bytes";
    }
}

// The shell hands over a pipe it made as /dev/fd/63; its writer starts late.
TEST_F(PipeProgram, AProcessSubstitutionIsReadToItsEnd) {
    write_file(directory_.file("src.fts"), source);
    ChildOptions options;
    options.working_directory = directory_.path();
    options.time_limit_seconds = time_limit;
    ChildRun run = run_child("/bin/bash",
                             {"-c", "exec \"$0\" <(sleep 0.3; exec cat src.fts) out.fts", program_path("blkswap")},
                             options);
    expect_completed(run, "/dev/fd/63", "out.fts");
    EXPECT_TRUE(read_file(directory_.file("out.fts")) == converted(source));
}

// While the program waits on a FIFO for the next block, the blocks it has
// converted are in the output already: a read that bypasses the windows
// hands the written bytes on first.
TEST_F(PipeProgram, TheOutputHoldsTheConvertedBlocksWhileTheProgramWaitsOnTheFifo) {
    ASSERT_EQ(::mkfifo(directory_.file("in.fifo").c_str(), 0600), 0);
    const std::string first_part = source.substr(0, 4 * block_size);
    bool seen = false;
    std::thread writer([&] {
        int end = ::open(directory_.file("in.fifo").c_str(), O_WRONLY);
        if (end < 0) return;
        if (::write(end, first_part.data(), first_part.size()) == static_cast<ssize_t>(first_part.size())) {
            const std::string expected = converted(first_part);
            for (int wait = 0; wait < 1000 && !seen; ++wait) {
                std::this_thread::sleep_for(10ms);
                seen = std::filesystem::exists(directory_.file("out.fts")) &&
                       read_file(directory_.file("out.fts")) == expected;
            }
            (void)!::write(end, source.data() + first_part.size(), source.size() - first_part.size());
        }
        ::close(end);
    });
    ChildRun run = run_blkswap({"in.fifo", "out.fts"});
    int release = ::open(directory_.file("in.fifo").c_str(), O_RDONLY | O_NONBLOCK);
    if (release >= 0) ::close(release);
    writer.join();
    expect_completed(run, "in.fifo", "out.fts");
    EXPECT_TRUE(seen) << "the converted blocks were not in the output while the program waited";
    EXPECT_TRUE(read_file(directory_.file("out.fts")) == converted(source));
}

// The output named as the pipe that carries the console too: the blocks,
// which the program gathers before they go into the pipe, come between the
// console lines as the program wrote them, the header before the first
// line and the data blocks before the second.
TEST_F(PipeProgram, AnOutputOnThePipeOfTheConsoleKeepsTheOrderOfTheWrites) {
    write_file(directory_.file("in.fts"), source);
    ChildRun run = run_blkswap({"in.fts", "/dev/stdout"});
    const std::string blocks = converted(source);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.standard_error, "");
    EXPECT_TRUE(run.standard_output == blocks.substr(0, block_size) + "transformation " + field("in.fts") + "-> " +
                                           field("/dev/stdout") + " en cours..." + blocks.substr(block_size) +
                                           "\r\nOK Transformation terminee\r\n")
        << "the console pipe got " << run.standard_output.size() << " bytes";
}

// With no handle left for the end of the pipe that takes the place of the
// program's own (the process may have four open at once: the standard
// streams and the FIFO), the run ends at the statement that needed it, with
// the diagnostic of too many open files and the name of the FIFO, instead
// of waiting on itself for ever: rowmask reading its image from a FIFO at
// the first bytes a writer sends, blkswap writing its header into a FIFO
// that nobody reads yet, at the close of the output, which would leave the
// header in the pipe for a reader to come.
TEST_F(PipeProgram, AnEndOfTheFifoThatCannotBeOpenedEndsTheRunWithTooManyOpenFiles) {
    struct Case {
        const char* title;
        const char* program;
        std::vector<std::string> arguments;
        bool fed;  // by a writer on the other side
        std::string standard_output;
        const char* statement;
    };
    const Case cases[] = {
        {"an image read from a FIFO", "rowmask", {"img.fifo"}, true,
         "application du masque sur l'image\r\nmasque en cours...\r\n", "READ"},
        {"an output written into a FIFO", "blkswap", {"in.fts", "img.fifo"}, false, "", "CLOSE"},
    };
    // In a sanitizer build the leak check at the program's end needs a
    // handle of its own, which the limit leaves none for while the FIFO's
    // end is kept.
    const char* sanitizer_options = std::getenv("ASAN_OPTIONS");
    const std::optional<std::string> saved_options =
        sanitizer_options != nullptr ? std::optional<std::string>(sanitizer_options) : std::nullopt;
    ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        std::filesystem::remove(directory_.file("img.fifo"));
        ASSERT_EQ(::mkfifo(directory_.file("img.fifo").c_str(), 0600), 0);
        write_file(directory_.file("in.fts"), source);
        std::optional<Peer> writer;
        if (c.fed) writer.emplace(directory_.file("img.fifo"), true, source);
        ChildOptions options;
        options.working_directory = directory_.path();
        options.time_limit_seconds = time_limit;
        options.open_file_limit = 4;
        ChildRun run = run_child(program_path(c.program), c.arguments, options);
        if (writer) writer->finish();
        EXPECT_EQ(run.signal, 0) << "the run did not end by itself";
        EXPECT_EQ(run.exit_status, 1);
        EXPECT_EQ(run.standard_output, c.standard_output);
        EXPECT_EQ(run.standard_error, diagnostic(run_time::ErrorNumber::too_many_open_files, c.statement, "img.fifo"));
    }
    if (saved_options) {
        ::setenv("ASAN_OPTIONS", saved_options->c_str(), 1);
    } else {
        ::unsetenv("ASAN_OPTIONS");
    }
}

}  // namespace
