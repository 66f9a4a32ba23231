#include <gtest/gtest.h>

#include <deque>
#include <span>
#include <string>
#include <vector>

#include "console_output.h"
#include "console_input.h"
#include "console_text.h"
#include "error_table.h"
#include "runtime_harness.h"
#include "supply_file_name.h"

namespace {

using run_time::ErrorNumber;
using run_time::Reply;
using testing_support::FakeFileServices;
using testing_support::Request;
using testing_support::RequestKind;
using testing_support::diagnostic;
using testing_support::prompt;
using testing_support::run_until_end;
using testing_support::start_library;

// The expected output when a prompt is asked several times over: the prompts follow one another
// with nothing between, since what is typed or piped in does not appear in the fake's output.
std::string repeated_prompt(const std::string& unit_text, int times) {
    std::string text;
    for (int k = 0; k < times; ++k) text += prompt(unit_text);
    return text;
}

// The file name in this diagnostic is empty, because the open fails before it has obtained one.
const std::string end_of_input_diagnostic = diagnostic(ErrorNumber::end_of_file, "OPEN", "");

// Picks the reads of standard input out of the recorded requests, in their order, so that reads on
// other handles cannot disturb the counts the tests make.
std::vector<Request> input_reads(const FakeFileServices& fake) {
    std::vector<Request> reads;
    for (const Request& request : fake.requests_of(RequestKind::read)) {
        if (request.handle == run_time::standard_input) reads.push_back(request);
    }
    return reads;
}

// The byte comes first and the count second, the reverse of the std::string constructor. Swapped
// arguments would still compile, as both convert to each other.
std::string text(char byte, std::size_t count) {
    return std::string(count, byte);
}

// ---- reply lines from standard input that is not a terminal

struct ReplyCase {
    const char* title;
    // A std::string and not a C string, since some inputs hold zero characters and are built with
    // an explicit length.
    std::string input;
    std::vector<std::string> lines;  // the replies before the end of the input
};

// Reads the case's input reply by reply: its lines, then the end of the
// input, which stays.
void expect_replies(const ReplyCase& c, FakeFileServices& fake) {
    fake.set_standard_input(c.input);
    // One ConsoleInput serves all replies of a case. It keeps the bytes of a block that are not
    // yet used, so a new one per reply would lose the lines already read.
    run_time::ConsoleInput input;
    for (const std::string& line : c.lines) {
        Reply reply = run_time::read_reply(input, fake);
        // An ASSERT leaves only this helper, and a failed kind makes the remaining lines of the
        // case pointless to compare.
        ASSERT_EQ(reply.kind, Reply::Kind::line);
        EXPECT_EQ(reply.text, line);
    }
    EXPECT_EQ(run_time::read_reply(input, fake).kind, Reply::Kind::end_of_input);
    EXPECT_EQ(run_time::read_reply(input, fake).kind, Reply::Kind::end_of_input) << "the end stays";
}

// A reply ends at LF or CR, and the byte after a CR is dropped unseen: "one\rtwo" gives "one" and
// "wo". End-of-text and zero characters vanish only when nothing but such characters follows up to
// the end of the input. The long cases put these decisions on the edge of a 512-byte block: 511
// letters and a CR fill the first block, so the byte to drop is the first of the second, and 510
// letters, LF and "x" leave the closing end-of-text characters to the next block.
const ReplyCase reply_cases[] = {
    {"empty input", "", {}},
    {"line ended by LF", "name\n", {"name"}},
    {"line ended by CR LF", "name\r\n", {"name"}},
    {"line ended by CR", "name\r", {"name"}},
    {"the byte after a CR is dropped", "one\rtwo\n", {"one", "wo"}},
    {"a CR after a CR is taken as its LF", "one\r\rtwo\n", {"one", "two"}},
    {"LF CR", "one\n\rtwo\n", {"one", "", "wo"}},
    {"empty lines", "\n\r\n\n", {"", "", ""}},
    {"last line without line end", "a\nb\nlast", {"a", "b", "last"}},
    {"blanks are kept by the reader", "  x  \n", {"  x  "}},
    {"end-of-text ending the input", "last\x1a", {"last"}},
    {"zero ending the input", std::string("last\0", 5), {"last"}},
    {"several end-of-text and zero characters", std::string("last\x1a\0\x1a\0\0", 10), {"last"}},
    {"end-of-text after a complete line", "name\n\x1a", {"name"}},
    {"only an end-of-text character", "\x1a", {}},
    {"end-of-text inside a line is kept", "a\x1a" "b\n", {"a\x1a" "b"}},
    {"end-of-text before a line end is kept", "a\x1a\nb\n", {"a\x1a", "b"}},
    {"zero inside a line is kept", std::string("a\0b\n", 4), {std::string("a\0b", 3)}},
    {"81 characters are taken whole", text('a', 81) + "\n", {text('a', 81)}},
    {"a longer line is cut to 81", text('a', 82) + "\nnext\n", {text('a', 81), "next"}},
    {"the rest of a long line is dropped", text('a', 100) + "bbb\r\nnext", {text('a', 81), "next"}},
    {"a line longer than the buffer", text('a', 600) + "\nafter\n", {text('a', 81), "after"}},
    {"CR at the end of the buffer, LF in the next", text('a', 511) + "\r\nsecond\n", {text('a', 81), "second"}},
    {"a line across the buffer boundary", text('a', 508) + "\nsplit\n", {text('a', 81), "split"}},
    {"CR at the end of the buffer, other byte next", text('a', 511) + "\rXsecond\n", {text('a', 81), "second"}},
    {"end-of-text across the buffer boundary", text('a', 510) + "\nx\x1a\x1a", {text('a', 81), "x"}},
    {"last line starts in the next buffer", text('a', 511) + "\nz", {text('a', 81), "z"}},
};

TEST(ReadReply, TakesLineByLineFromStandardInput) {
    for (const ReplyCase& c : reply_cases) {
        SCOPED_TRACE(c.title);
        FakeFileServices fake;
        expect_replies(c, fake);
        // The request size does not depend on how much input is left or how long the line is: even
        // an empty input is asked for a full block.
        for (const Request& read : input_reads(fake)) EXPECT_EQ(read.size, 512u);
    }
}

// Runs of zero and end-of-text characters longer than a reply and than the
// input's block: those that end the input are not part of the last line,
// and of the others only the first 81 characters of the line count.
TEST(ReadReply, LongRunsOfZeroAndEndOfTextCharacters) {
    const std::string zeros(1000, '\0');
    const std::string end_of_text(1000, '\x1a');
    // Whether a run counts is known only from what follows it, which here lies in a later block.
    // Where text follows, the run fills the line up to its 81st character: "a" and 1000 zeros keep
    // "a" and 80 zeros, and 80 letters keep a single zero. Where the input ends instead, the run
    // is gone and the line is just "name".
    const ReplyCase cases[] = {
        {"zero characters to the end", zeros, {}},
        {"end-of-text characters to the end", end_of_text, {}},
        {"both, mixed, to the end", zeros + end_of_text + zeros, {}},
        {"a name, then zero characters to the end", "name" + zeros, {"name"}},
        {"a name, then end-of-text characters to the end", "name" + end_of_text, {"name"}},
        {"zero characters inside a line", "a" + zeros + "b\nnext\n", {std::string("a").append(text('\0', 80)), "next"}},
        {"end-of-text characters before a line end", end_of_text + "\r\nnext", {text('\x1a', 81), "next"}},
        {"a run that fills the line, then text", text('x', 80) + zeros + "y\n", {text('x', 80) + '\0'}},
        {"a full line, then a run to the end", text('x', 81) + zeros, {text('x', 81)}},
        {"a run after a full line, then text", text('x', 81) + zeros + "y", {text('x', 81)}},
    };
    for (const ReplyCase& c : cases) {
        SCOPED_TRACE(c.title);
        FakeFileServices fake;
        expect_replies(c, fake);
    }
}

TEST(ReadReply, ReadsTheInputInBlocksThatOutliveOneReply) {
    FakeFileServices fake;
    std::string input;
    // Names 0 to 9 take 6 bytes each with their LF and the other 90 take 7, so the input is 690
    // bytes long and one name lies across the edge of the first block.
    for (int k = 0; k < 100; ++k) input += "name" + std::to_string(k) + "\n";
    fake.set_standard_input(input);
    run_time::ConsoleInput console;
    for (int k = 0; k < 100; ++k) {
        Reply reply = run_time::read_reply(console, fake);
        ASSERT_EQ(reply.kind, Reply::Kind::line);
        ASSERT_EQ(reply.text, "name" + std::to_string(k));
    }
    // input.size() bytes in blocks of 512: no byte is asked for twice.
    std::size_t blocks = (input.size() + 511) / 512;
    // Rounded up, 690 bytes make 2 blocks. The last name ends with its LF inside the second one,
    // so no further read is needed to complete it.
    EXPECT_EQ(input_reads(fake).size(), blocks);
}

// ---- names from the command line

TEST(SupplyFileName, EmptyNamesTakeTheArgumentsInOrder) {
    FakeFileServices fake;
    start_library(fake, {"prog", "IN.DAT", "OUT.DAT"});
    // The input is there from the start, so the empty list of reads below shows that it is left
    // alone as long as arguments remain.
    fake.set_standard_input("third.dat\n");
    std::array<char, 12> field{};
    std::int16_t status = 0;
    run_time::get_argument(1, field, status);  // fetching an argument does not take it
    // Both calls name unit 1 and still get different arguments: the order of the calls decides,
    // not the unit number.
    EXPECT_EQ(testing_support::supply_file_name(1), "IN.DAT");
    EXPECT_EQ(testing_support::supply_file_name(1), "OUT.DAT");
    EXPECT_TRUE(fake.standard_output().empty());
    EXPECT_TRUE(input_reads(fake).empty());
    // Both arguments are used up by now, so this call is the first to prompt and to read.
    EXPECT_EQ(testing_support::supply_file_name(2), "third.dat");
    EXPECT_EQ(fake.standard_output(), prompt("2"));
}

// The cut comes before the trimming, so leading blanks use up room: 2 blanks and 80 letters are
// cut to 80 characters, which leaves 78 letters. The limit is 80 here, but 81 for a line of piped
// input.
TEST(SupplyFileName, AnArgumentIsCutTo80CharactersThenTrimmed) {
    struct Case {
        const char* title;
        std::string argument;
        std::string name;
    };
    const Case cases[] = {
        {"blanks at both ends", "  in.dat   ", "in.dat"},
        {"inner blanks and case kept", " My File.Dat ", "My File.Dat"},
        {"80 characters", text('a', 80), text('a', 80)},
        {"longer than 80", text('a', 85), text('a', 80)},
        {"cut before trimming", "  " + text('b', 80), text('b', 78)},
        {"blank after column 80 is cut away", text('c', 79) + "d e", text('c', 79) + "d"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        FakeFileServices fake;
        start_library(fake, {"prog", c.argument});
        EXPECT_EQ(testing_support::supply_file_name(1), c.name);
        EXPECT_TRUE(fake.standard_output().empty());
    }
}

TEST(SupplyFileName, ABlankArgumentIsTakenAndFallsToThePrompt) {
    for (const std::string& blank : {std::string(""), std::string("    ")}) {
        SCOPED_TRACE("argument of " + std::to_string(blank.size()) + " blanks");
        FakeFileServices fake;
        start_library(fake, {"prog", blank, "next.dat"});
        fake.set_standard_input("typed.dat\n");
        // The message leaves its line end pending. After a blank argument the prompt does not
        // write it first, unlike the prompt of a call that finds no argument left.
        run_time::write_message({"msg"});
        EXPECT_EQ(testing_support::supply_file_name(1), "typed.dat");
        // The prompt comes at once, without the pending line end.
        EXPECT_EQ(fake.standard_output(), "msg" + prompt("1"));
        // The blank argument was used up by the first call although it gave no name; otherwise
        // this call would meet it again and prompt instead of returning "next.dat".
        EXPECT_EQ(testing_support::supply_file_name(2), "next.dat");
    }
}

// ---- the prompt

TEST(SupplyFileName, PromptsWithTheUnitNumber) {
    struct Case {
        std::int16_t unit;
        const char* written;
    };
    // The unit number appears in plain decimal with no padding, with a minus sign when negative,
    // up to the width of -32767.
    const Case cases[] = {{1, "1"}, {2, "2"}, {0, "0"}, {-7, "-7"}, {10, "10"}, {32767, "32767"}, {-32767, "-32767"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unit);
        FakeFileServices fake;
        start_library(fake);
        fake.set_standard_input("x\n");
        EXPECT_EQ(testing_support::supply_file_name(c.unit), "x");
        EXPECT_EQ(fake.standard_output(), prompt(c.written));
    }
    FakeFileServices fake;
    start_library(fake);
    fake.set_standard_input("x\n");
    testing_support::supply_file_name(2);
    // The text is spelled out here once. The other checks build it with the prompt helper, and
    // would not notice if the helper and the library were wrong in the same way.
    EXPECT_EQ(fake.standard_output(), "File name missing or blank - please enter file name\r\nUNIT 2? ");
}

TEST(SupplyFileName, APendingLineEndIsWrittenOnceBeforeTheFirstPrompt) {
    FakeFileServices fake;
    start_library(fake);
    // The first line is blank, so the first call uses two lines and prompts twice; the second call
    // gets the third line.
    fake.set_standard_input("  \nname.dat\nsecond.dat\n");
    run_time::write_message({"masque en cours..."});
    EXPECT_EQ(testing_support::supply_file_name(1), "name.dat");
    EXPECT_EQ(fake.standard_output(), "masque en cours...\r\n" + prompt("1") + prompt("1"));
    // Writing the line end before the prompt does not clear the flag. That is why the call for
    // unit 2 begins with another CR LF, and "OK!" after it as well.
    EXPECT_TRUE(testing_support::library_state().console_output.line_end_pending) << "the line stays pending";
    EXPECT_EQ(testing_support::supply_file_name(2), "second.dat");
    run_time::write_message({"OK!"});
    EXPECT_EQ(fake.standard_output(),
              "masque en cours...\r\n" + prompt("1") + prompt("1") + "\r\n" + prompt("2") + "\r\nOK!");
}

TEST(SupplyFileName, NoLineEndBeforeThePromptWhenNoLineIsPending) {
    FakeFileServices fake;
    start_library(fake);
    fake.set_standard_input("name.dat\n");
    EXPECT_EQ(testing_support::supply_file_name(1), "name.dat");
    EXPECT_EQ(fake.standard_output(), prompt("1"));
    // A prompt leaves no line end pending of its own, so a following prompt or message does not
    // begin with a blank line.
    EXPECT_FALSE(testing_support::library_state().console_output.line_end_pending);
}

// ---- the reply

TEST(SupplyFileName, TheReplyIsCutAtAZeroThenTrimmedAndAnEmptyOneRepeatsThePrompt) {
    struct Case {
        const char* title;
        std::string input;
        std::string name;
        int prompts;
    };
    // Three steps in a fixed order: the reader cuts the line to 81 characters, the name is cut at
    // its first zero, and blanks are trimmed last. So 2 blanks and 90 letters give 79 letters, and
    // a zero in column 82 has no effect. The number of prompts is one more than the number of
    // empty replies before the name: three blank lines and then "b.fts" make 4.
    const Case cases[] = {
        {"plain reply", "b.fts\n", "b.fts", 1},
        {"blanks around the name", "   b.fts    \r\n", "b.fts", 1},
        {"inner blanks and case kept", "  My File.DAT \n", "My File.DAT", 1},
        {"empty line", "\nb.fts\n", "b.fts", 2},
        {"blanks only", "     \r\nb.fts\n", "b.fts", 2},
        {"several empty replies", "\n  \r\n \nb.fts", "b.fts", 4},
        {"last line without line end", "b.fts", "b.fts", 1},
        {"last line ended by end-of-text", std::string("b.fts\x1a\0", 7), "b.fts", 1},
        {"a long reply is cut to 81", text('n', 100) + "\n", text('n', 81), 1},
        {"cut before trimming", "  " + text('n', 90) + "\n", text('n', 79), 1},
        {"blanks past column 81 are cut away", text('n', 80) + "m   x\n", text('n', 80) + "m", 1},
        // A name ends at its first zero character, as in a name field: the
        // reply is cut there first and then trimmed, and an empty name asks
        // again.
        {"the characters after the zero are dropped", std::string("x\0y\n", 4), "x", 1},
        {"blanks before the zero are trimmed", std::string("  b.fts \0 z\n", 13), "b.fts", 1},
        {"blanks before the zero make an empty name", std::string("  \0abc\nb.fts\n", 13), "b.fts", 2},
        {"a zero first makes an empty name", std::string("\0abc\nb.fts\n", 11), "b.fts", 2},
        {"a zero past column 81 is not seen", text('n', 81) + std::string("\0z\n", 3), text('n', 81), 1},
        {"zero characters ending the input", std::string("b.fts\0\0", 7), "b.fts", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        FakeFileServices fake;
        start_library(fake);
        fake.set_standard_input(c.input);
        EXPECT_EQ(testing_support::supply_file_name(1), c.name);
        EXPECT_EQ(fake.standard_output(), repeated_prompt("1", c.prompts));
    }
}

// The byte after a CR is read with the next reply, not with the one it ends:
// a reply ended by CR asks nothing more of the input.
TEST(ReadReply, AReplyEndedByCRReadsNoFurther) {
    FakeFileServices fake;
    fake.set_standard_input("one\r");
    run_time::ConsoleInput input;
    Reply reply = run_time::read_reply(input, fake);
    EXPECT_EQ(reply.kind, Reply::Kind::line);
    EXPECT_EQ(reply.text, "one");
    // Fetching the byte after the CR at once could leave the program waiting on a pipe whose
    // writer is itself waiting for the next prompt.
    EXPECT_EQ(input_reads(fake).size(), 1u);
    EXPECT_EQ(run_time::read_reply(input, fake).kind, Reply::Kind::end_of_input);
    // The second read is the next reply looking for the byte after the CR; it brings nothing,
    // which is the end of the input and not an empty line.
    EXPECT_EQ(input_reads(fake).size(), 2u);
}

TEST(SupplyFileName, SuccessivePromptsTakeSuccessiveLines) {
    FakeFileServices fake;
    start_library(fake);
    // The three lines are 22 bytes and arrive in a single read. What the first call does not use
    // must stay in the library's state for the other two.
    fake.set_standard_input("in.fts\r\nout.fts\nthird\n");
    EXPECT_EQ(testing_support::supply_file_name(1), "in.fts");
    EXPECT_EQ(testing_support::supply_file_name(2), "out.fts");
    EXPECT_EQ(testing_support::supply_file_name(3), "third");
    EXPECT_EQ(input_reads(fake).size(), 1u) << "the lines come from one block of input";
    EXPECT_EQ(fake.standard_output(), prompt("1") + prompt("2") + prompt("3"));
}

TEST(SupplyFileName, SuccessivePromptsAcrossTheBufferBoundary) {
    FakeFileServices fake;
    start_library(fake);
    // The first reply is long and the second name straddles byte 512.
    fake.set_standard_input(text('a', 509) + "\r\nsecond.dat\n" + "  third.dat\n");
    EXPECT_EQ(testing_support::supply_file_name(1), text('a', 81));
    EXPECT_EQ(testing_support::supply_file_name(2), "second.dat");
    EXPECT_EQ(testing_support::supply_file_name(3), "third.dat");
    // The input is 534 bytes long. Two reads bring all of it, and the last name is complete
    // without a third.
    EXPECT_EQ(input_reads(fake).size(), 2u);
}

TEST(SupplyFileName, TheEndOfTheInputFailsTheOpenWith6501) {
    struct Case {
        const char* title;
        std::string input;
        int prompts;
    };
    // Each blank line costs one prompt, and the prompt after it then meets the end. Three blanks
    // without a line end still count as a line, hence 2 prompts, while end-of-text or zero
    // characters alone are no line at all, hence 1.
    const Case cases[] = {
        {"no input at all", "", 1},
        {"an empty line, then the end", "\n", 2},
        {"blanks only, then the end", "   ", 2},
        {"blank lines, then the end", " \r\n  \n", 3},
        {"only end-of-text characters", "\x1a\x1a", 1},
        {"only zero characters", std::string(3, '\0'), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        FakeFileServices fake;
        // The blank argument is used up without giving a name, so the prompt is reached just as it
        // would be with no argument.
        start_library(fake, {"prog", "  "});
        fake.set_standard_input(c.input);
        // The failed open does not return to its caller but ends the run, so the call is wrapped
        // to get the exit status back.
        int status = run_until_end([] { testing_support::supply_file_name(4); });
        EXPECT_EQ(status, 1);
        EXPECT_EQ(fake.standard_error(), end_of_input_diagnostic);
        EXPECT_EQ(fake.standard_output(), repeated_prompt("4", c.prompts));
    }
}

TEST(SupplyFileName, TheEndOfTheInputAfterAnEarlierReply) {
    FakeFileServices fake;
    start_library(fake);
    fake.set_standard_input("in.fts\n");
    EXPECT_EQ(testing_support::supply_file_name(1), "in.fts");
    // The one line went to unit 1. The prompt for unit 2 is still written before the read that
    // finds the end, so both prompts are in the output.
    int status = run_until_end([] { testing_support::supply_file_name(2); });
    EXPECT_EQ(status, 1);
    EXPECT_EQ(fake.standard_error(), end_of_input_diagnostic);
    EXPECT_EQ(fake.standard_output(), prompt("1") + prompt("2"));
}

// ---- a terminal

TEST(SupplyFileName, ATerminalIsReadWithOneRequestOf81BytesPerReply) {
    struct Case {
        const char* title;
        // Each element is what one read returns, and an empty string stands for a read that brings
        // no bytes.
        std::deque<std::string> pieces;
        std::string name;
        int prompts;
    };
    // An empty read at a terminal is just an empty reply and asks again, whereas for piped input
    // it would be the end and fail the open. End-of-text and zero characters are stripped when
    // they close a read that has no line end: "img.fts" and an end-of-text give "img.fts". With CR
    // LF behind it, the end-of-text belongs to the name.
    const Case cases[] = {
        {"plain reply", {"name.dat\r\n"}, "name.dat", 1},
        {"reply trimmed", {"   name.dat  \r\n"}, "name.dat", 1},
        {"reply ended by LF only", {"name.dat\n"}, "name.dat", 1},
        {"79 characters and the line end", {text('t', 79) + "\r\n"}, text('t', 79), 1},
        {"an empty read repeats the prompt", {"", "name.dat\r\n"}, "name.dat", 2},
        {"two empty reads", {"", "", "name.dat\r\n"}, "name.dat", 3},
        {"a blank reply repeats the prompt", {"   \r\n", "name.dat\r\n"}, "name.dat", 2},
        {"an empty line repeats the prompt", {"\r\n", "name.dat\r\n"}, "name.dat", 2},
        // A read without a line end, shorter than the request: the line was
        // ended with the end-of-file key.
        {"end-of-text before the end-of-file key ends the input", {"img.fts\x1a"}, "img.fts", 1},
        {"zero and end-of-text before the end-of-file key", {std::string("img.fts\0\x1a", 9)}, "img.fts", 1},
        {"only end-of-text before the end-of-file key", {"\x1a", "name.dat\r\n"}, "name.dat", 2},
        {"end-of-text before the line end stays", {"img.fts\x1a\r\n"}, "img.fts\x1a", 1},
        {"end-of-text inside the line stays", {"img\x1a.fts"}, "img\x1a.fts", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        FakeFileServices fake;
        start_library(fake);
        fake.set_terminal_reads(c.pieces);
        EXPECT_EQ(testing_support::supply_file_name(1), c.name);
        EXPECT_EQ(fake.standard_output(), repeated_prompt("1", c.prompts));
        std::vector<Request> reads = input_reads(fake);
        // One read per prompt. The line of 79 characters with CR LF is exactly the 81 bytes of a
        // request and needs no second one.
        EXPECT_EQ(reads.size(), static_cast<std::size_t>(c.prompts));
        for (const Request& read : reads) EXPECT_EQ(read.size, 81u);
    }
}

// A typed line at a terminal whose reads return these pieces: the name it
// gives, the reads it takes, and the next line as the next reply.
struct TerminalReplyCase {
    const char* title;
    std::deque<std::string> pieces;  // what each read of the terminal returns
    // The name after the cut and the trimming. What is dropped of the line must not turn up in the
    // reply that follows.
    std::string name;
    std::size_t reads;  // for the first name
};

// Each case on a terminal that counts as the count says, every read asking
// for the request size.
void check_terminal_replies(std::span<const TerminalReplyCase> cases, run_time::TerminalCount count,
                            std::size_t request) {
    for (const TerminalReplyCase& c : cases) {
        SCOPED_TRACE(c.title);
        FakeFileServices fake;
        start_library(fake);
        // Set after the library has started and before the first name is asked for, since it
        // governs how that first read is made and counted.
        testing_support::library_state().console_input.terminal_count = count;
        fake.set_terminal_reads(c.pieces);
        EXPECT_EQ(testing_support::supply_file_name(1), c.name);
        EXPECT_EQ(input_reads(fake).size(), c.reads);
        // Getting exactly "next" shows that the rest of the first line was dropped to its end, and
        // that nothing beyond it was lost.
        EXPECT_EQ(testing_support::supply_file_name(2), "next");
        // Just one more read: the dropping stopped at the right place, neither leaving a piece
        // behind nor reading ahead into the next line.
        EXPECT_EQ(input_reads(fake).size(), c.reads + 1);
        for (const Request& read : input_reads(fake)) EXPECT_EQ(read.size, request);
        EXPECT_EQ(fake.standard_output(), prompt("1") + prompt("2"));
    }
}

// At a terminal at most 79 characters of a typed line count. A read that
// fills the whole request without bringing an LF leaves the rest of its line
// in the terminal; that rest is read and dropped, up to the read that brings
// the LF or fewer bytes than asked for. The next line is the next reply.
TEST(SupplyFileName, ATerminalReplyTakesAtMost79CharactersAndDropsTheRestOfItsLine) {
    // A read of fewer than 81 bytes, or one that brings an LF, completes the line. With 80
    // letters, CR and LF the line is 82 bytes: the first read is full and ends in the CR, so a
    // second one must fetch the LF, or it would answer the next prompt as an empty line. Of 200
    // letters, 81 + 81 + 38, the first 79 count.
    const TerminalReplyCase cases[] = {
        {"79 characters and LF", {text('a', 79) + "\n", "next\n"}, text('a', 79), 1},
        {"80 characters and LF in one read", {text('a', 80) + "\n", "next\n"}, text('a', 79), 1},
        {"80 characters, CR and LF", {text('a', 80) + "\r", "\n", "next\n"}, text('a', 79), 2},
        {"81 characters, then the LF", {text('a', 81), "\n", "next\n"}, text('a', 79), 2},
        {"200 characters in three reads", {text('a', 81), text('a', 81), text('a', 38) + "\n", "next\n"},
         text('a', 79), 3},
        {"a rest ended with the end-of-file key", {text('a', 81), "aaa", "next\n"}, text('a', 79), 2},
        {"an empty read ends the rest", {text('a', 81), "", "next\n"}, text('a', 79), 2},
        {"a short line without LF is whole", {"name", "next\n"}, "name", 1},
        {"a line end in the first 79 characters", {"name\r\n", "next\n"}, "name", 1},
        {"a zero character ends the name", {std::string("x\0y\r\n", 5), "next\n"}, "x", 1},
    };
    check_terminal_replies(cases, run_time::TerminalCount::bytes, 81);
}

// A line of 81 characters or a multiple of them, ended with the end-of-file
// key, fills its last read without an LF and is whole: the terminal holds
// nothing more of it, and no read waits for the next line to be typed.
TEST(SupplyFileName, ATerminalLineEndedWithTheEndOfFileKeyAfterAFullReadIsWhole) {
    for (std::size_t reads : {1u, 2u}) {
        SCOPED_TRACE(std::to_string(reads) + " reads");
        FakeFileServices fake;
        start_library(fake);
        fake.set_terminal_reads(std::deque<std::string>(reads, text('a', 81)));
        fake.type_later({"next\n"});
        EXPECT_EQ(testing_support::supply_file_name(1), text('a', 79));
        EXPECT_EQ(input_reads(fake).size(), reads);
        EXPECT_EQ(testing_support::supply_file_name(2), "next");
        EXPECT_EQ(fake.standard_output(), prompt("1") + prompt("2"));
    }
}

TEST(SupplyFileName, EachPromptAtATerminalMakesItsOwnRead) {
    FakeFileServices fake;
    start_library(fake);
    fake.set_terminal_reads({"in.fts\r\n", "out.fts\r\n"});
    EXPECT_EQ(testing_support::supply_file_name(1), "in.fts");
    EXPECT_EQ(testing_support::supply_file_name(2), "out.fts");
    // Piped lines can share one block, but here each reply asks the terminal anew and nothing is
    // kept from one read for the next.
    EXPECT_EQ(input_reads(fake).size(), 2u);
    EXPECT_EQ(fake.standard_output(), prompt("1") + prompt("2"));
}

// ---- a terminal that gives characters, as a Windows console does

std::string repeated(const std::string& character, std::size_t count) {
    std::string result;
    for (std::size_t k = 0; k < count; ++k) result += character;
    return result;
}

const std::string accented = "\xc3\xa9";     // é, 2 bytes
const std::string face = "\xf0\x9f\x98\x80";  // U+1F600, 4 bytes

// Starts the library as if standard input were a terminal that counts characters. The count is
// switched before any name is asked for, because the first read already depends on it.
void start_on_character_terminal(FakeFileServices& fake, std::deque<std::string> pieces) {
    start_library(fake);
    testing_support::library_state().console_input.terminal_count = run_time::TerminalCount::characters;
    fake.set_terminal_reads(std::move(pieces));
}

// The 79 characters are whole characters of UTF-8, however many bytes they
// take; the reply is not cut again at the 81 bytes of the name work area. A
// line may come in several reads, only its line end ends it, and the rest
// of it after the 79th character is read and dropped with its line end.
// No read brings more than its request of 244 bytes.
TEST(SupplyFileName, ATerminalThatGivesCharactersCountsTheirCharacters) {
    // Here a short read does not end the line, unlike at a terminal that counts bytes: "na" and
    // "me" with CR LF are one name. 61 characters of 4 bytes fill the 244 bytes of a request, and
    // with 19 more in the next read the line has 80, of which 79 remain, 316 bytes. A character
    // may be split between reads, as its two bytes are after 78 letters. Of 400 continuation
    // bytes, counted four to a character, 79 times 4 are kept, which is 316 again.
    const TerminalReplyCase cases[] = {
        {"40 accented letters, 80 bytes", {repeated(accented, 40) + "\r\n", "next\r\n"}, repeated(accented, 40), 1},
        {"79 accented letters, 158 bytes", {repeated(accented, 79) + "\r\n", "next\r\n"}, repeated(accented, 79), 1},
        {"85 accented letters", {repeated(accented, 85) + "\r\n", "next\r\n"}, repeated(accented, 79), 1},
        {"one letter and 80 accented ones", {"a" + repeated(accented, 80) + "\r\n", "next\r\n"},
         "a" + repeated(accented, 78), 1},
        {"characters of 4 bytes", {text('x', 70) + repeated(face, 20) + "\r\n", "next\r\n"},
         text('x', 70) + repeated(face, 9), 1},
        {"79 characters of 4 bytes, 316 bytes", {repeated(face, 61), repeated(face, 19) + "\r\n", "next\r\n"},
         repeated(face, 79), 2},
        {"a line in three reads",
         {repeated(accented, 26), repeated(accented, 26), repeated(accented, 28) + "\r\n", "next\r\n"},
         repeated(accented, 79), 3},
        {"a character across two reads", {text('a', 78) + "\xc3", "\xa9" "bb\r\n", "next\r\n"},
         text('a', 78) + accented, 2},
        {"a short read does not end the line", {"na", "me\r\n", "next\r\n"}, "name", 2},
        {"the rest dropped up to the line end", {text('a', 81), text('a', 81), "aaa\r\n", "next\r\n"},
         text('a', 79), 3},
        {"a line ended by LF only", {"name\n", "next\n"}, "name", 1},
        {"an empty read ends the line", {"name", "", "next\r\n"}, "name", 2},
        {"a zero character ends the name", {std::string("x\0y\r\n", 5), "next\r\n"}, "x", 1},
        // Bytes that are not UTF-8 count by the same rule: a continuation
        // byte begins a character of its own after 4 bytes.
        {"continuation bytes only", {text('\x80', 244), text('\x80', 156) + "\r\n", "next\r\n"}, text('\x80', 316),
         2},
    };
    // Room for 81 characters of the console in every read.
    check_terminal_replies(cases, run_time::TerminalCount::characters, run_time::character_request);
}

TEST(SupplyFileName, AnEmptyReadOrLineAtACharacterTerminalRepeatsThePrompt) {
    struct Case {
        const char* title;
        std::deque<std::string> pieces;
        int prompts;
    };
    // An empty read ends a line that has begun, but with nothing before it the reply is empty and
    // the prompt returns. The last case meets a blank line and then an empty read, so the name
    // comes at the third prompt.
    const Case cases[] = {
        {"an empty read", {"", "name.dat\r\n"}, 2},
        {"an empty line", {"\r\n", "name.dat\r\n"}, 2},
        {"a blank line", {"   \r\n", "", "name.dat\r\n"}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        FakeFileServices fake;
        start_on_character_terminal(fake, c.pieces);
        EXPECT_EQ(testing_support::supply_file_name(1), "name.dat");
        EXPECT_EQ(fake.standard_output(), repeated_prompt("1", c.prompts));
    }
}

// The diagnostic keeps the name in place, with room for the longest reply.
TEST(SupplyFileName, ALongReplyAtACharacterTerminalStaysWholeInItsDiagnostic) {
    FakeFileServices fake;
    // 61 characters of 4 bytes make a full request of 244 bytes and 18 more make 79, so the name
    // is the longest that such a reply can give: 316 bytes.
    start_on_character_terminal(fake, {repeated(face, 61), repeated(face, 18) + "\r\n"});
    std::string name = testing_support::supply_file_name(1);
    // Stops the test if the name is already wrong, because the diagnostic expected below is built
    // from it and would then prove nothing about its length.
    ASSERT_EQ(name, repeated(face, 79));
    // Reporting the error ends the run, so the call is wrapped like a failing open. It gets the
    // name just returned, and the text on standard error must hold all of it, with no cut at 81
    // bytes.
    int status = run_until_end(
        [&] { testing_support::report_runtime_error(run_time::StatementKind::OPEN, name, ErrorNumber::file_not_found); });
    EXPECT_EQ(status, 1);
    EXPECT_EQ(fake.standard_error(), diagnostic(ErrorNumber::file_not_found, "OPEN", name));
}

}  // namespace
