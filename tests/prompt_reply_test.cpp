// Replies to the file-name prompt from end to end: the built programs run as
// child processes with no file name on the command line, and read their
// names from a pipe, from a stream far longer than their memory, or from a
// real terminal. Standard output, standard error, exit status and every file
// left in the directory are compared byte for byte.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "address_space.h"
#include "child_process.h"
#include "console_text.h"
#include "error_table.h"
#include "program_fixtures.h"
#include "temporary_directory.h"

namespace {

using run_time::ErrorNumber;
using testing_support::ChildOptions;
using testing_support::ChildRun;
using testing_support::TemporaryDirectory;
using testing_support::diagnostic;
using testing_support::prompt;

using Files = std::map<std::string, std::string>;

const std::string crlf = "\r\n";
const std::string unfilled(12, '\0');

// ---- what the programs write

// rowmask asks for its only name after its first two messages.
std::string rowmask_output(int prompts, bool opens_image) {
    std::string text = "application du masque sur l'image\r\nmasque en cours...\r\n";
    for (int k = 0; k < prompts; ++k) text += prompt("1");
    return text + (opens_image ? "\r\nOK!\r\n" : "\r\n");
}

// blkswap without arguments asks for all four names: the header phase's,
// then, after its progress line, the conversion phase's.
std::string blkswap_output_asking_four_times(bool completes) {
    return prompt("1") + prompt("2") + "transformation " + unfilled + "-> " + unfilled + " en cours..." + crlf +
           prompt("1") + crlf + prompt("2") + crlf + (completes ? "OK Transformation terminee" + crlf : "");
}

const std::string image = testing_support::rowmask_image(false);
const std::string image_done = testing_support::rowmask_image(true);
const std::string blocks = testing_support::blkswap_input().substr(0, 3 * testing_support::header_block_size);

// ---- running a program in a directory of its own

Files files_in(const TemporaryDirectory& directory) {
    Files files;
    for (const auto& entry : std::filesystem::directory_iterator(directory.path())) {
        files[entry.path().filename().string()] = testing_support::read_file(entry.path().string());
    }
    return files;
}

struct Expected {
    std::string standard_output;
    std::string standard_error;
    int exit_status = 0;
    Files after;
};

void expect_run(const ChildRun& run, const TemporaryDirectory& directory, const Expected& expected) {
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exit_status, expected.exit_status);
    EXPECT_EQ(run.standard_output, expected.standard_output);
    EXPECT_EQ(run.standard_error, expected.standard_error);
    Files after = files_in(directory);
    EXPECT_EQ(after.size(), expected.after.size());
    for (const auto& [name, bytes] : expected.after) {
        auto found = after.find(name);
        if (found == after.end()) {
            ADD_FAILURE() << "missing file " << name;
        } else {
            EXPECT_TRUE(found->second == bytes) << "file " << name << " holds other bytes";
        }
    }
}

ChildRun run_program(const std::string& program, const TemporaryDirectory& directory, ChildOptions options) {
    options.working_directory = directory.path();
    return testing_support::run_child(testing_support::program_path(program), {}, options);
}

void make_files(const TemporaryDirectory& directory, const Files& files) {
    for (const auto& [name, bytes] : files) testing_support::write_file(directory.file(name), bytes);
}

// ---- 1. a zero character in a reply

struct ZeroCase {
    const char* title;
    const char* program;
    std::string input;
    Files before;
    Expected expected;
};

// The name ends at its first zero character, and is trimmed after the cut:
// the file opened, the file compared with the other unit's and the name in
// the diagnostic are one.
TEST(PromptReply, ANameEndsAtItsFirstZeroCharacter) {
    const ZeroCase cases[] = {
        // Both units of the conversion phase name "in": the same-file test
        // sees it, and "in" keeps its bytes.
        {"the same file on both units", "blkswap", std::string("in\nin\0z\nin\nin\0z\n", 16), {{"in", blocks}},
         {blkswap_output_asking_four_times(false), diagnostic(ErrorNumber::bound_to_another_unit, "OPEN", "in"), 1,
          {{"in", blocks}}}},
        {"the file made and the diagnostic", "rowmask", std::string("x\0y\n", 4), {},
         {rowmask_output(1, false), diagnostic(ErrorNumber::end_of_file, "READ", "x"), 1, {{"x", ""}}}},
        {"blanks before the zero make an empty name", "rowmask", std::string("  \0img\nimg\n", 11), {{"img", image}},
         {rowmask_output(2, true), "", 0, {{"img", image_done}}}},
        {"a zero at the start makes an empty name", "rowmask", std::string("\0img\nimg\n", 9), {{"img", image}},
         {rowmask_output(2, true), "", 0, {{"img", image_done}}}},
        {"blanks before the zero are trimmed", "rowmask", std::string("img  \0 tail\n", 12), {{"img", image}},
         {rowmask_output(1, true), "", 0, {{"img", image_done}}}},
    };
    for (const ZeroCase& c : cases) {
        SCOPED_TRACE(c.title);
        TemporaryDirectory directory;
        make_files(directory, c.before);
        ChildOptions options;
        options.standard_input = c.input;
        expect_run(run_program(c.program, directory, options), directory, c.expected);
    }
}

