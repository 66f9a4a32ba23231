// blkswap from end to end: the built program runs as a child process in a
// directory of its own; its standard output, standard error, exit status and
// every file left in the directory are compared byte for byte with what the
// conversion rules give.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "child_process.h"
#include "console_text.h"
#include "error_table.h"
#include "reference_results.h"
#include "temporary_directory.h"

namespace {

using run_time::ErrorNumber;
using testing_support::ChildOptions;
using testing_support::ChildRun;
using testing_support::pseudo_random_bytes;
using testing_support::TemporaryDirectory;
using testing_support::diagnostic;
using testing_support::field;
using testing_support::prompt;

constexpr std::size_t block_size = 2880;
constexpr unsigned nobody = 65534;

// ---- data and the reference conversion

std::string blocks(std::size_t count, unsigned seed, std::size_t extra = 0) {
    return pseudo_random_bytes(count * block_size + extra, seed);
}

// The output that converting input over an output file holding old gives:
// the header block as it is, in every later complete block the two bytes
// of each word exchanged, an incomplete last block dropped, and the old
// bytes after the last written block kept.
std::string converted(const std::string& input, const std::string& old = "") {
    std::size_t written = input.size() / block_size * block_size;
    std::string output = old;
    if (output.size() < written) output.resize(written, '\0');
    for (std::size_t offset = 0; offset < written; offset += 2) {
        bool header = offset < block_size;
        output[offset] = header ? input[offset] : input[offset + 1];
        output[offset + 1] = header ? input[offset + 1] : input[offset];
    }
    return output;
}

// What a new output file holds when only the data blocks reach it: the
// write of record 2 extends the empty file, and nothing is written into
// the bytes of record 1 before it.
std::string data_blocks_only(const std::string& input) {
    std::string output = converted(input);
    std::fill(output.begin(), output.begin() + static_cast<std::ptrdiff_t>(block_size), '\0');
    return output;
}

std::string header_of(const std::string& input) {
    return input.substr(0, block_size);
}

// ---- console and diagnostics

const std::string crlf = "\r\n";
const std::string unfilled(12, '\0');
const std::string blank_field(12, ' ');
const std::string done_line = "OK Transformation terminee";

std::string progress_line(const std::string& input_field, const std::string& output_field) {
    return "transformation " + input_field + "-> " + output_field + " en cours...";
}

// Standard output of a run that ends normally: the progress line (the first
// line of the run, with nothing before it), the final message and the line
// end that the end of the program writes.
std::string normal_output(const std::string& input_field, const std::string& output_field) {
    return progress_line(input_field, output_field) + crlf + done_line + crlf;
}

// ---- the files of the working directory

struct Entry {
    enum class Kind { file, directory, link } kind = Kind::file;
    std::string content;  // the bytes of a file, the target of a link
    std::optional<std::filesystem::perms> mode;
};

Entry file(const std::string& bytes, std::optional<std::filesystem::perms> mode = std::nullopt) {
    return {Entry::Kind::file, bytes, mode};
}
Entry subdirectory() {
    return {Entry::Kind::directory, "", std::nullopt};
}
Entry link_to(const std::string& target) {
    return {Entry::Kind::link, target, std::nullopt};
}

using Tree = std::map<std::string, Entry>;

void make_tree(const TemporaryDirectory& directory, const Tree& tree) {
    namespace fs = std::filesystem;
    for (const auto& [name, entry] : tree) {
        std::string path = directory.file(name);
        switch (entry.kind) {
        case Entry::Kind::file:
            testing_support::write_file(path, entry.content);
            break;
        case Entry::Kind::directory:
            fs::create_directory(path);
            break;
        case Entry::Kind::link:
            fs::create_symlink(entry.content, path);
            break;
        }
        if (entry.mode) fs::permissions(path, *entry.mode, fs::perm_options::replace);
    }
}

Tree read_tree(const TemporaryDirectory& directory) {
    namespace fs = std::filesystem;
    Tree tree;
    for (const fs::directory_entry& item : fs::recursive_directory_iterator(directory.path())) {
        std::string name = fs::relative(item.path(), directory.path()).string();
        if (item.is_symlink()) {
            tree[name] = link_to(fs::read_symlink(item.path()).string());
        } else if (item.is_directory()) {
            tree[name] = subdirectory();
        } else {
            tree[name] = file(testing_support::read_file(item.path().string()));
        }
    }
    return tree;
}

std::string describe_difference(const std::string& expected, const std::string& actual) {
    std::size_t offset = 0;
    while (offset < expected.size() && offset < actual.size() && expected[offset] == actual[offset]) ++offset;
    return "expected " + std::to_string(expected.size()) + " bytes, found " + std::to_string(actual.size()) +
           ", first difference at offset " + std::to_string(offset);
}

// Every entry of the directory, and nothing else, as expected.
void expect_tree(const TemporaryDirectory& directory, const Tree& expected) {
    Tree actual = read_tree(directory);
    for (const auto& [name, entry] : expected) {
        auto found = actual.find(name);
        if (found == actual.end()) {
            ADD_FAILURE() << name << " is missing";
            continue;
        }
        if (found->second.kind != entry.kind) {
            ADD_FAILURE() << name << " is not of the expected kind";
        } else if (found->second.content != entry.content) {
            ADD_FAILURE() << name << ": " << describe_difference(entry.content, found->second.content);
        }
    }
    for (const auto& [name, entry] : actual) {
        if (!expected.contains(name)) ADD_FAILURE() << name << " should not exist";
    }
}

// ---- running the program

struct Case {
    std::string title = {};
    std::vector<std::string> arguments = {};
    std::optional<std::string> standard_input = std::nullopt;  // nullopt: /dev/null
    Tree before = {};
    std::string standard_output = {};
    std::string standard_error = {};
    int exit_status = 0;
    Tree after = {};
    bool unprivileged = false;  // run as nobody when the tests run as root
};

ChildRun run_blkswap(const TemporaryDirectory& directory, const std::vector<std::string>& arguments,
                     ChildOptions options = {}) {
    options.working_directory = directory.path();
    return testing_support::run_child(testing_support::program_path("blkswap"), arguments, options);
}

void check_case(const Case& run_case) {
    SCOPED_TRACE(run_case.title);
    TemporaryDirectory directory;
    make_tree(directory, run_case.before);
    ChildOptions options;
    options.standard_input = run_case.standard_input;
    if (run_case.unprivileged && ::geteuid() == 0) {
        options.user_id = nobody;
        options.group_id = nobody;
    }
    ChildRun run = run_blkswap(directory, run_case.arguments, options);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exit_status, run_case.exit_status);
    EXPECT_EQ(run.standard_output, run_case.standard_output);
    EXPECT_EQ(run.standard_error, run_case.standard_error);
    expect_tree(directory, run_case.after);
}

