// blkswap.exe and rowmask.exe run as Windows child processes under Wine,
// with raw command lines as a Windows shell hands them over: what they
// write, their exit status and the files they leave.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "console_text.h"
#include "error_table.h"
#include "program_fixtures.h"
#include "windows_child_process.h"
#include "windows_files.h"

namespace {

using run_time::ErrorNumber;
using testing_support::diagnostic;
using testing_support::field;
using testing_support::prompt;
using testing_support::WindowsDirectory;
using testing_support::WindowsRun;

// Starts the built programs with raw command lines and compares standard output, standard error,
// exit status and the files left behind with exact expected bytes. Each run has a new directory,
// which is also the child's working directory, so plain names on the command line mean files in
// it. The tests put the input files there, go through run() and then look at the result and the
// directory. Most cases are rows of tables whose expected texts are assembled from the shared
// fixtures; the last two tests stand alone.
const std::string crlf = "\r\n";
// The transformation line shows these bytes in place of each name when the names come from the
// prompt. They are made by count because a literal would end at its first zero.
const std::string unfilled(12, '\0');

// The program is started by its path, so the first word of the command line is only text and may
// name something that does not exist. An input of nullopt gives the child the NUL device, while an
// empty string gives it an input that ends at once.
WindowsRun run(const std::string& program, const std::string& command_line, const WindowsDirectory& directory,
               std::optional<std::string> input = std::nullopt) {
    return testing_support::run_windows_child(testing_support::windows_program_path(program), command_line,
                                              {directory.path(), std::move(input)});
}

// ---- the raw command line

struct CommandLineCase {
    const char* title;
    // Passed on unchanged, with the program name at its start, so a row must hold the quotes and
    // blanks exactly as typed.
    std::string command_line;
    std::string input;   // the name the input file has in the directory
    std::string output;  // the name the output file gets
    // The name as the program shows it once quotes are resolved. It may differ from the file's
    // name above: sub\\out.fts with two backslashes is shown with both, but opens sub\out.fts.
    std::string input_argument;
    std::string output_argument;
};

// Must stay above the table, whose rows use it: objects in one file are initialised from top to
// bottom.
const std::string e_acute = "\xC3\xA9";  // é in UTF-8

// Quotes only switch blanks between separating and belonging to a name, so i"n.f"ts o" "x gives
// in.fts and "o x". In "sub\\"in.fts the two backslashes become one and the quote closes, which
// gives sub\in.fts. The program name follows another rule: in blk"swap the quote opens nothing,
// otherwise the blank after it would be swallowed and the names would shift.
const CommandLineCase command_line_cases[] = {
    {"plain names", "blkswap in.fts out.fts", "in.fts", "out.fts", "in.fts", "out.fts"},
    {"tabs and runs of blanks", "blkswap \t in.fts  \t out.fts \t", "in.fts", "out.fts", "in.fts", "out.fts"},
    {"a quoted name with a blank", "blkswap \"my in.fts\" out.fts", "my in.fts", "out.fts", "my in.fts", "out.fts"},
    {"quoted and unquoted pieces joined", "blkswap i\"n.f\"ts o\" \"x", "in.fts", "o x", "in.fts", "o x"},
    {"backslashes that precede no quote pass through", "blkswap sub\\in.fts sub\\\\out.fts", "sub\\in.fts",
     "sub\\out.fts", "sub\\in.fts", "sub\\\\out.fts"},
    {"two backslashes before a quote give one, and the quote closes", "blkswap \"sub\\\\\"in.fts out.fts",
     "sub\\in.fts", "out.fts", "sub\\in.fts", "out.fts"},
    {"quoted plain names", "blkswap \"in.fts\" \"out.fts\"", "in.fts", "out.fts", "in.fts", "out.fts"},
    {"the program name in quotes with a blank in it", "\"C:\\no such dir\\blkswap.exe\" in.fts out.fts", "in.fts",
     "out.fts", "in.fts", "out.fts"},
    {"an unquoted program name ends at the first blank, quote or not", "blk\"swap in.fts out.fts", "in.fts",
     "out.fts", "in.fts", "out.fts"},
    {"a name that is not ASCII", "blkswap " + e_acute + "t" + e_acute + ".fts out.fts", e_acute + "t" + e_acute + ".fts",
     "out.fts", e_acute + "t" + e_acute + ".fts", "out.fts"},
};

TEST(WindowsCommandLine, TheTailAfterTheProgramNameIsSplitIntoTheNamesOpened) {
    for (const CommandLineCase& c : command_line_cases) {
        SCOPED_TRACE(c.title);
        // Made anew for each row, so an output file left by an earlier row cannot satisfy the
        // check below.
        WindowsDirectory directory;
        ::CreateDirectoryW(testing_support::wide(directory.file("sub")).c_str(), nullptr);
        // Some rows place the input in sub, so that directory has to be created first.
        testing_support::write_file(directory.file(c.input), testing_support::blkswap_input());
        WindowsRun result = run("blkswap", c.command_line, directory);
        EXPECT_EQ(result.exit_status, 0u);
        EXPECT_EQ(result.standard_output,
                  testing_support::blkswap_console(field(c.input_argument), field(c.output_argument)));
        EXPECT_EQ(result.standard_error, "");
        // ASSERT ends the whole test, not just this row, so a missing output file is reported
        // before anything tries to read it.
        ASSERT_TRUE(testing_support::file_exists(directory.file(c.output)));
        EXPECT_EQ(testing_support::read_file(directory.file(c.output)), testing_support::blkswap_expected());
    }
}

// ---- runs of both programs

struct ProgramCase {
    const char* title;
    const char* program;
    std::string command_line;
    std::vector<std::pair<std::string, std::string>> files_before;
    // The value nullopt is for runs that should not need an answer; "" is for a prompt that meets
    // the end of the input.
    std::optional<std::string> input;
    std::string standard_output;
    std::string standard_error;
    unsigned long exit_status;
    // Only files listed here are checked afterwards. Rows for refused runs list the input again
    // with its old bytes, to show that it was left unchanged.
    std::vector<std::pair<std::string, std::string>> files_after;
};

const std::string in_field = field("in.fts");
// A valid file cut off right after its header block: it serves as an image without rows, and its
// first 100 bytes as an input that ends inside the header.
const std::string header = testing_support::blkswap_input().substr(0, testing_support::header_block_size);

// The header phase writes record 1 back to the file itself; the conversion
// phase then finds it bound to unit 1 under the second name.
ProgramCase bound_twice(const std::string& second_name, const std::string& spelled = "") {
    // A name with a blank needs quotes on the command line but is shown without them. For "in.fts
    // ." the quoted form is given as spelled and the bare one as second_name; when spelled is
    // empty, second_name serves for both.
    return {"the file bound twice", "blkswap", "blkswap in.fts " + (spelled.empty() ? second_name : spelled),
            {{"in.fts", testing_support::blkswap_input()}}, std::nullopt,
            "transformation " + in_field + "-> " + field(second_name) + " en cours...\r\n",
            diagnostic(ErrorNumber::bound_to_another_unit, "OPEN", second_name), 1,
            {{"in.fts", testing_support::blkswap_input()}}};
}

// The header phase reads record 1 of the input and then meets the device as
// its output, before any message.
ProgramCase device_output(const std::string& output, const std::string& shown) {
    // The two parameters differ because the diagnostic names just the device: sub\nul: is typed
    // and nul is shown. Standard output stays empty, and the input must keep its bytes.
    return {"the output names a device", "blkswap", "blkswap in.fts " + output,
            {{"in.fts", testing_support::blkswap_input()}}, std::nullopt, "",
            diagnostic(ErrorNumber::names_a_device, "OPEN", shown), 1, {{"in.fts", testing_support::blkswap_input()}}};
}

std::vector<ProgramCase> program_cases() {
    using testing_support::blkswap_console;
    using testing_support::blkswap_expected;
    using testing_support::blkswap_input;
    using testing_support::rowmask_console;
    using testing_support::rowmask_image;
    // rowmask writes both its progress lines before it opens its file.
    const std::string progress = "application du masque sur l'image\r\nmasque en cours...";
    // The order of the expected text fixes the order of the phases. Without arguments blkswap asks
    // for both names before the transformation line and again after it, hence four lines of input.
    // A rowmask run that stops at its file has already written its progress text, whose last line
    // is ended on standard output before the diagnostic goes to standard error.
    return {
        {"rowmask updates its file in place", "rowmask", "rowmask img.fts", {{"img.fts", rowmask_image(false)}},
         std::nullopt, rowmask_console, "", 0, {{"img.fts", rowmask_image(true)}}},
        {"a name in other letter case opens the same file", "rowmask", "rowmask IMG.FTS",
         {{"img.fts", rowmask_image(false)}}, std::nullopt, rowmask_console, "", 0,
         {{"img.fts", rowmask_image(true)}}},
        {"the names come from the prompt", "blkswap", "blkswap", {{"in.fts", blkswap_input()}},
         "in.fts\r\nout.fts\r\nin.fts\r\nout.fts\r\n",
         prompt("1") + prompt("2") + "transformation " + unfilled + "-> " + unfilled + " en cours...\r\n" +
             prompt("1") + crlf + prompt("2") + crlf + "OK Transformation terminee\r\n",
         "", 0, {{"in.fts", blkswap_input()}, {"out.fts", blkswap_expected()}}},
        {"a name from the prompt that is not ASCII", "rowmask", "rowmask", {{"\xC3\xA9t\xC3\xA9.fts", rowmask_image(false)}},
         "\xC3\xA9t\xC3\xA9.fts\r\n", progress + crlf + prompt("1") + crlf + "OK!\r\n", "", 0,
         {{"\xC3\xA9t\xC3\xA9.fts", rowmask_image(true)}}},
        {"the prompt's input ends", "rowmask", "rowmask", {}, "", progress + crlf + prompt("1") + crlf,
         diagnostic(ErrorNumber::end_of_file, "OPEN", ""), 1, {}},
        {"a missing directory", "rowmask", "rowmask nd\\img.fts", {}, std::nullopt, progress + crlf,
         diagnostic(ErrorNumber::file_not_found, "OPEN", "nd\\img.fts"), 1, {}},
        {"a directory named as the file", "rowmask", "rowmask sub", {}, std::nullopt, progress + crlf,
         diagnostic(ErrorNumber::access_denied, "OPEN", "sub"), 1, {}},
        {"a device name", "blkswap", "blkswap CON out.fts", {}, std::nullopt, "",
         diagnostic(ErrorNumber::names_a_device, "OPEN", "CON"), 1, {}},
        {"a device name in a directory", "rowmask", "rowmask sub\\Nul.fts", {}, std::nullopt, progress + crlf,
         diagnostic(ErrorNumber::names_a_device, "OPEN", "Nul"), 1, {}},
        // Spellings the system takes for the device: a colon, blanks, or an
        // extension from the first period on. The output is refused before
        // anything is opened under its name.
        device_output("COM1:", "COM1"),
        device_output("sub\\nul:", "nul"),
        device_output("NUL.a.b", "NUL"),
        device_output("\"Nul :\"", "Nul"),
        {"a device name followed by blanks and an extension", "rowmask", "rowmask \"nul .x\"", {}, std::nullopt,
         progress + crlf, diagnostic(ErrorNumber::names_a_device, "OPEN", "nul"), 1, {}},
        {"a device name followed by a colon", "rowmask", "rowmask C:nul:", {}, std::nullopt, progress + crlf,
         diagnostic(ErrorNumber::names_a_device, "OPEN", "nul"), 1, {}},
        bound_twice("IN.FTS"),
        bound_twice("C:IN.FTS"),
        bound_twice(".\\In.Fts"),
        bound_twice("x/..\\in.fts"),
        // Spellings that the name test takes for other files and that the
        // system opens as this one: the file's identity decides.
        bound_twice("in.fts."),
        bound_twice("in.fts .", "\"in.fts .\""),
        bound_twice("in.fts. .", "\"in.fts. .\""),
        {"a short input", "blkswap", "blkswap in.fts out.fts", {{"in.fts", header.substr(0, 100)}}, std::nullopt, "",
         diagnostic(ErrorNumber::end_of_file, "READ", "in.fts"), 1, {{"in.fts", header.substr(0, 100)}}},
        {"a short image", "rowmask", "rowmask img.fts", {{"img.fts", header}}, std::nullopt,
         progress + crlf, diagnostic(ErrorNumber::end_of_file, "READ", "img.fts"), 1, {{"img.fts", header}}},
    };
}

TEST(WindowsPrograms, RunAsAWindowsUserMeetsThem) {
    // The vector returned here lives until the loop ends, so the reference to each row stays
    // valid.
    for (const ProgramCase& c : program_cases()) {
        SCOPED_TRACE(std::string(c.title) + ": " + c.command_line);
        WindowsDirectory directory;
        ::CreateDirectoryW(testing_support::wide(directory.file("sub")).c_str(), nullptr);
        // The directory sub exists by now in each row. The run "rowmask sub" relies on it: without
        // it the name would be missing and the cause would not be access denied.
        for (const auto& [name, bytes] : c.files_before) testing_support::write_file(directory.file(name), bytes);
        WindowsRun result = run(c.program, c.command_line, directory, c.input);
        EXPECT_EQ(result.standard_output, c.standard_output);
        EXPECT_EQ(result.standard_error, c.standard_error);
        EXPECT_EQ(result.exit_status, c.exit_status);
        for (const auto& [name, bytes] : c.files_after) {
            // The name is added to the message because the trace gives only the row, and a row may
            // list several files.
            ASSERT_TRUE(testing_support::file_exists(directory.file(name))) << name;
            EXPECT_EQ(testing_support::read_file(directory.file(name)), bytes) << name;
        }
    }
}

// ---- --help, --version and /?

// The names in a directory, to see that a run created nothing.
std::vector<std::string> names_in(const WindowsDirectory& directory) {
    std::vector<std::string> names;
    // The iterator leaves out "." and "..", so an untouched directory gives an empty list. It does
    // not enter subdirectories and promises no order, so a comparison with several names would
    // need sorting first.
    for (const auto& entry : std::filesystem::directory_iterator(testing_support::utf8_path(directory.path()))) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

struct RequestCase {
    const char* program;
    // Placed on the command line as it stands, quotes included: "/?" in quotes must be taken for
    // the same request as without them.
    const char* argument;
    std::string standard_output;
};

// The text has the system's line ends, CR LF, as the console lines have.
const RequestCase request_cases[] = {
    {"blkswap", "--help",
     "Usage: blkswap IN OUT\r\nByte-swap the 16-bit words of an image file after its header block.\r\n"
     "Manual: blkswap.txt beside blkswap.exe\r\n"},
    {"blkswap", "/?",
     "Usage: blkswap IN OUT\r\nByte-swap the 16-bit words of an image file after its header block.\r\n"
     "Manual: blkswap.txt beside blkswap.exe\r\n"},
    {"rowmask", "--help",
     "Usage: rowmask FILE\r\nTurn the rows of a 384 x 256 image into their running sums, in place.\r\n"
     "Manual: rowmask.txt beside rowmask.exe\r\n"},
    {"rowmask", "\"/?\"",
     "Usage: rowmask FILE\r\nTurn the rows of a 384 x 256 image into their running sums, in place.\r\n"
     "Manual: rowmask.txt beside rowmask.exe\r\n"},
    {"blkswap", "--version", "blkswap (blkswap-rowmask) " PROJECT_VERSION "\r\n"},
    {"rowmask", "--version", "rowmask (blkswap-rowmask) " PROJECT_VERSION "\r\n"},
};

TEST(WindowsPrograms, TheOnlyArgumentAsksForTheHelpOrTheVersionAndNothingIsOpened) {
    for (const RequestCase& c : request_cases) {
        SCOPED_TRACE(std::string(c.program) + " " + c.argument);
        WindowsDirectory directory;
        // An answer is waiting on standard input, so a program that went on to its prompt would
        // write that prompt and try to open asked.fts, and the comparison of the output would
        // fail.
        WindowsRun result = run(c.program, std::string(c.program) + " " + c.argument, directory, "asked.fts\r\n");
        EXPECT_EQ(result.standard_output, c.standard_output);
        EXPECT_EQ(result.standard_error, "");
        EXPECT_EQ(result.exit_status, 0u);
        EXPECT_EQ(names_in(directory), std::vector<std::string>{});
    }
}

// With a second argument, /? is a name again; the system refuses it.
TEST(WindowsPrograms, SlashQuestionWithAnotherArgumentIsAFileName) {
    WindowsDirectory directory;
    WindowsRun result = run("blkswap", "blkswap /? out.fts", directory);
    // Nothing is written because blkswap opens its input before its first message. It stops there,
    // so out.fts is not created either, as the last check shows.
    EXPECT_EQ(result.standard_output, "");
    EXPECT_EQ(result.standard_error, diagnostic(ErrorNumber::file_not_found, "OPEN", "/?"));
    EXPECT_EQ(result.exit_status, 1u);
    EXPECT_EQ(names_in(directory), std::vector<std::string>{});
}

// The short 8.3 name the system gives a long name reaches the same file.
TEST(WindowsPrograms, TheShortNameOfTheInputIsTheSameFile) {
    WindowsDirectory directory;
    // The blanks keep this from being a valid 8.3 name, so a file system that makes short names
    // has to make one up for it.
    const std::string long_name = "a b c.fts";
    testing_support::write_file(directory.file(long_name), testing_support::blkswap_input());
    wchar_t buffer[MAX_PATH];
    DWORD length = ::GetShortPathNameW(testing_support::wide(directory.file(long_name)).c_str(), buffer, MAX_PATH);
    ASSERT_GT(length, 0u);
    // On success the returned length does not count the closing null, so exactly the path is
    // copied; a length of 0 means that the call failed.
    std::wstring short_path(buffer, length);
    // Keeps what follows the last separator, so a path ending in \ABC~1.FTS would give ABC~1.FTS.
    // Each wide character is narrowed to one char, which is enough for an ASCII name.
    std::string short_name(short_path.begin() + static_cast<std::ptrdiff_t>(short_path.find_last_of(L"\\/") + 1),
                           short_path.end());
    // Without a short name the call gives the long one back. It would then stand unquoted on the
    // command line below and fall apart at its blanks, so there is nothing to test.
    if (short_name == long_name) GTEST_SKIP() << "the file system gives no short names";
    WindowsRun result = run("blkswap", "blkswap \"" + long_name + "\" " + short_name, directory);
    EXPECT_EQ(result.standard_output,
              "transformation " + field(long_name) + "-> " + field(short_name) + " en cours...\r\n");
    // The two names differ in more than letter case, so comparing them as text would not find the
    // match; the refusal shows that the file itself was recognised.
    EXPECT_EQ(result.standard_error, diagnostic(ErrorNumber::bound_to_another_unit, "OPEN", short_name));
    EXPECT_EQ(result.exit_status, 1u);
    EXPECT_EQ(testing_support::read_file(directory.file(long_name)), testing_support::blkswap_input());
}

}  // namespace
