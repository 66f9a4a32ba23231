/*
 * Checks how a file name is taken from a fixed-length field, recognised as a device, made absolute
 * and compared with another name. Each of the larger tests walks a constant table of inputs and
 * expected results, and the small helpers are checked by direct calls. The cases share no changing
 * state, and current directories are passed in as plain values, so neither the order of the tests
 * nor the directory they run in matters.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "file_name.h"

namespace {

// ---- the name held in a fixed-length field

struct FieldCase {
    const char* title;
    // A std::string rather than a C string, because some fields hold zero characters; those rows
    // give the length explicitly, as a bare literal would end at the first zero.
    std::string field;
    std::string name;
};

// The rows fix the order of the steps: cut to 81 characters, stop at the first zero, then trim.
// Two blanks and 90 letters keep 81 characters, of which 79 are letters; trimming first would
// leave 81.
const FieldCase field_cases[] = {
    {"blank-padded name", "a.fts       ", "a.fts"},
    {"blanks at both ends", "  IN.DAT    ", "IN.DAT"},
    {"letter case kept", "in.dat      ", "in.dat"},
    {"inner blanks kept", " my file.dat", "my file.dat"},
    {"twelve blanks", std::string(12, ' '), ""},
    {"twelve zero characters", std::string(12, '\0'), ""},
    {"stops at the first zero character", std::string("ab\0cd.dat   ", 12), "ab"},
    {"blanks before a zero character", std::string("  ab  \0xyz  ", 12), "ab"},
    {"zero character first", std::string("\0abc", 4), ""},
    {"only blanks, not tabs, are removed", "\tname.dat\t  ", "\tname.dat\t"},
    {"empty field", "", ""},
    {"81 characters are kept", std::string(81, 'n'), std::string(81, 'n')},
    {"at most 81 characters", std::string(100, 'n'), std::string(81, 'n')},
    {"cut to 81 before trimming", "  " + std::string(90, 'x'), std::string(79, 'x')},
    {"a blank at 82 does not count", std::string(80, 'a') + "b c", std::string(80, 'a') + "b"},
};

TEST(NameFromField, TakesTheTrimmedTextUpToTheFirstZero) {
    for (const FieldCase& c : field_cases) {
        SCOPED_TRACE(c.title);
        // The span is built from pointer and size, so characters behind a zero still reach the
        // function and an empty field becomes a span of length 0.
        EXPECT_EQ(run_time::name_from_field(std::span<const char>(c.field.data(), c.field.size())), c.name);
    }
}

TEST(TrimBlanks, RemovesBlanksOnlyAtTheEnds) {
    EXPECT_EQ(run_time::trim_blanks("  a b  "), "a b");
    EXPECT_EQ(run_time::trim_blanks("     "), "");
    EXPECT_EQ(run_time::trim_blanks(""), "");
    EXPECT_EQ(run_time::trim_blanks("x"), "x");
    // A carriage return and a line feed are not blanks here, so they stay and also end the
    // trimming on their side.
    EXPECT_EQ(run_time::trim_blanks(" \r\n "), "\r\n");
}

// ---- device names

struct DeviceCase {
    const char* name;
    // The stem in the letter case of the name, or nullopt for an ordinary file name.
    std::optional<std::string> device;
};

// The stem ends at the last period. "user" gives CON in either letter case only when it is the
// whole name; "user.dat" gives its own stem. A name with a directory part is never a device in
// these rows, even where the text before the last period is reserved, as in "con.d/file".
const DeviceCase device_cases[] = {
    {"CON", "CON"},
    {"nul", "nul"},
    {"Lpt1.dat", "Lpt1"},
    {"user", "CON"},
    {"USER", "CON"},
    {"user.dat", "user"},
    {"PRN", "PRN"},
    {"com1.txt", "com1"},
    {"LPT2", "LPT2"},
    {"lpt3.x", "lpt3"},
    {"Lpt4", "Lpt4"},
    {"aux", "aux"},
    {"ERR.log", "ERR"},
    {"line", "line"},
    {"con.", "con"},
    {"con.x.y", std::nullopt},       // the stem is "con.x"
    {"nul.tar.gz", std::nullopt},
    {"CONFIG", std::nullopt},
    {"CONFIG.SYS", std::nullopt},
    {"CO", std::nullopt},
    {"COM2", std::nullopt},
    {"LPT5", std::nullopt},
    {"LPT", std::nullopt},
    {"USERS", std::nullopt},
    {".con", std::nullopt},
    {"a.con", std::nullopt},
    {"x.nul", std::nullopt},
    {"dir/CON", std::nullopt},
    {"./nul", std::nullopt},
    {"/dev/lpt1.dat", std::nullopt},
    {"data/user", std::nullopt},
    {"con.d/file", std::nullopt},    // the last period stands in a directory part
    {"Lpt1.old/x.dat", std::nullopt},
    {"in.dat", std::nullopt},
};

TEST(DeviceName, RecognisesReservedStemsOfThreeOrFourCharacters) {
    for (const DeviceCase& c : device_cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run_time::device_stem(c.name), c.device);
    }
}

// ---- absolute names

struct AbsoluteCase {
    const char* name;
    const char* current_directory;
    const char* absolute;
};

// A ".." at the root stays there, so "../../../a" in /work gives "/a". Repeated and trailing
// slashes vanish, and letter case is kept.
const AbsoluteCase absolute_cases[] = {
    {"a.dat", "/work", "/work/a.dat"},
    {"./a.dat", "/work", "/work/a.dat"},
    {"sub/../a.dat", "/work", "/work/a.dat"},
    {"../a.dat", "/work/sub", "/work/a.dat"},
    {"A.Dat", "/Work", "/Work/A.Dat"},
    {"/x/./y/../z", "/work", "/x/z"},
    {"//x///y", "/work", "/x/y"},
    {"x//y", "/work//", "/work/x/y"},
    {"../../../a", "/work", "/a"},
    {"/../a", "/work", "/a"},
    {"..", "/", "/"},
    {"/", "/work", "/"},
    {".", "/work/sub", "/work/sub"},
    {"sub/", "/work", "/work/sub"},
};

TEST(AbsoluteName, PutsTheCurrentDirectoryInFrontAndResolvesDots) {
    for (const AbsoluteCase& c : absolute_cases) {
        SCOPED_TRACE(std::string(c.name) + " in " + c.current_directory);
        EXPECT_EQ(run_time::absolute_name(c.name, c.current_directory), c.absolute);
    }
}

// ---- the same-file test

struct SameFileCase {
    const char* left;
    const char* right;
    std::optional<std::string> current_directory;
    bool same;
};

const std::optional<std::string> work = std::string("/work");
// No current directory at all, which leaves a relative name without an absolute form.
const std::optional<std::string> unknown = std::nullopt;

const SameFileCase same_file_cases[] = {
    {"a.dat", "a.dat", work, true},
    {"a.dat", "A.DAT", work, true},
    {"a.dat", "/work/a.dat", work, true},
    {"a.dat", "/WORK/A.dat", work, true},
    {"a.dat", "./a.dat", work, true},
    {"a.dat", "sub/../a.dat", work, true},
    {"a.dat", "../work/a.dat", work, true},
    {"sub//a.dat", "sub/a.dat", work, true},
    {"/../a.dat", "/a.dat", work, true},
    {"../../../a.dat", "/a.dat", work, true},
    {"a.dat", "b.dat", work, false},
    {"a.dat", "a.dat.bak", work, false},
    {"a.dat", "/other/a.dat", work, false},
    {"a.dat", "sub/a.dat", work, false},
    {"../a.dat", "a.dat", work, false},
    // The final components are compared first, before the absolute forms.
    {"sub/x/..", "sub", work, false},
    {"sub/.", "sub", work, false},
    // Only "/" separates directories.
    {"sub\\a.dat", "a.dat", work, false},
    {"sub\\a.dat", "SUB\\A.DAT", work, true},
    // Without a current directory only absolute names are made absolute;
    // a name that cannot be is compared as written.
    {"a.dat", "A.DAT", unknown, true},
    {"a.dat", "./a.dat", unknown, false},
    {"/work/a.dat", "/work/./a.dat", unknown, true},
    {"/work/a.dat", "/work/sub/../A.DAT", unknown, true},
    {"/work/a.dat", "/WORK/A.DAT", unknown, true},
    {"a.dat", "/work/a.dat", unknown, false},
    {"/work/a.dat", "/other/a.dat", unknown, false},
    {"a.dat", "b.dat", unknown, false},
};

TEST(SameFile, ComparesFinalComponentsThenAbsoluteForms) {
    for (const SameFileCase& c : same_file_cases) {
        // The directory is dereferenced only when there is one; the inner parentheses are needed
        // because + binds tighter than the conditional.
        SCOPED_TRACE(std::string(c.left) + " / " + c.right + (c.current_directory ? " in " + *c.current_directory : " (no current directory)"));
        EXPECT_EQ(run_time::same_file(c.left, c.right, c.current_directory), c.same);
        // Swapping the arguments lets each row cover both orders, so no mirrored rows are needed.
        EXPECT_EQ(run_time::same_file(c.right, c.left, c.current_directory), c.same) << "the test is symmetric";
    }
}

TEST(FinalComponent, IsThePartAfterTheLastSlash) {
    EXPECT_EQ(run_time::final_component("a/b/c.dat"), "c.dat");
    EXPECT_EQ(run_time::final_component("c.dat"), "c.dat");
    EXPECT_EQ(run_time::final_component("/c"), "c");
    // Nothing follows the slash, so the component is empty, not "dir".
    EXPECT_EQ(run_time::final_component("dir/"), "");
    EXPECT_EQ(run_time::final_component("d\\c.dat"), "d\\c.dat");
}

// Each of the last three pairs differs only in the bit 0x20, which also separates "A" from "a".
// Folding by that bit without a check for letters would make them equal.
TEST(EqualIgnoringCase, FoldsAsciiLettersOnly) {
    EXPECT_TRUE(run_time::equal_ignoring_case("Lpt1.DAT", "lPT1.dat"));
    EXPECT_FALSE(run_time::equal_ignoring_case("a", "ab"));
    EXPECT_FALSE(run_time::equal_ignoring_case("@", "`"));  // 0x40 and 0x60 are not letters
    EXPECT_FALSE(run_time::equal_ignoring_case("[", "{"));
    EXPECT_FALSE(run_time::equal_ignoring_case("\xC9", "\xE9"));
}

}  // namespace
