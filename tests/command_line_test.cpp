/*
 * Checks how a program's arguments are found and fetched. split_command_tail cuts a raw tail into
 * words by its quoting and backslash rules, while command_line_from_vector takes words that are
 * already split; both give a CommandLine whose entry zero is the program path, even when that path
 * is empty. get_argument then copies one entry into a fixed-length field and reports its length.
 * It works on the entries that start_library hands to the library, so each of its tests starts the
 * library first.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "command_line.h"
#include "runtime_harness.h"

namespace {

using run_time::CommandLine;
using testing_support::FakeFileServices;

// Drops entry zero, the program path. The entries must not be empty, for begin() + 1 would then
// step past the end; the caller asserts this before it calls.
std::vector<std::string> arguments_of(const CommandLine& line) {
    return std::vector<std::string>(line.entries.begin() + 1, line.entries.end());
}

// ---- splitting a raw command tail

struct TailCase {
    const char* title;
    // A view with an explicit length lets a case hold a NUL inside its tail; a plain literal would
    // be measured only up to that NUL.
    std::string_view tail;
    std::vector<std::string> arguments;
};

// Before a quote, two backslashes give one, and an odd one left over makes the quote an ordinary
// character: three backslashes and a quote give one backslash and a quote, four give two
// backslashes and a quote that opens or closes. Backslashes before anything else stay as they are,
// so paths need no doubling. A doubled quote is no escape: four quotes in a row are two empty
// pieces of one empty argument.
const TailCase tail_cases[] = {
    {"empty tail", "", {}},
    {"only blanks and tabs", "  \t \t   ", {}},
    {"one blank between", "a b", {"a", "b"}},
    {"runs of blanks and tabs", "  one \t\t two\t  three  ", {"one", "two", "three"}},
    {"quoted and unquoted pieces joined", "ab\"c d\"e", {"abc de"}},
    {"quotes keep blanks and tabs", "\"a \t b\" c", {"a \t b", "c"}},
    {"quote in the middle of a word", "a\" \"b", {"a b"}},
    {"lone pair of quotes", "\"\"", {""}},
    {"empty argument between others", "x \"\" y", {"x", "", "y"}},
    {"two pairs of quotes", "\"\"\"\"", {""}},
    {"unclosed quote runs to the end", "a \"b c\td", {"a", "b c\td"}},
    {"unclosed quote ends at CR", "\"b c\rd e", {"b c"}},
    {"two backslashes before a quote", "a\\\\\"b c\"", {"a\\b c"}},
    {"one backslash before a quote", "a\\\"b", {"a\"b"}},
    {"three backslashes before a quote", "a\\\\\\\"b", {"a\\\"b"}},
    {"four backslashes before a quote", "\\\\\\\\\"x y\"", {"\\\\x y"}},
    {"odd run inside quotes keeps the mode", "\"a\\\" b\"", {"a\" b"}},
    {"even run inside quotes closes them", "\"a\\\\\" b", {"a\\", "b"}},
    {"backslashes not before a quote", "a\\\\b", {"a\\\\b"}},
    {"path keeps its separators", "C:\\dir\\sub\\file.dat", {"C:\\dir\\sub\\file.dat"}},
    {"backslashes before a blank", "a\\\\ b", {"a\\\\", "b"}},
    {"backslash at the end of the tail", "a\\", {"a\\"}},
    {"backslashes before CR", "a\\\\\rb", {"a\\\\"}},
    {"CR ends the tail", "a b\rc d", {"a", "b"}},
    {"CR after blanks", "a  \r b", {"a"}},
    {"CR first", "\rabc", {}},
    {"NUL ends the tail", std::string_view("a b\0c d", 7), {"a", "b"}},
    {"NUL inside quotes ends the tail", std::string_view("\"a\0b\"", 5), {"a"}},
    {"other bytes pass unchanged", "\x01\xE9t\xE9 *?", {"\x01\xE9t\xE9", "*?"}},
};

TEST(SplitCommandTail, SplitsByTheQuotingAndBackslashRules) {
    for (const TailCase& c : tail_cases) {
        SCOPED_TRACE(c.title);
        CommandLine line = run_time::split_command_tail("C:\\BIN\\PROG.EXE", c.tail);
        // A failure here leaves the whole test, not just this case, since the lines below read
        // entry zero.
        ASSERT_FALSE(line.entries.empty());
        EXPECT_EQ(line.entries[0], "C:\\BIN\\PROG.EXE");
        EXPECT_EQ(arguments_of(line), c.arguments);
        // The count includes the program path, so a tail with two arguments gives 3, and an empty
        // tail gives 1.
        EXPECT_EQ(line.count, static_cast<std::int16_t>(1 + c.arguments.size()));
        EXPECT_EQ(line.entries.size(), static_cast<std::size_t>(line.count));
    }
}

// Were the empty path left out, in.fts would move to entry 0 and each argument number would be off
// by one.
TEST(SplitCommandTail, AnEmptyProgramPathStaysEntryZero) {
    CommandLine line = run_time::split_command_tail("", " in.fts out.fts\r");
    EXPECT_EQ(line.entries, (std::vector<std::string>{"", "in.fts", "out.fts"}));
    EXPECT_EQ(line.count, 3);
}

// ---- the argument vector handed over already split

TEST(CommandLineFromVector, TakesTheVectorAsItStands) {
    // These words hold blanks, quotes and a backslash that the tail rules would change: the last
    // one, x\"y, would become x"y. The closing null pointer is not among the 5 that are counted.
    const char* const argv[] = {"/usr/bin/blkswap", "a b", "\"q\"", "", "x\\\"y", nullptr};
    CommandLine line = run_time::command_line_from_vector(5, argv);
    EXPECT_EQ(line.count, 5);
    EXPECT_EQ(line.entries, (std::vector<std::string>{"/usr/bin/blkswap", "a b", "\"q\"", "", "x\\\"y"}));
}

// With argc 0 there is no element to read, and with argc 1 the element is a null pointer. Both
// must give count 1 and an empty string, so that entry zero exists in either case.
TEST(CommandLineFromVector, NoProgramPathGivesAnEmptyEntryZero) {
    const char* const no_path[] = {nullptr};
    for (int argc : {0, 1}) {
        SCOPED_TRACE(argc);
        CommandLine line = run_time::command_line_from_vector(argc, no_path);
        EXPECT_EQ(line.count, 1);
        EXPECT_EQ(line.entries, (std::vector<std::string>{""}));
    }
}

// ---- fetching an argument into a fixed-length field

struct ArgumentCase {
    const char* title;
    std::vector<std::string> entries;
    // Zero selects the program path, and count - 1 is the last valid number; below or above that
    // range the argument is missing.
    std::int16_t n;
    std::string field_before;  // its length is the field's declared length
    std::string field_after;
    // The length of the whole argument even when the field cuts it, so a status above the field
    // length tells of a cut. A missing argument gives -1, which keeps it apart from an empty one,
    // whose status is 0.
    std::int16_t status;
};

// Fields start as NULs where the call pads with blanks, so a field left alone for a missing
// argument cannot be mistaken for a blank-filled one.
const std::string nuls12(12, '\0');
const std::string blanks12(12, ' ');

const ArgumentCase argument_cases[] = {
    {"short argument is blank-padded", {"prog", "a.fts"}, 1, nuls12, "a.fts       ", 5},
    {"second argument", {"prog", "in.dat", "out.dat"}, 2, nuls12, "out.dat     ", 7},
    {"argument of exactly the field length", {"prog", "ABCDEFGH.IJK"}, 1, nuls12, "ABCDEFGH.IJK", 12},
    {"long argument is cut, status is its length", {"prog", "ABCDEFGHIJKLMNO"}, 1, nuls12, "ABCDEFGHIJKL", 15},
    {"empty argument gives blanks and status 0", {"prog", ""}, 1, nuls12, blanks12, 0},
    {"old field content is overwritten", {"prog", "ab"}, 1, "XXXXXXXXXXXX", "ab          ", 2},
    {"inner blanks are copied", {"prog", " a b "}, 1, nuls12, " a b        ", 5},
    {"program path, padded", {"p", "x"}, 0, nuls12, "p           ", 1},
    {"program path, cut", {"/usr/local/bin/blkswap", "x"}, 0, nuls12, "/usr/local/b", 22},
    {"empty program path", {""}, 0, nuls12, blanks12, 0},
    {"short field", {"prog", "abcdefgh"}, 1, std::string(3, '\0'), "abc", 8},
    {"long field", {"prog", "abc"}, 1, std::string(20, '\0'), "abc" + std::string(17, ' '), 3},
    {"missing: n equal to count", {"prog", "a"}, 2, nuls12, nuls12, -1},
    {"missing: no arguments at all", {"prog"}, 1, nuls12, nuls12, -1},
    {"missing: n = -1", {"prog", "a"}, -1, nuls12, nuls12, -1},
    {"missing: most negative n", {"prog", "a"}, INT16_MIN, "keep me as i", "keep me as i", -1},
    {"missing: largest n", {"prog", "a"}, INT16_MAX, "keep me as i", "keep me as i", -1},
};

TEST(GetArgument, FillsTheFieldAndReportsTheLength) {
    for (const ArgumentCase& c : argument_cases) {
        SCOPED_TRACE(c.title);
        FakeFileServices fake;
        testing_support::start_library(fake, c.entries);
        // A fresh writable copy whose size serves as the declared length: 3 bytes for the short
        // field, which takes "abc" of "abcdefgh" and still reports 8.
        std::vector<char> field(c.field_before.begin(), c.field_before.end());
        // No case expects 999, so a call that fails to set the status is noticed.
        std::int16_t status = 999;
        run_time::get_argument(c.n, field, status);
        EXPECT_EQ(std::string(field.begin(), field.end()), c.field_after);
        EXPECT_EQ(status, c.status);
        EXPECT_TRUE(fake.requests().empty()) << "get_argument writes nothing to the console";
    }
}

// Follows an empty argument from the raw tail to the field: the pair of quotes must survive the
// split as entry 1, or "b" would be fetched in its place.
TEST(GetArgument, ALonePairOfQuotesOnTheTailGivesABlankField) {
    FakeFileServices fake;
    CommandLine split = run_time::split_command_tail("prog", "\"\" b");
    testing_support::start_library(fake, split.entries);
    std::array<char, 12> field{};
    std::int16_t status = 999;
    run_time::get_argument(1, field, status);
    EXPECT_EQ(std::string(field.begin(), field.end()), blanks12);
    EXPECT_EQ(status, 0);
    run_time::get_argument(2, field, status);
    EXPECT_EQ(std::string(field.begin(), field.end()), "b           ");
    EXPECT_EQ(status, 1);
}

// Fetching takes nothing away from the stored arguments, so a second call with the same number
// fills another field alike.
TEST(GetArgument, TheSameArgumentCanBeFetchedAgain) {
    FakeFileServices fake;
    testing_support::start_library(fake, {"prog", "first", "second"});
    std::array<char, 12> one{};
    std::array<char, 12> two{};
    std::int16_t status = 0;
    run_time::get_argument(1, one, status);
    run_time::get_argument(1, two, status);
    EXPECT_EQ(one, two);
    EXPECT_EQ(std::string(two.begin(), two.end()), "first       ");
}

}  // namespace
