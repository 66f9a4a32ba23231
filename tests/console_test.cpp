/*
 * Checks the console and end-of-program parts of the run-time library against a fake file layer
 * that records write and close requests and can be told to refuse some of them. The tests follow
 * one order: build a FakeFileServices, start the library on it, install a refusal rule if one is
 * needed, act, then compare the recorded requests or the stored bytes. Code that may end the
 * program runs inside run_until_end, which gives back the exit status, or -1 when the code returns
 * with the run still going. Much of what is checked turns on one piece of library state: a console
 * line's CR LF is held back until the next line or the end of the program.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console_output.h"
#include "console_text.h"
#include "console_input.h"
#include "diagnostics.h"
#include "error_table.h"
#include "program_end.h"
#include "library.h"
#include "record_file.h"
#include "runtime_harness.h"
#include "statement_helpers.h"

namespace {

using run_time::ErrorNumber;
using run_time::FileError;
using run_time::StatementKind;
using testing_support::FakeFileServices;
using testing_support::Request;
using testing_support::RequestKind;
using testing_support::diagnostic;
using testing_support::run_until_end;
using testing_support::start_library;

using Message = std::vector<std::string>;

// Adapts owned strings to the views that write_message takes. The views point into items, so items
// must stay alive and unchanged until the call returns.
void write(const Message& items) {
    std::vector<std::string_view> views(items.begin(), items.end());
    run_time::write_message(views);
}

// The data of every write request made on one handle, in order.
std::vector<std::string> writes_on(const FakeFileServices& fake, run_time::Handle handle) {
    // Holds attempts, not stored bytes: a refused write is recorded too, and a write of no bytes
    // appears as an empty string. Tests that care about what reached the device compare
    // standard_output() instead.
    std::vector<std::string> data;
    for (const Request& request : fake.requests_of(RequestKind::write)) {
        if (request.handle == handle) data.push_back(request.data);
    }
    return data;
}

std::string repeat(char byte, std::size_t count) {
    return std::string(count, byte);
}

// Refuses every text write to standard output (not the CR LF line ends).
testing_support::RefusalRule refuse_console_text(FileError cause) {
    // The rule captures cause by value because it is called long after this function has returned.
    // An empty optional lets the request through, whereas an optional holding FileError::none
    // still intercepts it and makes it store nothing. An empty line's write also counts as text
    // here, since its data differs from CR LF.
    return [cause](const Request& request) -> std::optional<FileError> {
        if (request.kind == RequestKind::write && request.handle == run_time::standard_output && request.data != "\r\n") {
            return cause;
        }
        return std::nullopt;
    };
}

testing_support::RefusalRule refuse_line_ends(FileError cause) {
    // The counterpart of refuse_console_text: line text goes through and only a write of exactly
    // CR LF is intercepted.
    return [cause](const Request& request) -> std::optional<FileError> {
        if (request.kind == RequestKind::write && request.handle == run_time::standard_output && request.data == "\r\n") {
            return cause;
        }
        return std::nullopt;
    };
}

// ---- message layout

struct LayoutCase {
    // Shown through SCOPED_TRACE, so a failing check inside the loop names its row.
    const char* title;
    std::vector<Message> messages;
    // Each line's text is one write; each line end waits for the next line.
    std::vector<std::string> writes;
};

// Must be defined before layout_cases, which copies it while being initialised; objects at
// namespace scope in one file are initialised in the order they are defined.
const std::string blkswap_line = "transformation a.fts       -> b.fts        en cours...";

// A line is closed as soon as its 79th byte is placed, not when an 80th arrives, so a message that
// ends exactly there leaves an empty line behind. For example, 2 + 200 bytes split as 2 + 77, then
// 79, then 44, while 158 bytes give 79, 79 and 0. An empty string among the expected writes stands
// for a real request of 0 bytes. The last line's CR LF is missing from each row because nothing
// follows to release it.
const LayoutCase layout_cases[] = {
    {"first message has no leading line end", {{"hello"}}, {"hello"}},
    {"later messages begin with CR LF", {{"one"}, {"two"}, {"three"}}, {"one", "\r\n", "two", "\r\n", "three"}},
    {"blkswap messages",
     {{"transformation ", "a.fts       ", "-> ", "b.fts       ", " en cours..."}, {"OK Transformation terminee"}},
     {blkswap_line, "\r\n", "OK Transformation terminee"}},
    {"78 bytes fit on one line", {{repeat('x', 78)}}, {repeat('x', 78)}},
    {"exactly 79 bytes: the line and an empty line", {{repeat('x', 79)}}, {repeat('x', 79), "\r\n", ""}},
    {"100 bytes: 79 and 21", {{repeat('x', 100)}}, {repeat('x', 79), "\r\n", repeat('x', 21)}},
    {"158 bytes: 79, 79 and an empty line",
     {{repeat('x', 158)}},
     {repeat('x', 79), "\r\n", repeat('x', 79), "\r\n", ""}},
    {"an item split across lines", {{repeat('a', 50), repeat('b', 50)}}, {repeat('a', 50) + repeat('b', 29), "\r\n", repeat('b', 21)}},
    {"items that end exactly at column 79", {{repeat('a', 78), "b"}}, {repeat('a', 78) + "b", "\r\n", ""}},
    {"a long item after a short one",
     {{"ab", repeat('x', 200)}},
     {"ab" + repeat('x', 77), "\r\n", repeat('x', 79), "\r\n", repeat('x', 44)}},
    {"items of length 0 change nothing", {{"", "ab", "", "cd", ""}}, {"abcd"}},
    {"only empty items give an empty line", {{"", ""}}, {""}},
    {"no items give an empty line", {{}}, {""}},
    {"an empty line is a line like any other", {{}, {"x"}, {}}, {"", "\r\n", "x", "\r\n", ""}},
    {"each message starts at column 1", {{repeat('x', 70)}, {repeat('y', 20)}}, {repeat('x', 70), "\r\n", repeat('y', 20)}},
    {"NUL bytes and trailing blanks pass unchanged",
     {{std::string("a\0b", 3), "  ", std::string(1, '\0')}, {std::string(12, '\0')}},
     {std::string("a\0b  \0", 6), "\r\n", std::string(12, '\0')}},
    {"a name field of 12 NUL bytes in a message",
     {{"in ", std::string(12, '\0'), " out"}},
     {"in " + std::string(12, '\0') + " out"}},
};

TEST(WriteMessage, LaysTheItemsOutInLinesOfAtMost79Bytes) {
    for (const LayoutCase& c : layout_cases) {
        SCOPED_TRACE(c.title);
        // A new fake and a new start for each row, so that no line end left pending by the row
        // before shows up as a leading CR LF.
        FakeFileServices fake;
        start_library(fake);
        for (const Message& message : c.messages) write(message);
        EXPECT_EQ(writes_on(fake, run_time::standard_output), c.writes);
        EXPECT_TRUE(fake.standard_error().empty());
        // Holds for the rows that end in an empty line too: a line without bytes still owes its
        // line end.
        EXPECT_TRUE(testing_support::library_state().console_output.line_end_pending);
    }
}

TEST(WriteMessage, TheBlkswapLineIs54Bytes) {
    FakeFileServices fake;
    start_library(fake);
    // The names fill their arrays with no terminating NUL, so the views below must be given the
    // length explicitly.
    std::array<char, 12> input{'a', '.', 'f', 't', 's', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    std::array<char, 12> output{'b', '.', 'f', 't', 's', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    run_time::write_message({"transformation ", std::string_view(input.data(), input.size()), "-> ",
                           std::string_view(output.data(), output.size()), " en cours..."});
    // 15 + 12 + 3 + 12 + 12 = 54 bytes.
    ASSERT_EQ(fake.standard_output().size(), 54u);
    EXPECT_EQ(fake.standard_output(), blkswap_line);
    // The second name starts after 15 + 12 + 3 = 30 bytes. Its seven padding blanks and the blank
    // that opens the last item make the eight.
    EXPECT_EQ(fake.standard_output().find("b.fts        en"), 30u) << "eight blanks between b.fts and en";
}

// ---- the end of the program

TEST(EndProgram, WritesThePendingLineEnd) {
    FakeFileServices fake;
    start_library(fake);
    run_time::write_message({"transformation ", "a.fts       ", "-> ", "b.fts       ", " en cours..."});
    run_time::write_message({"OK Transformation terminee"});
    EXPECT_EQ(run_until_end([] { testing_support::end_program(0); }), 0);
    EXPECT_EQ(fake.standard_output(), blkswap_line + "\r\nOK Transformation terminee\r\n");
    EXPECT_TRUE(fake.standard_error().empty());
}

TEST(EndProgram, TheEmptyLineAfterAFullLineGetsItsOwnLineEnd) {
    FakeFileServices fake;
    start_library(fake);
    run_time::write_message({repeat('x', 79)});
    EXPECT_EQ(run_until_end([] { testing_support::end_program(0); }), 0);
    // The first CR LF separates the full line from the empty one after it; the second is the empty
    // line's own, released by the end of the program.
    EXPECT_EQ(fake.standard_output(), repeat('x', 79) + "\r\n\r\n");
}

TEST(EndProgram, ARunWithoutMessagesWritesNothingToStandardOutput) {
    FakeFileServices fake;
    start_library(fake);
    EXPECT_EQ(run_until_end([] { testing_support::end_program(0); }), 0);
    // Looks at the attempts, so a write of 0 bytes would be noticed as well, which a comparison of
    // the stored output would miss.
    EXPECT_TRUE(writes_on(fake, run_time::standard_output).empty());
    EXPECT_TRUE(fake.standard_error().empty());
}

TEST(EndProgram, EndsWithTheStatusGiven) {
    for (int status : {0, 1, 7}) {
        SCOPED_TRACE(status);
        FakeFileServices fake;
        start_library(fake);
        EXPECT_EQ(run_until_end([status] { testing_support::end_program(status); }), status);
    }
}

// ---- console write failures

struct ConsoleFailureCase {
    const char* title;
    FileError cause;                       // none: the write stores 0 bytes without an error
    std::optional<ErrorNumber> number;     // nullopt: the refusal is ignored
};

// The cause alone decides the outcome when a line with text stores nothing. A write that reports
// no error but stores 0 bytes is treated like a full device, and causes without a number let the
// program carry on.
const ConsoleFailureCase console_failure_cases[] = {
    {"no space", FileError::no_space, ErrorNumber::disk_full},
    {"a count of 0", FileError::none, ErrorNumber::disk_full},
    {"access denied", FileError::access_denied, ErrorNumber::write_refused},
    {"lock violation", FileError::lock_violation, ErrorNumber::write_refused},
    {"bad handle (a stream open only for reading)", FileError::bad_handle, ErrorNumber::write_refused},
    {"other refusal (broken pipe)", FileError::other, std::nullopt},
    {"sharing violation", FileError::sharing_violation, std::nullopt},
    {"not seekable", FileError::not_seekable, std::nullopt},
};

TEST(ConsoleWriteFailure, EndsTheRunOnlyForAFullDeviceOrRefusedAccess) {
    for (const ConsoleFailureCase& c : console_failure_cases) {
        SCOPED_TRACE(c.title);
        FakeFileServices fake;
        start_library(fake);
        fake.refuse(refuse_console_text(c.cause));
        // Two messages are needed: whether the second one is attempted tells a run that went on
        // from one that ended.
        int status = run_until_end([] {
            run_time::write_message({"first message"});
            run_time::write_message({"second message"});
        });
        std::vector<std::string> writes = writes_on(fake, run_time::standard_output);
        // Searches the attempts because the rule refuses the second text too, so it never reaches
        // the stored output even when the run goes on.
        bool second_attempted = std::find(writes.begin(), writes.end(), "second message") != writes.end();
        if (c.number) {
            EXPECT_EQ(status, 1);
            EXPECT_EQ(fake.standard_error(), diagnostic(*c.number, "WRITE", "CON"));
            EXPECT_FALSE(second_attempted) << "the run ends at the first refused line";
        } else {
            EXPECT_EQ(status, -1) << "the run goes on";
            EXPECT_TRUE(fake.standard_error().empty());
            EXPECT_TRUE(second_attempted);
        }
    }
}

TEST(ConsoleWriteFailure, ARefusalOnTheFirstLineOfALongMessageEndsIt) {
    FakeFileServices fake;
    start_library(fake);
    fake.refuse(refuse_console_text(FileError::no_space));
    int status = run_until_end([] { run_time::write_message({repeat('x', 100)}); });
    EXPECT_EQ(status, 1);
    EXPECT_EQ(fake.standard_error(), diagnostic(ErrorNumber::disk_full, "WRITE", "CON"));
    std::vector<std::string> writes = writes_on(fake, run_time::standard_output);
    // The 100 bytes would be laid out as 79 and 21; the run must end before the remaining 21 are
    // tried.
    EXPECT_EQ(std::count(writes.begin(), writes.end(), repeat('x', 21)), 0) << "the second line is not written";
}

TEST(ConsoleWriteFailure, ALineWrittenOnlyInPartIsNoFailure) {
    // These causes end the run when nothing at all is stored, as the table above shows. Here some
    // bytes get through first, and that makes the difference.
    for (FileError cause : {FileError::no_space, FileError::access_denied, FileError::none}) {
        SCOPED_TRACE(static_cast<int>(cause));
        FakeFileServices fake;
        start_library(fake);
        // The first line keeps 5 of its 13 bytes, "first", and loses the rest. The refusal is then
        // spent, so the CR LF and the second message arrive whole.
        fake.store_then_refuse(5, cause);
        EXPECT_EQ(run_until_end([] {
                      run_time::write_message({"first message"});
                      run_time::write_message({"second message"});
                  }),
                  -1);
        EXPECT_TRUE(fake.standard_error().empty());
        EXPECT_EQ(fake.standard_output(), "first\r\nsecond message");
    }
}

TEST(ConsoleWriteFailure, AnEmptyLineThatStoresNothingIsNoFailure) {
    FakeFileServices fake;
    start_library(fake);
    // The same answer that counts as a full device for a line with text. An empty line asks for 0
    // bytes, so storing 0 is complete success; testing the stored count alone would end the run
    // here.
    fake.refuse(refuse_console_text(FileError::none));
    EXPECT_EQ(run_until_end([] {
                  run_time::write_message({});
                  run_time::write_message({"", ""});
              }),
              -1);
    EXPECT_TRUE(fake.standard_error().empty());
}

TEST(ConsoleWriteFailure, RefusedLineEndsAreIgnored) {
    // Each of these would end the run if it met a line's text, so the status of 0 below shows that
    // line ends are judged by a different rule.
    for (FileError cause : {FileError::no_space, FileError::none, FileError::access_denied, FileError::lock_violation,
                            FileError::bad_handle}) {
        SCOPED_TRACE(static_cast<int>(cause));
        FakeFileServices fake;
        start_library(fake);
        fake.refuse(refuse_line_ends(cause));
        int status = run_until_end([] {
            run_time::write_message({"one"});
            run_time::write_message({"two"});
            testing_support::end_program(0);
        });
        EXPECT_EQ(status, 0);
        EXPECT_TRUE(fake.standard_error().empty());
        EXPECT_EQ(fake.standard_output(), "onetwo");
        // Each line end is tried once and then given up: one before "two" and one at the end of
        // the program. A refused line end does not stay pending to be tried again.
        EXPECT_EQ(writes_on(fake, run_time::standard_output), (std::vector<std::string>{"one", "\r\n", "two", "\r\n"}));
    }
}

// ---- the file-statement diagnostic

// Spelled out here, digits included, rather than taken from diagnostic():
// the other tests rely on that layout, and this is where it is pinned.
struct RuntimeErrorCase {
    StatementKind kind;
    // Carries the punctuation around the statement name, so the expected text is formed by plain
    // joining.
    const char* word;
    const char* name;
    ErrorNumber number;
    // Without the leading F, which the test adds.
    const char* digits;
};

// File names must appear exactly as passed, with their case, blanks and directories kept; an empty
// name leaves "OPEN()".
const RuntimeErrorCase runtime_error_cases[] = {
    {StatementKind::READ, ": READ(", "a.fts", ErrorNumber::end_of_file, "6501"},
    {StatementKind::WRITE, ": WRITE(", "CON", ErrorNumber::disk_full, "6422"},
    {StatementKind::OPEN, ": OPEN(", "", ErrorNumber::end_of_file, "6501"},
    {StatementKind::OPEN, ": OPEN(", "Lpt1", ErrorNumber::names_a_device, "6202"},
    {StatementKind::CLOSE, ": CLOSE(", "out.dat", ErrorNumber::read_refused, "6500"},
    {StatementKind::READ, ": READ(", "my file.dat", ErrorNumber::record_too_short_for_items, "6508"},
    {StatementKind::WRITE, ": WRITE(", "/tmp/x/b.fts", ErrorNumber::items_exceed_record, "6601"},
    {StatementKind::OPEN, ": OPEN(", "in.dat", ErrorNumber::no_memory, "6700"},
};

TEST(ReportRuntimeError, WritesTheDiagnosticAndEndsWithStatus1) {
    for (const RuntimeErrorCase& c : runtime_error_cases) {
        SCOPED_TRACE(std::string(c.word) + c.name + ") F" + c.digits);
        FakeFileServices fake;
        start_library(fake);
        int status = run_until_end([&] { testing_support::report_runtime_error(c.kind, c.name, c.number); });
        EXPECT_EQ(status, 1);
        // The first row gives CR LF, "run-time error F6501: READ(a.fts)", CR LF, "- ", the
        // catalogue's text and CR LF. That text is looked up, so rewording the catalogue does not
        // disturb this test, while changing a number does.
        std::string expected = "\r\nrun-time error F" + std::string(c.digits) + c.word + c.name + ")\r\n- " +
                               std::string(run_time::catalogue_text(c.number)) + "\r\n";
        EXPECT_EQ(fake.standard_error(), expected);
        EXPECT_TRUE(writes_on(fake, run_time::standard_output).empty()) << "no line was pending";
    }
}

TEST(ReportRuntimeError, ThePendingLineEndFollowsTheDiagnostic) {
    FakeFileServices fake;
    start_library(fake);
    run_time::write_message({"application du masque sur l'image"});
    int status = run_until_end(
        [] { testing_support::report_runtime_error(StatementKind::READ, "img.fts", ErrorNumber::end_of_file); });
    EXPECT_EQ(status, 1);
    EXPECT_EQ(fake.standard_error(), diagnostic(ErrorNumber::end_of_file, "READ", "img.fts"));
    EXPECT_EQ(fake.standard_output(), "application du masque sur l'image\r\n");
    // The line end reaches standard output after the last byte of the diagnostic.
    const std::vector<Request>& requests = fake.requests();
    // Both handles share one request log, so positions in it give the order across the two
    // streams. If no write to standard output were found, its index would stay 0 and the
    // comparison below would fail.
    std::size_t last_error_write = 0;
    std::size_t last_output_write = 0;
    for (std::size_t k = 0; k < requests.size(); ++k) {
        if (requests[k].kind != RequestKind::write) continue;
        if (requests[k].handle == run_time::standard_error) last_error_write = k;
        if (requests[k].handle == run_time::standard_output) last_output_write = k;
    }
    EXPECT_GT(last_output_write, last_error_write);
    // Makes sure the late write is the line end itself and not the message text.
    EXPECT_EQ(requests[last_output_write].data, "\r\n");
}

TEST(ReportRuntimeError, ClosesTheUnitsStillBound) {
    FakeFileServices fake;
    fake.add_file("a.dat", "0123");
    start_library(fake);
    const std::string_view name = "a.dat";
    run_time::open_unit(1, std::span<const char>(name.data(), name.size()), 2);
    // Without a handle open at this point, the count of 0 after the error would prove nothing.
    ASSERT_EQ(fake.open_handles(), 1u);
    int status = run_until_end(
        [] { testing_support::report_runtime_error(StatementKind::READ, "a.dat", ErrorNumber::record_number_below_one); });
    EXPECT_EQ(status, 1);
    EXPECT_EQ(fake.open_handles(), 0u);
    // Closing comes last, after the diagnostic has been written.
    EXPECT_EQ(fake.requests().back().kind, RequestKind::close);
}

// ---- the system diagnostic

TEST(ReportSystemError, WritesItsDiagnosticAndEndsWithStatus255ClosingNothing) {
    FakeFileServices fake;
    fake.add_file("a.dat", "0123");
    start_library(fake);
    // Leaves a line end pending, and the unit opened next leaves a handle open. An ordinary end
    // would deal with both; this one must leave both as they are.
    run_time::write_message({"line"});
    const std::string_view name = "a.dat";
    run_time::open_unit(1, std::span<const char>(name.data(), name.size()), 2);
    int status = run_until_end([] { testing_support::report_system_error("R6009", "not enough space for environment"); });
    EXPECT_EQ(status, 255);
    // Unlike the file-statement diagnostic, this one has no statement or file name, and both the
    // code and the text are printed as passed in.
    EXPECT_EQ(fake.standard_error(), "\r\nrun-time error R6009\r\n- not enough space for environment\r\n");
    EXPECT_TRUE(fake.requests_of(RequestKind::close).empty());
    EXPECT_EQ(fake.open_handles(), 1u);
    EXPECT_EQ(fake.standard_output(), "line") << "the pending line end is not written";
}

}  // namespace