void check_cases(const std::vector<Case>& cases) {
    for (const Case& run_case : cases) check_case(run_case);
}

const std::string in_field = field("in.fts");
const std::string out_field = field("out.fts");

// ---- normal runs

TEST(BlkswapConversion, WritesHeaderAndExchangedDataBlocks) {
    struct Sizes {
        std::string title;
        std::string input;
        std::optional<std::string> old_output;
    };
    const std::vector<Sizes> sizes = {
        {"one block is copied unchanged", blocks(1, 1), std::nullopt},
        {"two blocks", blocks(2, 2), std::nullopt},
        {"five blocks", blocks(5, 3), std::nullopt},
        {"a partial block of 1000 bytes is dropped", blocks(3, 4, 1000), std::nullopt},
        {"a partial block of 1 byte is dropped", blocks(2, 5, 1), std::nullopt},
        {"a partial block of 2879 bytes is dropped", blocks(1, 6, 2879), std::nullopt},
        {"a longer output keeps its bytes after the last block", blocks(3, 7), blocks(5, 8, 123)},
        {"a longer output keeps the bytes of a dropped partial block", blocks(2, 9, 500), blocks(3, 10)},
        {"a shorter output is overwritten and extended", blocks(4, 11), pseudo_random_bytes(1000, 12)},
        {"an empty output is filled", blocks(2, 13), std::string()},
    };
    std::vector<Case> cases;
    for (const Sizes& size : sizes) {
        Case run_case{.title = size.title, .arguments = {"in.fts", "out.fts"}};
        run_case.before["in.fts"] = file(size.input);
        if (size.old_output) run_case.before["out.fts"] = file(*size.old_output);
        run_case.standard_output = normal_output(in_field, out_field);
        run_case.after = {{"in.fts", file(size.input)},
                          {"out.fts", file(converted(size.input, size.old_output.value_or("")))}};
        cases.push_back(run_case);
    }
    check_cases(cases);
}

