// --help and --version as a program's only argument: the text on standard
// output with LF line ends, status 0, and nothing opened or created in the
// directory the program runs in; a standard output that refuses the text
// gives status 1 and one line on standard error. Every other command line,
// those that only look like a request included, names files as before.
#include <gtest/gtest.h>

#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "console_text.h"
#include "directory_state.h"
#include "error_table.h"
#include "program_fixtures.h"
#include "temporary_directory.h"

namespace {

using run_time::ErrorNumber;
using testing_support::ChildOptions;
using testing_support::ChildRun;
using testing_support::DirectoryState;
using testing_support::Entry;
using testing_support::TemporaryDirectory;

// Splits at LF only: the LF is dropped and a CR would stay in its line. A last line without LF is
// still returned, and empty text gives no lines.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

// The synopsis as the README's Usage section gives it ("blkswap IN OUT").
std::string readme_synopsis(const std::string& program) {
    // The first matching line wins. The four blanks are the indent of a Markdown code block, and
    // the blank after the name keeps a longer word that merely begins with it from matching. "
    // blkswap IN OUT" gives "blkswap IN OUT".
    for (const std::string& line : lines_of(testing_support::read_file(SOURCE_DIRECTORY "/README.md"))) {
        if (line.starts_with("    " + program + " ")) return line.substr(4);
    }
    // Marks the test as failed without leaving it, so the caller goes on with an empty synopsis
    // and the remaining cases still run.
    ADD_FAILURE() << "README.md shows no synopsis of " << program;
    return "";
}

// The one-line description of the installed manual page's NAME section
// ("blkswap \- byte-swap ..."), as a sentence.
std::string manual_summary(const std::string& program) {
    std::vector<std::string> lines = lines_of(testing_support::read_file(MANUAL_DIRECTORY "/" + program + ".1"));
    // The bound is written k + 1 < size because size() is unsigned: size() - 1 would wrap round
    // for an empty page. It also keeps lines[k + 1] within the vector.
    for (std::size_t k = 0; k + 1 < lines.size(); ++k) {
        // In the page this is a backslash, a hyphen and a blank, the roff form of the dash between
        // name and description.
        const std::string prefix = program + " \\- ";
        if (lines[k] == ".SH NAME" && lines[k + 1].starts_with(prefix)) {
            std::string summary = lines[k + 1].substr(prefix.size());
            // toupper is defined only for EOF and values of unsigned char, so a plain char that
            // may be negative is converted first.
            summary[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(summary[0])));
            return summary + ".";
        }
    }
    ADD_FAILURE() << "the manual page of " << program << " has no NAME line";
    return "";
}

// The expected text is put together from the README and the manual page, so a change to either one
// alone, or to the program's own text alone, fails the test.
std::string help_text(const std::string& program) {
    return "Usage: " + readme_synopsis(program) + "\n" + manual_summary(program) + "\nManual: man " + program +
           ", or " + program + ".1 in the release archive\n";
}

// PROJECT_VERSION has to be a string literal, as it is joined to its neighbours at compile time.
std::string version_text(const std::string& program) {
    return program + " (blkswap-rowmask) " PROJECT_VERSION "\n";
}

// The options are taken by value: the caller's copy stays as it was, and settings such as
// standard_output_file are kept, while the working directory and standard input are always
// replaced here.
ChildRun run_in(const TemporaryDirectory& directory, const std::string& program,
                const std::vector<std::string>& arguments, ChildOptions options = {}) {
    options.working_directory = directory.path();
    // A program that asked for a name would read this and create its file.
    options.standard_input = "asked.fts\n";
    return testing_support::run_child(testing_support::program_path(program), arguments, options);
}

// The expected text is held as a function, so the documents are read while a case runs and a
// failure to find a line is reported under that case's trace.
struct RequestCase {
    const char* program;
    const char* argument;
    std::string (*text)(const std::string& program);
};

const RequestCase request_cases[] = {
    {"blkswap", "--help", help_text},
    {"blkswap", "--version", version_text},
    {"rowmask", "--help", help_text},
    {"rowmask", "--version", version_text},
};

TEST(ProgramRequest, TheOnlyArgumentIsAnsweredOnStandardOutputAndNothingIsOpened) {
    for (const RequestCase& c : request_cases) {
        SCOPED_TRACE(std::string(c.program) + " " + c.argument);
        // A new directory for each case, so that nothing left by one run can be taken for the work
        // of the next.
        TemporaryDirectory directory;
        ChildRun run = run_in(directory, c.program, {c.argument});
        EXPECT_EQ(run.standard_output, c.text(c.program));
        EXPECT_EQ(run.standard_error, "");
        EXPECT_EQ(run.exit_status, 0);
        // The expected state is empty, so a single file left in the directory is reported as a
        // difference.
        EXPECT_EQ(testing_support::state_differences({}, testing_support::directory_state(directory.path())), "");
    }
}