// ---- 2. a run of zero or end-of-text bytes far longer than the memory

// The sanitizers' builds run the same cases without the limit.
using testing_support::address_space_can_be_limited;

constexpr unsigned long address_space_limit = 16ul << 20;
constexpr std::size_t run_length = 128u << 20;

// A stream through a FIFO whose bytes are made as they are read: prefix,
// then count times the byte, then suffix. A reader that goes away early
// ends the feeding.
class LongStream {
public:
    LongStream(std::string path, std::string prefix, char byte, std::size_t count, std::string suffix)
        : path_(std::move(path)) {
        if (::mkfifo(path_.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
        ::signal(SIGPIPE, SIG_IGN);
        writer_ = std::thread([this, prefix, byte, count, suffix] { feed(prefix, byte, count, suffix); });
    }
    ~LongStream() { writer_.join(); }
    LongStream(const LongStream&) = delete;
    LongStream& operator=(const LongStream&) = delete;
    const std::string& path() const { return path_; }

private:
    void feed(const std::string& prefix, char byte, std::size_t count, const std::string& suffix) {
        int handle = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
        if (handle < 0) return;
        const std::string chunk(1u << 16, byte);
        bool open = put(handle, prefix);
        for (std::size_t left = count; open && left > 0; left -= std::min(left, chunk.size())) {
            open = put(handle, chunk.substr(0, std::min(left, chunk.size())));
        }
        if (open) put(handle, suffix);
        ::close(handle);
    }
    static bool put(int handle, const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t count = ::write(handle, bytes.data() + done, bytes.size() - done);
            if (count < 0 && errno == EINTR) continue;
            if (count <= 0) return false;
            done += static_cast<std::size_t>(count);
        }
        return true;
    }
    std::string path_;
    std::thread writer_;
};

struct LongRunCase {
    const char* title;
    std::string prefix;
    char byte;
    std::string suffix;
    Expected expected;
};

// Only the first 81 characters of a reply can count, so the reader's memory
// does not grow with the run; the outcome is the rule's.
TEST(PromptReply, ARunOfZeroOrEndOfTextBytesTakesNoMemory) {
    const std::string end_of_text_name(81, '\x1a');
    const LongRunCase cases[] = {
        {"zero bytes to the end of the input", "", '\0', "",
         {rowmask_output(1, false), diagnostic(ErrorNumber::end_of_file, "OPEN", ""), 1, {{"img", image}}}},
        {"end-of-text bytes to the end of the input", "", '\x1a', "",
         {rowmask_output(1, false), diagnostic(ErrorNumber::end_of_file, "OPEN", ""), 1, {{"img", image}}}},
        {"a name, then zero bytes to the end", "img", '\0', "",
         {rowmask_output(1, true), "", 0, {{"img", image_done}}}},
        {"a name, then end-of-text bytes to the end", "img", '\x1a', "",
         {rowmask_output(1, true), "", 0, {{"img", image_done}}}},
        {"zero bytes inside a line end the name", "img", '\0', "\n",
         {rowmask_output(1, true), "", 0, {{"img", image_done}}}},
        {"a line of zero bytes is an empty name", "", '\0', "\nimg\n",
         {rowmask_output(2, true), "", 0, {{"img", image_done}}}},
        {"end-of-text bytes inside a line are its first 81 characters", "", '\x1a', "\nimg\n",
         {rowmask_output(1, false), diagnostic(ErrorNumber::end_of_file, "READ", end_of_text_name), 1,
          {{"img", image}, {end_of_text_name, ""}}}},
    };
    for (const LongRunCase& c : cases) {
        SCOPED_TRACE(c.title);
        TemporaryDirectory directory;
        TemporaryDirectory stream_directory;
        make_files(directory, {{"img", image}});
        LongStream stream(stream_directory.file("input"), c.prefix, c.byte, run_length, c.suffix);
        ChildOptions options;
        options.standard_input_file = stream.path();
        if (address_space_can_be_limited) options.address_space_limit = address_space_limit;
        expect_run(run_program("rowmask", directory, options), directory, c.expected);
    }
}

// ---- 3. replies typed at a terminal

// A pseudo-terminal in canonical mode, without echo. The test holds its
// terminal side open throughout, so what the program leaves in the
// terminal's input can be read after it ends.
class PseudoTerminal {
public:
    PseudoTerminal() {
        controller_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (controller_ < 0 || ::grantpt(controller_) != 0 || ::unlockpt(controller_) != 0) {
            throw std::runtime_error("no pseudo-terminal");
        }
        path_ = ::ptsname(controller_);
        terminal_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (terminal_ < 0) throw std::runtime_error("cannot open " + path_);
        termios modes;
        ::tcgetattr(terminal_, &modes);
        modes.c_lflag |= ICANON;
        modes.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        modes.c_cc[VEOF] = 4;
        ::tcsetattr(terminal_, TCSANOW, &modes);
    }
    ~PseudoTerminal() {
        ::close(terminal_);
        ::close(controller_);
    }
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    const std::string& path() const { return path_; }