TEST(BlkswapConversion, ConvertingTwiceGivesBackTheInput) {
    TemporaryDirectory directory;
    std::string input = blocks(4, 21, 700);
    testing_support::write_file(directory.file("in.fts"), input);
    for (const auto& [from, to] : {std::pair{"in.fts", "mid.fts"}, std::pair{"mid.fts", "back.fts"}}) {
        ChildRun run = run_blkswap(directory, {from, to});
        EXPECT_EQ(run.signal, 0);
        EXPECT_EQ(run.exit_status, 0);
        EXPECT_EQ(run.standard_output, normal_output(field(from), field(to)));
        EXPECT_EQ(run.standard_error, "");
    }
    std::string whole_blocks = input.substr(0, 4 * block_size);
    expect_tree(directory, {{"in.fts", file(input)},
                            {"mid.fts", file(converted(input))},
                            {"back.fts", file(whole_blocks)}});
}

// A header read that meets the end of the file has no end-of-file branch:
// the run ends before the output is opened and before any message.
TEST(BlkswapConversion, InputWithoutAHeaderBlockEndsWithEndOfFile) {
    const std::string failure = diagnostic(ErrorNumber::end_of_file, "READ", "in.fts");
    check_cases({
        {.title = "empty input",
         .arguments = {"in.fts", "out.fts"},
         .before = {{"in.fts", file("")}},
         .standard_error = failure,
         .exit_status = 1,
         .after = {{"in.fts", file("")}}},
        {.title = "input of 100 bytes",
         .arguments = {"in.fts", "out.fts"},
         .before = {{"in.fts", file(pseudo_random_bytes(100, 31))}},
         .standard_error = failure,
         .exit_status = 1,
         .after = {{"in.fts", file(pseudo_random_bytes(100, 31))}}},
        {.title = "input one byte short of a block",
         .arguments = {"in.fts", "out.fts"},
         .before = {{"in.fts", file(pseudo_random_bytes(2879, 32))}},
         .standard_error = failure,
         .exit_status = 1,
         .after = {{"in.fts", file(pseudo_random_bytes(2879, 32))}}},
        {.title = "missing input is created empty",
         .arguments = {"in.fts", "out.fts"},
         .standard_error = failure,
         .exit_status = 1,
         .after = {{"in.fts", file("")}}},
        {.title = "an existing output is left alone",
         .arguments = {"in.fts", "out.fts"},
         .before = {{"in.fts", file(pseudo_random_bytes(10, 33))}, {"out.fts", file(blocks(2, 34))}},
         .standard_error = failure,
         .exit_status = 1,
         .after = {{"in.fts", file(pseudo_random_bytes(10, 33))}, {"out.fts", file(blocks(2, 34))}}},
    });
}

// The header phase writes record 1 back to the input itself; the open of the
// output in the conversion phase finds the file bound to unit 1. The names
// are compared without regard to letter case and as absolute paths.
TEST(BlkswapConversion, SameFileAsInputAndOutputFailsAtTheSecondOpen) {
    const std::string input = blocks(3, 41, 10);
    check_cases({
        {.title = "the same name",
         .arguments = {"in.fts", "in.fts"},
         .before = {{"in.fts", file(input)}},
         .standard_output = progress_line(in_field, in_field) + crlf,
         .standard_error = diagnostic(ErrorNumber::bound_to_another_unit, "OPEN", "in.fts"),
         .exit_status = 1,
         .after = {{"in.fts", file(input)}}},
        {.title = "the name with the current directory in front",
         .arguments = {"in.fts", "./in.fts"},
         .before = {{"in.fts", file(input)}},
         .standard_output = progress_line(in_field, field("./in.fts")) + crlf,
         .standard_error = diagnostic(ErrorNumber::bound_to_another_unit, "OPEN", "./in.fts"),
         .exit_status = 1,
         .after = {{"in.fts", file(input)}}},
        // Here the two names are two files: the header phase creates the
        // second one, but the conversion phase takes it for the first.
        {.title = "the name in other letter case",
         .arguments = {"in.fts", "IN.FTS"},
         .before = {{"in.fts", file(input)}},
         .standard_output = progress_line(in_field, field("IN.FTS")) + crlf,
         .standard_error = diagnostic(ErrorNumber::bound_to_another_unit, "OPEN", "IN.FTS"),
         .exit_status = 1,
         .after = {{"in.fts", file(input)}, {"IN.FTS", file(header_of(input))}}},
    });
}