TEST(ProgramRequest, AStandardOutputThatRefusesTheTextGivesStatusOneAndOneLine) {
    for (const RequestCase& c : request_cases) {
        SCOPED_TRACE(std::string(c.program) + " " + c.argument);
        TemporaryDirectory directory;
        ChildOptions options;
        // On Linux this device opens normally and fails each write with ENOSPC, so the refusal
        // comes when the text is written; the message expected below ends with the system's
        // wording of that error.
        options.standard_output_file = "/dev/full";
        ChildRun run = run_in(directory, c.program, {c.argument}, options);
        EXPECT_EQ(run.standard_error,
                  std::string(c.program) + ": cannot write to standard output: No space left on device\n");
        EXPECT_EQ(run.exit_status, 1);
        EXPECT_EQ(testing_support::state_differences({}, testing_support::directory_state(directory.path())), "");
    }
}

// Command lines that are not one request: their arguments are file names,
// as on any other run.
struct FileNameCase {
    const char* title;
    const char* program;
    std::vector<std::string> arguments;
    // The files put in the directory before the run.
    DirectoryState before;
    std::string standard_output;
    std::string standard_error;
    int exit_status;
    // The whole directory after the run, untouched input files included, not just what changed.
    DirectoryState after;
};

std::vector<FileNameCase> file_name_cases() {
    using testing_support::blkswap_console;
    using testing_support::blkswap_expected;
    using testing_support::blkswap_input;
    using testing_support::diagnostic;
    using testing_support::field;
    using testing_support::rowmask_console;
    using testing_support::rowmask_image;
    // rowmask writes these two messages before it reads the image, so its failing runs expect them
    // too, where blkswap's failing runs expect no output.
    const std::string rowmask_progress = "application du masque sur l'image\r\nmasque en cours...\r\n";
    // A named file that does not exist is created empty and the first read then meets its end:
    // such a run gives status 1 and leaves the empty file behind.
    const Entry empty = Entry::file("");
    // "--help" as the only argument would be a request, but "./--help" is spelled differently and
    // still reaches the same directory entry, which is why the expected state lists it as
    // "--help".
    return {
        {"-h is a file name", "rowmask", {"-h"}, {}, rowmask_progress,
         diagnostic(ErrorNumber::end_of_file, "READ", "-h"), 1, {{"-h", empty}}},
        {"-h is a file name", "blkswap", {"-h"}, {}, "", diagnostic(ErrorNumber::end_of_file, "READ", "-h"), 1,
         {{"-h", empty}}},
        {"--help with another argument", "blkswap", {"--help", "out.lsb"}, {}, "",
         diagnostic(ErrorNumber::end_of_file, "READ", "--help"), 1, {{"--help", empty}}},
        {"--help after another argument", "blkswap", {"in.fts", "--help"}, {{"in.fts", Entry::file(blkswap_input())}},
         blkswap_console(field("in.fts"), field("--help")), "", 0,
         {{"in.fts", Entry::file(blkswap_input())}, {"--help", Entry::file(blkswap_expected())}}},
        {"--version with another argument", "rowmask", {"--version", "x"}, {}, rowmask_progress,
         diagnostic(ErrorNumber::end_of_file, "READ", "--version"), 1, {{"--version", empty}}},
        {"another spelling", "rowmask", {"--HELP"}, {}, rowmask_progress,
         diagnostic(ErrorNumber::end_of_file, "READ", "--HELP"), 1, {{"--HELP", empty}}},
        {"a file named --help reached as ./--help", "rowmask", {"./--help"},
         {{"--help", Entry::file(rowmask_image(false))}}, rowmask_console, "", 0,
         {{"--help", Entry::file(rowmask_image(true))}}},
        {"a file named --version reached as ./--version", "blkswap", {"./--version", "out.lsb"},
         {{"--version", Entry::file(blkswap_input())}}, blkswap_console(field("./--version"), field("out.lsb")), "", 0,
         {{"--version", Entry::file(blkswap_input())}, {"out.lsb", Entry::file(blkswap_expected())}}},
    };
}

TEST(ProgramRequest, EveryOtherCommandLineNamesFiles) {
    for (const FileNameCase& c : file_name_cases()) {
        // The program is part of the trace because two cases share the title "-h is a file name".
        SCOPED_TRACE(std::string(c.title) + ": " + c.program);
        TemporaryDirectory directory;
        for (const auto& [name, entry] : c.before) testing_support::write_file(directory.file(name), entry.content);
        ChildRun run = run_in(directory, c.program, c.arguments);
        EXPECT_EQ(run.standard_output, c.standard_output);
        EXPECT_EQ(run.standard_error, c.standard_error);
        EXPECT_EQ(run.exit_status, c.exit_status);
        EXPECT_EQ(testing_support::state_differences(c.after, testing_support::directory_state(directory.path())), "");
    }
}

}  // namespace