    // What a user types ahead, before the program reads anything.
    void type(const std::string& keys) {
        std::size_t done = 0;
        while (done < keys.size()) {
            ssize_t count = ::write(controller_, keys.data() + done, keys.size() - done);
            if (count < 0 && errno == EINTR) continue;
            if (count <= 0) throw std::runtime_error("cannot type");
            done += static_cast<std::size_t>(count);
        }
    }

    // The lines still in the terminal's input, read without waiting.
    std::string left_in_input() {
        std::string left;
        for (;;) {
            pollfd ready{terminal_, POLLIN, 0};
            if (::poll(&ready, 1, 0) != 1 || !(ready.revents & POLLIN)) return left;
            char bytes[4096];
            ssize_t count = ::read(terminal_, bytes, sizeof bytes);
            if (count <= 0) return left;
            left.append(bytes, static_cast<std::size_t>(count));
        }
    }

private:
    int controller_ = -1;
    int terminal_ = -1;
    std::string path_;
};

struct TerminalCase {
    const char* title;
    const char* program;
    std::string typed;
    Files before;
    Expected expected;
    std::string left;  // in the terminal's input after the program
};

// At most 79 characters of a typed line are taken; the rest of that line is
// read and dropped, and the lines typed after it wait for the next prompt or
// stay in the terminal.
TEST(PromptReply, ATerminalLineGivesAtMost79CharactersAndNothingOfItIsLeft) {
    const std::string eof_key = "\x04";
    const std::string a79(79, 'a'), b79(79, 'b'), c79(79, 'c'), d79(79, 'd'), e79(79, 'e'), h79(79, 'h');
    const TerminalCase cases[] = {
        {"a reply of 200 characters and two lines typed ahead", "rowmask",
         std::string(200, 'a') + "\nleft one\nleft two\n", {{a79, image}},
         {rowmask_output(1, true), "", 0, {{a79, image_done}}}, "left one\nleft two\n"},
        {"79 characters are taken whole", "rowmask", b79 + "\nleft\n", {{b79, image}},
         {rowmask_output(1, true), "", 0, {{b79, image_done}}}, "left\n"},
        {"of 80 characters the first 79", "rowmask", c79 + "c\nleft\n", {{c79, image}},
         {rowmask_output(1, true), "", 0, {{c79, image_done}}}, "left\n"},
        {"of 81 characters the first 79", "rowmask", d79 + "dd\nleft\n", {{d79, image}},
         {rowmask_output(1, true), "", 0, {{d79, image_done}}}, "left\n"},
        {"a line ended with the end-of-file key", "rowmask", "img" + eof_key + "left\n", {{"img", image}},
         {rowmask_output(1, true), "", 0, {{"img", image_done}}}, "left\n"},
        // The terminal gives 81 characters a read: the last read of these
        // lines is full and brings no line end, yet nothing of them is left.
        {"81 characters ended with the end-of-file key", "rowmask", d79 + "dd" + eof_key, {{d79, image}},
         {rowmask_output(1, true), "", 0, {{d79, image_done}}}, ""},
        {"162 characters ended with the end-of-file key", "rowmask", e79 + std::string(83, 'e') + eof_key,
         {{e79, image}}, {rowmask_output(1, true), "", 0, {{e79, image_done}}}, ""},
        {"an empty read repeats the prompt", "rowmask", eof_key + "img\nleft\n", {{"img", image}},
         {rowmask_output(2, true), "", 0, {{"img", image_done}}}, "left\n"},
        // Ctrl-V makes the next key a byte of the line.
        {"end-of-text typed just before the end-of-file key ends the input", "rowmask",
         "img\x16\x1a" + eof_key + "left\n", {{"img", image}},
         {rowmask_output(1, true), "", 0, {{"img", image_done}}}, "left\n"},
        {"a zero typed just before the end-of-file key ends the input", "rowmask",
         "img\x16" + std::string(1, '\0') + eof_key + "left\n", {{"img", image}},
         {rowmask_output(1, true), "", 0, {{"img", image_done}}}, "left\n"},

        {"long replies with the next names typed ahead", "blkswap",
         std::string(100, 'h') + "\nout\n" + std::string(150, 'h') + "\nout\nleft\n", {{h79, blocks}},
         {blkswap_output_asking_four_times(true), "", 0,
          {{h79, blocks}, {"out", testing_support::blkswap_expected()}}},
         "left\n"},
    };
    for (const TerminalCase& c : cases) {
        SCOPED_TRACE(c.title);
        TemporaryDirectory directory;
        make_files(directory, c.before);
        PseudoTerminal terminal;
        terminal.type(c.typed);
        ChildOptions options;
        options.standard_input_file = terminal.path();
        // A program that waits for typing that never comes is ended.
        options.time_limit_seconds = 20;
        expect_run(run_program(c.program, directory, options), directory, c.expected);
        EXPECT_EQ(terminal.left_in_input(), c.left);
    }
}

// A read that fills the whole request of 81 bytes was not ended with the
// end-of-file key, however its line goes on: end-of-text and zero
// characters typed last in it are characters of the name, and its first 79
// characters are taken.
TEST(PromptReply, ATerminalReadOf81BytesKeepsTheEndOfTextAndZeroCharactersItEndsWith) {
    auto literally = [](const std::string& keys) {
        std::string typed;
        for (char key : keys) typed += std::string("\x16") + key;  // Ctrl-V makes the key a byte of the line
        return typed;
    };
    const std::string zero(1, '\0');
    const std::string name_of_end_of_text(79, '\x1a');
    const std::string name_after_img = "img" + std::string(76, '\x1a');
    const TerminalCase cases[] = {
        {"a line of end-of-text characters", "rowmask", literally(std::string(81, '\x1a')) + "\nleft\n",
         {{name_of_end_of_text, image}, {"left", image}},
         {rowmask_output(1, true), "", 0, {{name_of_end_of_text, image_done}, {"left", image}}}, "left\n"},
        {"a name and end-of-text characters past the 79th", "rowmask",
         "img" + literally(std::string(78, '\x1a')) + "\nleft\n", {{name_after_img, image}, {"img", image}},
         {rowmask_output(1, true), "", 0, {{name_after_img, image_done}, {"img", image}}}, "left\n"},
        {"a name, end-of-text characters and a zero as the 81st", "rowmask",
         "img" + literally(std::string(77, '\x1a') + zero) + "\nleft\n", {{name_after_img, image}, {"img", image}},
         {rowmask_output(1, true), "", 0, {{name_after_img, image_done}, {"img", image}}}, "left\n"},
        {"a name and end-of-text characters in a line of 200 bytes", "rowmask",
         "img" + literally(std::string(197, '\x1a')) + "\nleft\n", {{name_after_img, image}, {"img", image}},
         {rowmask_output(1, true), "", 0, {{name_after_img, image_done}, {"img", image}}}, "left\n"},
    };
    for (const TerminalCase& c : cases) {
        SCOPED_TRACE(c.title);
        TemporaryDirectory directory;
        make_files(directory, c.before);
        PseudoTerminal terminal;
        terminal.type(c.typed);
        ChildOptions options;
        options.standard_input_file = terminal.path();
        expect_run(run_program(c.program, directory, options), directory, c.expected);
        EXPECT_EQ(terminal.left_in_input(), c.left);
    }
}

// ---- 4. a reply ended by CR

// A reply ended by CR is taken at once: the byte after the CR, its LF, is
// dropped when the next reply is read, so a program that answers each prompt
// only once it has seen the run go on is never kept waiting. The writer keeps
// the pipe open, without a further byte, until rowmask is done (at most 10 s).
TEST(PromptReply, AReplyEndedByCRIsTakenBeforeAnotherByteComes) {
    TemporaryDirectory directory;
    TemporaryDirectory scratch;
    make_files(directory, {{"img", image}});
    const std::string fifo = scratch.file("replies");
    const std::string output = scratch.file("stdout");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    testing_support::write_file(output, "");
    bool done_before_more_input = false;
    std::thread writer([&] {
        int pipe_end = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
        if (pipe_end < 0) return;
        if (::write(pipe_end, "img\r", 4) == 4) {
            for (int waited = 0; waited < 1000 && !done_before_more_input; ++waited) {
                done_before_more_input = testing_support::read_file(output).find("OK!") != std::string::npos;
                if (!done_before_more_input) ::usleep(10'000);
            }
        }
        ::close(pipe_end);
    });
    ChildOptions options;
    options.standard_input_file = fifo;
    options.standard_output_file = output;
    ChildRun run = run_program("rowmask", directory, options);
    writer.join();
    EXPECT_TRUE(done_before_more_input) << "rowmask waited for the byte after the CR";
    EXPECT_EQ(testing_support::read_file(output), rowmask_output(1, true));
    expect_run(run, directory, {"", "", 0, {{"img", image_done}}});
}

}  // namespace