// ---- names that the empty-name rule supplies

TEST(BlkswapNames, EmptyNamesTakeUnusedArgumentsOrAskOnTheConsole) {
    const std::string input = blocks(3, 51, 100);
    const std::string header_source = blocks(2, 52);
    const std::string data_source = blocks(4, 53, 7);
    check_cases({
        // Header phase: the empty output name takes argument 1, so the header
        // goes back to the input. Conversion phase: no argument is left, so
        // the pending line end is written and unit 2 is asked for.
        {.title = "one argument",
         .arguments = {"in.fts"},
         .standard_input = "out.fts\n",
         .before = {{"in.fts", file(input)}},
         .standard_output = progress_line(in_field, unfilled) + crlf + prompt("2") + crlf + done_line + crlf,
         .after = {{"in.fts", file(input)}, {"out.fts", file(data_blocks_only(input))}}},
        // Every open asks, units 1, 2, 1, 2; the replies need not repeat the
        // names of the header phase.
        {.title = "no argument, four replies",
         .arguments = {},
         .standard_input = "hdr.fts\nout.fts\r\n  data.fts  \nout.fts",
         .before = {{"hdr.fts", file(header_source)}, {"data.fts", file(data_source)}},
         .standard_output = prompt("1") + prompt("2") + progress_line(unfilled, unfilled) + crlf + prompt("1") + crlf +
                            prompt("2") + crlf + done_line + crlf,
         .after = {{"hdr.fts", file(header_source)},
                   {"data.fts", file(data_source)},
                   {"out.fts", file(header_of(header_source) + converted(data_source).substr(block_size))}}},
        {.title = "no argument, the same file named each time",
         .arguments = {},
         .standard_input = "in.fts\nout.fts\nin.fts\nout.fts\n",
         .before = {{"in.fts", file(input)}},
         .standard_output = prompt("1") + prompt("2") + progress_line(unfilled, unfilled) + crlf + prompt("1") + crlf +
                            prompt("2") + crlf + done_line + crlf,
         .after = {{"in.fts", file(input)}, {"out.fts", file(converted(input))}}},
        // Empty arguments fill the fields with blanks; each empty name takes
        // the next argument: the empty ones give prompts at once, the later
        // ones name the files of the conversion phase.
        {.title = "two empty arguments and two names",
         .arguments = {"", "", "c.fts", "d.fts"},
         .standard_input = "a.fts\nb.fts\n",
         .before = {{"a.fts", file(header_source)}, {"c.fts", file(data_source)}},
         .standard_output = prompt("1") + prompt("2") + normal_output(blank_field, blank_field),
         .after = {{"a.fts", file(header_source)},
                   {"b.fts", file(header_of(header_source))},
                   {"c.fts", file(data_source)},
                   {"d.fts", file(data_blocks_only(data_source))}}},
        // The conversion phase's output takes the empty argument 2 and asks
        // at once, without writing the pending line end first; argument 3 is
        // never needed.
        {.title = "an empty argument taken while a line end is pending",
         .arguments = {"in.fts", "", "spare.fts"},
         .standard_input = "out.fts\n",
         .before = {{"in.fts", file(input)}},
         .standard_output = progress_line(in_field, blank_field) + prompt("2") + crlf + done_line + crlf,
         .after = {{"in.fts", file(input)}, {"out.fts", file(data_blocks_only(input))}}},
    });
}

// A standard input that ends while a name is asked for fails the open with
// the end-of-file number and an empty name.
TEST(BlkswapNames, StandardInputEndingAtAPromptEndsTheRun) {
    const std::string input = blocks(2, 61);
    const std::string failure = diagnostic(ErrorNumber::end_of_file, "OPEN", "");
    check_cases({
        {.title = "no argument, standard input is /dev/null",
         .arguments = {},
         .standard_input = std::nullopt,
         .standard_output = prompt("1"),
         .standard_error = failure,
         .exit_status = 1},
        {.title = "no argument, standard input is an empty pipe",
         .arguments = {},
         .standard_input = "",
         .standard_output = prompt("1"),
         .standard_error = failure,
         .exit_status = 1},
        {.title = "a blank reply asks again before the input ends",
         .arguments = {},
         .standard_input = "   \n",
         .standard_output = prompt("1") + prompt("1"),
         .standard_error = failure,
         .exit_status = 1},
        {.title = "no argument, input ends at the third prompt",
         .arguments = {},
         .standard_input = "in.fts\nout.fts\n",
         .before = {{"in.fts", file(input)}},
         .standard_output = prompt("1") + prompt("2") + progress_line(unfilled, unfilled) + crlf + prompt("1") + crlf,
         .standard_error = failure,
         .exit_status = 1,
         .after = {{"in.fts", file(input)}, {"out.fts", file(header_of(input))}}},
        {.title = "one argument, input ends at the prompt for unit 2",
         .arguments = {"in.fts"},
         .standard_input = std::nullopt,
         .before = {{"in.fts", file(input)}},
         .standard_output = progress_line(in_field, unfilled) + crlf + prompt("2") + crlf,
         .standard_error = failure,
         .exit_status = 1,
         .after = {{"in.fts", file(input)}}},
    });
}

// ---- names given as arguments

TEST(BlkswapNames, ArgumentsAreCutToTwelveCharactersAndTrimmed) {
    const std::string input = blocks(3, 71, 9);
    const std::string other = blocks(2, 72);
    check_cases({
        {.title = "names of exactly 12 characters leave no blank before the arrow",
         .arguments = {"input_12.fts", "outpt_12.fts"},
         .before = {{"input_12.fts", file(input)}},
         .standard_output = "transformation input_12.fts-> outpt_12.fts en cours...\r\n" + done_line + crlf,
         .after = {{"input_12.fts", file(input)}, {"outpt_12.fts", file(converted(input))}}},
        {.title = "longer names: only their first 12 characters name the files",
         .arguments = {"abcdefghijklmnop", "outputfile_long.fts"},
         .before = {{"abcdefghijkl", file(input)}, {"abcdefghijklmnop", file(other)}},
         .standard_output = "transformation abcdefghijkl-> outputfile_l en cours...\r\n" + done_line + crlf,
         .after = {{"abcdefghijkl", file(input)},
                   {"abcdefghijklmnop", file(other)},
                   {"outputfile_l", file(converted(input))}}},
        {.title = "blanks around the names are trimmed, inner blanks stay",
         .arguments = {"  my in.fts ", " out.fts  "},
         .before = {{"my in.fts", file(input)}},
         .standard_output = normal_output("  my in.fts ", " out.fts    "),
         .after = {{"my in.fts", file(input)}, {"out.fts", file(converted(input))}}},
        {.title = "letter case is kept; CONFIG is no device",
         .arguments = {"In.Fts", "CONFIG"},
         .before = {{"In.Fts", file(input)}},
         .standard_output = normal_output(field("In.Fts"), field("CONFIG")),
         .after = {{"In.Fts", file(input)}, {"CONFIG", file(converted(input))}}},
    });
}

// A device cannot be a record file; the diagnostic names the name cut to its
// stem, USER standing for CON. Nothing is created.
TEST(BlkswapNames, DeviceNamesAreRefused) {
    const std::string input = blocks(2, 81);
    std::vector<Case> cases;
    for (const auto& [argument, shown] : std::vector<std::pair<std::string, std::string>>{
             {"CON", "CON"}, {"nul", "nul"}, {"Lpt1.dat", "Lpt1"}, {"user", "CON"}, {"aux.fts", "aux"}}) {
        cases.push_back({.title = "input " + argument,
                         .arguments = {argument, "out.fts"},
                         .standard_error = diagnostic(ErrorNumber::names_a_device, "OPEN", shown),
                         .exit_status = 1});
    }
    // As the output, the device is met after the header read.
    cases.push_back({.title = "output prn.fts",
                     .arguments = {"in.fts", "prn.fts"},
                     .before = {{"in.fts", file(input)}},
                     .standard_error = diagnostic(ErrorNumber::names_a_device, "OPEN", "prn"),
                     .exit_status = 1,
                     .after = {{"in.fts", file(input)}}});
    check_cases(cases);
}

// ---- refusals of the system

TEST(BlkswapFileSystem, RefusedPermissionsEndTheRun) {
    namespace fs = std::filesystem;
    const std::string input = blocks(3, 91);
    const std::string old_output = pseudo_random_bytes(500, 92);
    const fs::perms readable = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    const fs::perms writable = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    const fs::perms read_write = readable | writable;
    check_cases({
        // The open falls back to reading only; the header write is refused.
        {.title = "read-only output",
         .arguments = {"in.fts", "out.fts"},
         .before = {{"in.fts", file(input, read_write)}, {"out.fts", file(old_output, readable)}},
         .standard_error = diagnostic(ErrorNumber::write_refused, "WRITE", "out.fts"),
         .exit_status = 1,
         .after = {{"in.fts", file(input)}, {"out.fts", file(old_output)}},
         .unprivileged = true},
        // The open falls back to writing only; the header read is refused.
        {.title = "write-only input",
         .arguments = {"in.fts", "out.fts"},
         .before = {{"in.fts", file(input, writable)}},
         .standard_error = diagnostic(ErrorNumber::read_refused, "READ", "in.fts"),
         .exit_status = 1,
         .after = {{"in.fts", file(input)}},
         .unprivileged = true},
        {.title = "input without any access",
         .arguments = {"in.fts", "out.fts"},
         .before = {{"in.fts", file(input, fs::perms::none)}},
         .standard_error = diagnostic(ErrorNumber::access_denied, "OPEN", "in.fts"),
         .exit_status = 1,
         .after = {{"in.fts", file(input)}},
         .unprivileged = true},
    });
}

TEST(BlkswapFileSystem, OpenAndWriteFailuresOnThisSystem) {
    const std::string input = blocks(3, 101);
    check_cases({
        {.title = "a directory as input",
         .arguments = {"subdir", "out.fts"},
         .before = {{"subdir", subdirectory()}},
         .standard_error = diagnostic(ErrorNumber::access_denied, "OPEN", "subdir"),
         .exit_status = 1,
         .after = {{"subdir", subdirectory()}}},
        {.title = "a missing directory in the output path",
         .arguments = {"in.fts", "nodir/o.fts"},
         .before = {{"in.fts", file(input)}},
         .standard_error = diagnostic(ErrorNumber::file_not_found, "OPEN", "nodir/o.fts"),
         .exit_status = 1,
         .after = {{"in.fts", file(input)}}},
        {.title = "a full device as output",
         .arguments = {"in.fts", "/dev/full"},
         .before = {{"in.fts", file(input)}},
         .standard_error = diagnostic(ErrorNumber::disk_full, "WRITE", "/dev/full"),
         .exit_status = 1,
         .after = {{"in.fts", file(input)}}},
        // The create never follows the link: the name is taken.
        {.title = "a dangling symbolic link as output",
         .arguments = {"in.fts", "out.fts"},
         .before = {{"in.fts", file(input)}, {"out.fts", link_to("target.fts")}},
         .standard_error = diagnostic(ErrorNumber::file_exists, "OPEN", "out.fts"),
         .exit_status = 1,
         .after = {{"in.fts", file(input)}, {"out.fts", link_to("target.fts")}}},
    });
}

// Console writes refused with a broken pipe are ignored: the conversion
// completes and the run ends normally.
TEST(BlkswapFileSystem, ClosedPipeOnStandardOutputDoesNotStopTheRun) {
    TemporaryDirectory directory;
    const std::string input = blocks(4, 111, 33);
    testing_support::write_file(directory.file("in.fts"), input);
    ChildOptions options;
    options.standard_output_to_closed_pipe = true;
    ChildRun run = run_blkswap(directory, {"in.fts", "out.fts"}, options);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.standard_output, "");
    EXPECT_EQ(run.standard_error, "");
    expect_tree(directory, {{"in.fts", file(input)}, {"out.fts", file(converted(input))}});
}

}  // namespace
