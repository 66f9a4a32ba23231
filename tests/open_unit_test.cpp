/*
 * Checks how open_unit turns a unit number, a name field and a record length into a bound file, or
 * into a runtime error with its diagnostic. Each test starts the library on a new fake file system
 * and makes its calls inside run_until_end, which gives -1 when the calls return and 1 when an
 * error ended the program. The test then compares the requests the fake recorded, the console text
 * and the library's unit table. That table is global state, so start_library has to come before
 * the first open. The sections go from the name and the record length through the refusals to the
 * open attempts and the table's limit.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "console_output.h"
#include "console_text.h"
#include "console_input.h"
#include "error_table.h"
#include "library.h"
#include "record_file.h"
#include "runtime_harness.h"

namespace {

using run_time::Access;
using run_time::ErrorNumber;
using run_time::FileError;
using run_time::Handle;
using testing_support::FakeFileServices;
using testing_support::Request;
using testing_support::RequestKind;
using testing_support::diagnostic;
using testing_support::field;
using testing_support::prompt;
using testing_support::run_until_end;
using testing_support::start_library;

// A name field exactly as given, zero bytes and blanks included.
void open_field(std::int16_t unit, std::string_view bytes, std::int32_t record_length) {
    // The length travels with the bytes, so a zero byte inside the field does not end it here;
    // where the name stops is left to open_unit.
    run_time::open_unit(unit, std::span<const char>(bytes.data(), bytes.size()), record_length);
}

// A slot is in use only when it holds a file, so that is tested before its unit number. The result
// points to a file owned by the slot: it is null for an unbound unit and must not be kept across
// another open of the unit. Tests that need the handle later copy it first.
const run_time::RecordFile* bound(std::int16_t unit) {
    for (const run_time::UnitSlot& slot : testing_support::library_state().units.slots) {
        if (slot.file && slot.unit == unit) return slot.file.get();
    }
    return nullptr;
}

// Counts the slots that hold a file; free slots add nothing.
std::size_t bound_units() {
    std::size_t count = 0;
    for (const run_time::UnitSlot& slot : testing_support::library_state().units.slots) count += slot.file ? 1 : 0;
    return count;
}

// These words are part of the expected request lists, as in "open F.DAT read-write". read_write
// leaves the switch and gets the final return, so the function has a value on every path.
std::string access_word(Access access) {
    switch (access) {
    case Access::read:
        return "read";
    case Access::write:
        return "write";
    case Access::read_write:
        break;
    }
    return "read-write";
}

// The requests that reach the file system for the open itself: the
// existence test, opens, creates and closes.
std::vector<std::string> open_requests(const FakeFileServices& fake) {
    // The requests keep the order in which they were made, so a comparison with this list also
    // checks the order of the steps. A close is listed without a name, and reads, writes and other
    // kinds are passed over.
    std::vector<std::string> found;
    for (const Request& request : fake.requests()) {
        switch (request.kind) {
        case RequestKind::exists:
            found.push_back("exists " + request.name);
            break;
        case RequestKind::open:
            found.push_back("open " + request.name + " " + access_word(request.access));
            break;
        case RequestKind::create:
            found.push_back("create " + request.name);
            break;
        case RequestKind::close:
            found.push_back("close");
            break;
        default:
            break;
        }
    }
    return found;
}

// Shows which name an open settled on, after trimming, arguments and prompts. An open that is
// refused before the existence test leaves no entry, which several tests rely on.
std::vector<std::string> names_tested(const FakeFileServices& fake) {
    std::vector<std::string> names;
    for (const Request& request : fake.requests_of(RequestKind::exists)) names.push_back(request.name);
    return names;
}

// Builds a rule that refuses opens of one name with the given cause. Without an access it refuses
// all of them; with one, the other accesses still go through. An empty result means that the rule
// does not object. The values are captured by copy because the fake uses the rule after this
// function has returned.
testing_support::RefusalRule refuse_open(std::string name, std::optional<Access> access, FileError cause) {
    return [name, access, cause](const Request& request) -> std::optional<FileError> {
        if (request.kind == RequestKind::open && request.name == name && (!access || request.access == *access)) {
            return cause;
        }
        return std::nullopt;
    };
}

// Refuses only the creation. Opens of the missing file are left to fail by themselves.
testing_support::RefusalRule refuse_create(std::string name, FileError cause) {
    return [name, cause](const Request& request) -> std::optional<FileError> {
        if (request.kind == RequestKind::create && request.name == name) return cause;
        return std::nullopt;
    };
}

// ---- the name

TEST(OpenName, IsTheFieldUpToItsFirstZeroByteWithoutBlanksAtEitherEnd) {
    struct Case {
        std::string field;
        std::string name;
    };
    // Fields with zero bytes are built with an explicit length, since a plain literal would end at
    // the first zero. In the fifth case the field is cut at the zero byte to "  A.B" and then
    // trimmed to "A.B", and the text after the zero byte is ignored. The last case shows that a
    // name keeps at most 81 characters.
    const Case cases[] = {
        {"  IN.DAT    ", "IN.DAT"},
        {"in.dat      ", "in.dat"},
        {"IN.DAT", "IN.DAT"},
        {std::string("A.B\0\0\0\0\0\0\0\0\0", 12), "A.B"},
        {std::string("  A.B\0 C.D  ", 12), "A.B"},
        {" MY FILE.DAT", "MY FILE.DAT"},
        {"\tTAB.DAT    ", "\tTAB.DAT"},  // only code 32 counts as a blank
        {std::string(100, 'n'), std::string(81, 'n')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeFileServices fake;
        start_library(fake);
        // The file does not exist yet, so a successful open also creates it under the trimmed
        // name, which is checked below.
        EXPECT_EQ(run_until_end([&] { open_field(1, c.field, 2); }), -1);
        EXPECT_EQ(names_tested(fake), std::vector<std::string>{c.name});
        ASSERT_NE(bound(1), nullptr);
        EXPECT_EQ(bound(1)->name, c.name);
        EXPECT_TRUE(fake.has_file(c.name));
        EXPECT_TRUE(fake.standard_output().empty());
    }
}

TEST(OpenName, AnEmptyFieldTakesTheNextArgumentsAndThenPrompts) {
    struct Case {
        const char* title;
        std::string empty_field;
    };
    // Each field comes out empty, by trimming, by the cut at the first zero byte, or by both.
    const Case cases[] = {
        {"12 blanks", std::string(12, ' ')},
        {"12 zero bytes", std::string(12, '\0')},
        {"zero bytes after blanks", std::string("  \0\0\0\0\0\0\0\0\0\0", 12)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        FakeFileServices fake;
        // The first entry is the program's own name and is not handed out. Units 1 and 2 take the
        // two arguments, and unit 3 finds none left and asks.
        start_library(fake, {"prog", "IN.DAT", "OUT.DAT"});
        fake.set_standard_input("THIRD.DAT\r\n");
        EXPECT_EQ(run_until_end([&] {
                      open_field(1, c.empty_field, 2880);
                      open_field(2, c.empty_field, 2880);
                      open_field(3, c.empty_field, 2880);
                  }),
                  -1);
        EXPECT_EQ(names_tested(fake), (std::vector<std::string>{"IN.DAT", "OUT.DAT", "THIRD.DAT"}));
        // One prompt alone, for unit 3: the opens served by an argument print nothing.
        EXPECT_EQ(fake.standard_output(), prompt("3"));
        ASSERT_NE(bound(2), nullptr);
        EXPECT_EQ(bound(2)->name, "OUT.DAT");
        EXPECT_TRUE(fake.standard_error().empty());
    }
}

// Arguments are handed out to empty fields in the order of the opens, whatever the unit number.
// Unit 2 gets the first argument and unit 4 the second, although other opens come before each of
// them.
TEST(OpenName, ANamedOpenTakesNoArgument) {
    FakeFileServices fake;
    start_library(fake, {"prog", "IN.DAT", "OUT.DAT"});
    EXPECT_EQ(run_until_end([] {
                  open_field(1, field("A.DAT"), 2);
                  open_field(2, field(""), 2);
                  open_field(3, field("B.DAT"), 2);
                  open_field(4, field(""), 2);
              }),
              -1);
    EXPECT_EQ(names_tested(fake), (std::vector<std::string>{"A.DAT", "IN.DAT", "B.DAT", "OUT.DAT"}));
    EXPECT_TRUE(fake.standard_output().empty());
}

TEST(OpenName, ArgumentsAreTrimmedAndABlankOneGoesStraightToThePrompt) {
    FakeFileServices fake;
    // The blank argument is used up by unit 2, so after the reply unit 3 gets LAST.DAT and not the
    // blank one again.
    start_library(fake, {"prog", "  SPACED.DAT  ", "   ", "LAST.DAT"});
    fake.set_standard_input("REPLY.DAT\n");
    EXPECT_EQ(run_until_end([] {
                  // The message leaves its line end waiting, and the output compared at the end
                  // shows whether the prompt wrote it.
                  run_time::write_message({"working"});
                  open_field(1, field(""), 2);
                  open_field(2, field(""), 2);  // takes the blank argument, then asks
                  open_field(3, field(""), 2);
              }),
              -1);
    EXPECT_EQ(names_tested(fake), (std::vector<std::string>{"SPACED.DAT", "REPLY.DAT", "LAST.DAT"}));
    // An argument was there to take, so the waiting line end is not written before the prompt.
    EXPECT_EQ(fake.standard_output(), "working" + prompt("2"));
}

TEST(OpenName, WithNoArgumentLeftTheWaitingLineEndComesBeforeThePrompt) {
    FakeFileServices fake;
    start_library(fake);
    fake.set_standard_input("ONE.DAT\r\nTWO.DAT\r\n");
    EXPECT_EQ(run_until_end([] {
                  run_time::write_message({"working"});
                  // A negative unit number is accepted and appears with its sign in the prompt.
                  open_field(-4, field(""), 2);
                  run_time::write_message({"more"});
                  open_field(2, field(""), 2);
              }),
              -1);
    EXPECT_EQ(names_tested(fake), (std::vector<std::string>{"ONE.DAT", "TWO.DAT"}));
    // The line stays waiting: the next message still begins with its own line end.
    EXPECT_EQ(fake.standard_output(),
              "working\r\n" + prompt("-4") + "\r\nmore\r\n" + prompt("2"));
}

TEST(OpenName, ABlankReplyRepeatsThePromptAndARepliedNameIsTrimmed) {
    FakeFileServices fake;
    start_library(fake);
    // The first reply is blanks and the second is empty, so the prompt appears three times before
    // a name arrives. Only the outer blanks of that name are removed; the one inside stays.
    fake.set_standard_input("   \r\n\r\n  GOT IT.DAT  \r\n");
    EXPECT_EQ(run_until_end([] { open_field(7, field(""), 2); }), -1);
    EXPECT_EQ(names_tested(fake), std::vector<std::string>{"GOT IT.DAT"});
    EXPECT_EQ(fake.standard_output(), prompt("7") + prompt("7") + prompt("7"));
}

TEST(OpenName, StandardInputEndingAtThePromptEnds6501WithAnEmptyName) {
    // Input may end at the first prompt, or after a blank reply has caused the prompt to be
    // repeated. Both have to end the same way.
    for (std::string input : {std::string(), std::string("   \r\n")}) {
        SCOPED_TRACE(input.size());
        FakeFileServices fake;
        start_library(fake, {"prog", "IN.DAT"});
        fake.set_standard_input(input);
        // Unit 1 uses up the only argument, which leaves unit 2 to ask for its name.
        EXPECT_EQ(run_until_end([] {
                      open_field(1, field(""), 2);
                      open_field(2, field(""), 2);
                  }),
                  1);
        // No name was ever obtained, so the diagnostic has an empty one.
        EXPECT_EQ(fake.standard_error(), diagnostic(ErrorNumber::end_of_file, "OPEN", ""));
        EXPECT_EQ(names_tested(fake), std::vector<std::string>{"IN.DAT"});
        EXPECT_EQ(bound(2), nullptr);
    }
}

// ---- the record length

TEST(OpenRecordLength, OutsideFrom1To65530Ends6315) {
    // The values lie on both sides of the range. 70000 is there for a length cut to 16 bits: it
    // would become 4464 and pass as valid.
    for (std::int32_t length : {0, -1, 65531, 65536, 70000, std::numeric_limits<std::int32_t>::min(),
                                std::numeric_limits<std::int32_t>::max()}) {
        SCOPED_TRACE(length);
        FakeFileServices fake;
        start_library(fake);
        EXPECT_EQ(run_until_end([&] { open_field(1, field("DATA.BIN"), length); }), 1);
        EXPECT_EQ(fake.standard_error(), diagnostic(ErrorNumber::record_length_out_of_range, "OPEN", "DATA.BIN"));
        // The length is checked before the file system is asked anything, so a refused open does
        // not create the file either.
        EXPECT_TRUE(open_requests(fake).empty());
        EXPECT_FALSE(fake.has_file("DATA.BIN"));
    }
}

// The field is empty and the length is wrong. The diagnostic names IN.DAT, so the name is taken
// from the arguments before the length is checked.
TEST(OpenRecordLength, IsCheckedOnTheSuppliedName) {
    FakeFileServices fake;
    start_library(fake, {"prog", "IN.DAT"});
    EXPECT_EQ(run_until_end([] { open_field(1, field(""), 0); }), 1);
    EXPECT_EQ(fake.standard_error(), diagnostic(ErrorNumber::record_length_out_of_range, "OPEN", "IN.DAT"));
}

TEST(OpenRecordLength, TheLimitsThemselvesAreAccepted) {
    struct Case {
        std::int32_t length;
        std::vector<std::size_t> write_sizes;
    };
    // The longest record goes out in pieces of 1024 bytes: 63 of them make 64,512, and the last
    // piece has the remaining 1018.
    std::vector<std::size_t> largest(63, 1024);
    largest.push_back(65530 - 63 * 1024);
    const Case cases[] = {{1, {1}}, {65530, largest}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        FakeFileServices fake;
        start_library(fake);
        std::string record(static_cast<std::size_t>(c.length), 'r');
        std::string back(record.size(), '\0');
        EXPECT_EQ(run_until_end([&] {
                      open_field(1, field("DATA.BIN"), c.length);
                      // Record 2 is written although record 1 never was, so the write starts one
                      // record length into an empty file.
                      run_time::WriteItem out[] = {{record.data(), record.size()}};
                      run_time::write_record(1, 2, out);
                      run_time::ReadItem in[] = {{back.data(), back.size()}};
                      EXPECT_EQ(run_time::read_record(1, 2, in, false), 0);
                  }),
                  -1);
        std::vector<std::size_t> sizes;
        for (const Request& request : fake.requests_of(RequestKind::write)) sizes.push_back(request.size);
        EXPECT_EQ(sizes, c.write_sizes);
        // The skipped record reads as zeros. For length 1 the file is a zero byte followed by "r".
        // The sizes checked above show that no write request was made for the gap.
        EXPECT_EQ(fake.file("DATA.BIN"), std::string(record.size(), '\0') + record);
        EXPECT_EQ(back, record);
        EXPECT_TRUE(fake.standard_error().empty());
    }
}

// ---- device names

TEST(OpenDeviceName, Ends6202WithTheCutName) {
    struct Case {
        std::string name;
        std::string shown;
    };
    // Letter case does not matter for the match, and the diagnostic keeps the case it was given.
    // The name is shown without its dot and extension, except that a bare "user" is reported as
    // CON while "USER.DAT" is reported as USER.
    const Case cases[] = {{"CON", "CON"},   {"nul", "nul"},       {"Lpt1.dat", "Lpt1"},
                          {"user", "CON"},  {"USER.DAT", "USER"}, {"aux.", "aux"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeFileServices fake;
        start_library(fake);
        EXPECT_EQ(run_until_end([&] { open_field(1, field(c.name), 2); }), 1);
        EXPECT_EQ(fake.standard_error(), diagnostic(ErrorNumber::names_a_device, "OPEN", c.shown));
        // The refusal comes before the existence test.
        EXPECT_TRUE(open_requests(fake).empty());
    }
}

TEST(OpenDeviceName, NamesThatOnlyLookLikeDevicesAreFiles) {
    // The match needs the whole name. A longer or shorter word, a number outside the known ports,
    // a directory in front or a second dot each make it an ordinary file name.
    for (std::string name : {"CONFIG", "CO", "LPT5.DAT", "sub/CON", "/dev/NUL.DAT", "CONS.DAT", "PRN.X.Y"}) {
        SCOPED_TRACE(name);
        FakeFileServices fake;
        start_library(fake);
        EXPECT_EQ(run_until_end([&] { open_field(1, field(name), 2); }), -1);
        EXPECT_EQ(names_tested(fake), std::vector<std::string>{name});
        EXPECT_TRUE(fake.standard_error().empty());
    }
}

// ---- the same file on two units

TEST(OpenSameFile, BoundToAnotherUnitEnds6413) {
    // same tells whether the second open has to be refused as the file of the first. The current
    // directory is optional because the fake can also report that there is none.
    struct Case {
        std::string first;
        std::string second;
        std::optional<std::string> current_directory;
        bool same;
    };
    // Names are completed with the current directory, freed of "." and ".." and compared without
    // regard to letter case. From /work, "../DATA.BIN" becomes "/DATA.BIN" and so meets the fourth
    // name of that form, while "sub/DATA.BIN" stays a different file.
    const Case cases[] = {
        {"DATA.BIN", "DATA.BIN", "/work", true},
        {"DATA.BIN", "data.bin", "/work", true},
        {"DATA.BIN", "./DATA.BIN", "/work", true},
        {"DATA.BIN", "/work/DATA.BIN", "/work", true},
        {"DATA.BIN", "/WORK/data.BIN", "/work", true},
        {"/work/x.dat", "X.DAT", "/work", true},
        {"DATA.BIN", "../work/DATA.BIN", "/work", true},
        {"sub/DATA.BIN", "sub/other/../DATA.BIN", "/work", true},
        {"../DATA.BIN", "/DATA.BIN", "/work", true},
        {"DATA.BIN", "sub/DATA.BIN", "/work", false},
        {"DATA.BIN", "/DATA.BIN", "/work", false},
        {"DATA.BIN", "DATA.BI", "/work", false},
        {"DATA.BIN", "DATA.BIN.1", "/work", false},
        // Without a current directory the names are compared as they stand.
        {"DATA.BIN", "data.BIN", std::nullopt, true},
        {"DATA.BIN", "./DATA.BIN", std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first + " / " + c.second);
        FakeFileServices fake;
        start_library(fake);
        fake.set_current_directory(c.current_directory);
        int status = run_until_end([&] {
            open_field(1, c.first, 2);
            open_field(2, c.second, 2);
        });
        if (c.same) {
            EXPECT_EQ(status, 1);
            // The diagnostic gives the second name as the program wrote it, not the completed
            // path.
            EXPECT_EQ(fake.standard_error(), diagnostic(ErrorNumber::bound_to_another_unit, "OPEN", c.second));
            EXPECT_EQ(names_tested(fake), std::vector<std::string>{c.first}) << "nothing is opened for unit 2";
        } else {
            EXPECT_EQ(status, -1);
            EXPECT_TRUE(fake.standard_error().empty());
            EXPECT_NE(bound(2), nullptr);
        }
    }
}

// Names that the name test takes for two files may reach one: the system's
// identity of the opened file decides, the new handle is closed and the
// later name is in the diagnostic. The unit being opened again is not
// compared with its own old file.
TEST(OpenSameFile, TwoNamesOfOneFileEnd6413AndCloseTheNewHandle) {
    FakeFileServices fake;
    start_library(fake);
    fake.add_file("DATA.BIN", "abcd");
    fake.add_file("LINK.BIN", "abcd");
    // Tells the fake to report one identity for both names, as a link would. The names themselves
    // differ, so only the opened handle can reveal the conflict.
    fake.same_identity("LINK.BIN", "DATA.BIN");
    // The handles are copied while the units are still bound, because the error ends the program
    // and empties the table.
    Handle first = -1, other = -1;
    EXPECT_EQ(run_until_end([&] {
                  open_field(1, "LINK.BIN", 2);
                  open_field(1, "DATA.BIN", 2);  // the same unit: no conflict
                  open_field(2, "OTHER.BIN", 2);
                  first = bound(1)->handle;
                  other = bound(2)->handle;
                  open_field(2, "LINK.BIN", 2);
              }),
              1);
    EXPECT_EQ(fake.standard_error(), diagnostic(ErrorNumber::bound_to_another_unit, "OPEN", "LINK.BIN"));
    std::vector<Handle> closed;
    for (const Request& close : fake.requests_of(RequestKind::close)) closed.push_back(close.handle);
    // Guards the step back from the end of the list below. Unit 1 changing from LINK.BIN to
    // DATA.BIN has added a close of its own before the last three.
    ASSERT_GE(closed.size(), 3u);
    // Unit 2 gives up OTHER.BIN, the new handle of LINK.BIN is closed, and
    // the end of the program closes unit 1 alone.
    const std::vector<Handle> last_three(closed.end() - 3, closed.end());
    EXPECT_EQ(last_three[0], other);
    // The test never sees the number of the refused handle, so it is recognised as neither of the
    // two known ones.
    EXPECT_NE(last_three[1], first);
    EXPECT_NE(last_three[1], other);
    EXPECT_EQ(last_three[2], first);
    EXPECT_EQ(fake.open_handles(), 0u);
}

TEST(OpenSameFile, TheSameUnitOpenedAgainGivesUpItsOldFileFirst) {
    FakeFileServices fake;
    start_library(fake);
    fake.add_file("DATA.BIN", "abcd");
    fake.add_file("OTHER.BIN", "wxyz");
    std::vector<std::string> before_reopen;
    Handle old_handle = -1;
    std::string word(2, '\0');
    EXPECT_EQ(run_until_end([&] {
                  open_field(1, "DATA.BIN", 2);
                  open_field(2, "OTHER.BIN", 2);
                  run_time::ReadItem item[] = {{word.data(), word.size()}};
                  // Reading record 2 moves the old handle away from the start, so position 0 after
                  // the reopening shows that the unit begins afresh.
                  run_time::read_record(1, 2, item, false);
                  // Everything up to this point is taken as given; the reopening is judged by what
                  // follows it.
                  before_reopen = open_requests(fake);
                  old_handle = bound(1)->handle;
                  open_field(1, "DATA.BIN", 2);
                  EXPECT_EQ(fake.position(bound(1)->handle), 0);
                  open_field(2, "DATA.BIN", 2);  // unit 1 holds it: refused
              }),
              1);
    std::vector<std::string> expected = before_reopen;
    // The old file is closed before the existence test of the new one. In the other order the unit
    // would hold two handles for a time.
    expected.insert(expected.end(), {"close", "exists DATA.BIN", "open DATA.BIN read-write"});
    std::vector<std::string> requests = open_requests(fake);
    ASSERT_GE(requests.size(), expected.size());
    // Only the start of the list is compared, because the end of the program adds further closes
    // after it.
    EXPECT_EQ(std::vector<std::string>(requests.begin(), requests.begin() + static_cast<std::ptrdiff_t>(expected.size())),
              expected);
    EXPECT_EQ(fake.requests_of(RequestKind::close).front().handle, old_handle);
    EXPECT_EQ(fake.standard_error(), diagnostic(ErrorNumber::bound_to_another_unit, "OPEN", "DATA.BIN"));
}

// ---- the existence test and the open attempts

struct AttemptCase {
    // One starting state of F.DAT and what an open makes of it. requests is the complete list in
    // order, and granted is the access of the handle that stays bound.
    const char* title;
    std::function<void(FakeFileServices&)> set_up;
    std::vector<std::string> requests;
    Access granted;
};

// An existing file is tried with one access after another until one is granted. When an attempt
// finds the file missing, it is created. After a read-write attempt the new handle is kept. After
// a read-only or write-only attempt it is closed, and the file is opened again with that access,
// so the unit does not get more access than was granted.
const AttemptCase attempt_cases[] = {
    {"an existing file that allows reading and writing",
     [](FakeFileServices& fake) { fake.add_file("F.DAT", "old"); },
     {"exists F.DAT", "open F.DAT read-write"},
     Access::read_write},
    {"an existing read-only file",
     [](FakeFileServices& fake) { fake.add_file("F.DAT", "old", true, false); },
     {"exists F.DAT", "open F.DAT read-write", "open F.DAT read"},
     Access::read},
    {"an existing write-only file",
     [](FakeFileServices& fake) { fake.add_file("F.DAT", "old", false, true); },
     {"exists F.DAT", "open F.DAT read-write", "open F.DAT read", "open F.DAT write"},
     Access::write},
    {"a missing file",
     [](FakeFileServices&) {},
     {"exists F.DAT", "open F.DAT read-write", "create F.DAT"},
     Access::read_write},
    {"a missing file, read-write refused",
     [](FakeFileServices& fake) { fake.refuse(refuse_open("F.DAT", Access::read_write, FileError::access_denied)); },
     {"exists F.DAT", "open F.DAT read-write", "open F.DAT read", "create F.DAT", "close", "open F.DAT read"},
     Access::read},
    {"a missing file, read-write and read-only refused",
     [](FakeFileServices& fake) {
         fake.refuse(refuse_open("F.DAT", Access::read_write, FileError::sharing_violation));
         fake.refuse(refuse_open("F.DAT", Access::read, FileError::sharing_violation));
     },
     {"exists F.DAT", "open F.DAT read-write", "open F.DAT read", "open F.DAT write", "create F.DAT", "close",
      "open F.DAT write"},
     Access::write},
};

TEST(OpenAttempts, TestExistenceThenTryReadWriteReadOnlyWriteOnly) {
    for (const AttemptCase& c : attempt_cases) {
        SCOPED_TRACE(c.title);
        FakeFileServices fake;
        start_library(fake);
        // Runs after start_library, so the files and refusals are in place for the open under
        // test.
        c.set_up(fake);
        // A missing file counts as empty, so the comparison at the end also shows that a newly
        // created file has nothing in it.
        std::string before = fake.has_file("F.DAT") ? fake.file("F.DAT") : std::string();
        EXPECT_EQ(run_until_end([] { open_field(1, field("F.DAT"), 2); }), -1);
        EXPECT_EQ(open_requests(fake), c.requests);
        ASSERT_NE(bound(1), nullptr);
        EXPECT_EQ(fake.access_of(bound(1)->handle), c.granted);
        EXPECT_EQ(fake.open_handles(), 1u) << "only the bound handle stays open";
        ASSERT_TRUE(fake.has_file("F.DAT"));
        EXPECT_EQ(fake.file("F.DAT"), before) << "nothing is truncated or written";
    }
}

TEST(OpenAttempts, AFileThatAppearsAfterTheExistenceTestIsNotTaken) {
    FakeFileServices fake;
    start_library(fake);
    // The existence test reports the file missing, yet an open then succeeds. The open gives the
    // handle back and ends with the file_exists error, so a file that someone else has just made
    // is not used.
    fake.appear_after_existence_test("RACE.DAT");
    EXPECT_EQ(run_until_end([] { open_field(1, field("RACE.DAT"), 2); }), 1);
    EXPECT_EQ(fake.standard_error(), diagnostic(ErrorNumber::file_exists, "OPEN", "RACE.DAT"));
    EXPECT_TRUE(fake.requests_of(RequestKind::create).empty());
    EXPECT_EQ(fake.requests_of(RequestKind::open).size(), fake.requests_of(RequestKind::close).size())
        << "every handle it got was given back";
    EXPECT_GE(fake.requests_of(RequestKind::open).size(), 1u);
    EXPECT_EQ(fake.open_handles(), 0u);
    EXPECT_EQ(bound(1), nullptr);
}

// Pairs a cause reported by the file system with the number the program ends with.
struct RefusalCase {
    FileError cause;
    ErrorNumber number;
};

// Several causes share a number: a sharing violation, a lock violation and a full disk are
// reported like a denied access. A bad handle and the unspecific cause are reported as an invalid
// access.
const RefusalCase refusal_cases[] = {
    {FileError::access_denied, ErrorNumber::access_denied},
    {FileError::sharing_violation, ErrorNumber::access_denied},
    {FileError::lock_violation, ErrorNumber::access_denied},
    {FileError::no_space, ErrorNumber::access_denied},
    {FileError::file_exists, ErrorNumber::file_exists},
    {FileError::not_found, ErrorNumber::file_not_found},
    {FileError::path_not_found, ErrorNumber::file_not_found},
    {FileError::too_many_open_files, ErrorNumber::too_many_open_files},
    {FileError::invalid_access, ErrorNumber::invalid_access},
    {FileError::bad_handle, ErrorNumber::invalid_access},
    {FileError::other, ErrorNumber::invalid_access},
};

TEST(OpenRefused, TheCauseSelectsTheNumber) {
    for (const RefusalCase& c : refusal_cases) {
        // The cause is met on two paths: an existing file refuses every open, and a missing one
        // refuses its creation.
        for (bool file_exists : {true, false}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(c.number)) + " cause " +
                         std::to_string(static_cast<int>(c.cause)) +
                         (file_exists ? ", existing file" : ", missing file"));
            FakeFileServices fake;
            start_library(fake);
            if (file_exists) {
                fake.add_file("F.DAT", "old");
                fake.refuse(refuse_open("F.DAT", std::nullopt, c.cause));
            } else {
                // A refused creation does not end the open. The next access is tried and leads to
                // another creation, which is why this path also counts three opens.
                fake.refuse(refuse_create("F.DAT", c.cause));
            }
            EXPECT_EQ(run_until_end([] { open_field(1, field("F.DAT"), 2); }), 1);
            EXPECT_EQ(fake.standard_error(), diagnostic(c.number, "OPEN", "F.DAT"));
            // All three accesses were asked for, and a failed open leaves nothing bound or open.
            EXPECT_EQ(fake.requests_of(RequestKind::open).size(), 3u);
            EXPECT_EQ(fake.open_handles(), 0u);
            // No attempt produced a handle, so there is nothing to close.
            EXPECT_TRUE(fake.requests_of(RequestKind::close).empty());
            EXPECT_EQ(bound_units(), 0u);
            if (!file_exists) {
                EXPECT_FALSE(fake.has_file("F.DAT"));
            }
        }
    }
}

TEST(OpenRefused, TheLastRefusalSelectsTheNumber) {
    struct Case {
        FileError read_write, read, write;
        ErrorNumber number;
    };
    // In each row the first two causes lead to other numbers than the expected one. The first row
    // would give access_denied twice, but the write-only attempt comes last and its path_not_found
    // gives file_not_found.
    const Case cases[] = {
        {FileError::access_denied, FileError::sharing_violation, FileError::path_not_found,
         ErrorNumber::file_not_found},
        {FileError::not_found, FileError::invalid_access, FileError::too_many_open_files,
         ErrorNumber::too_many_open_files},
        {FileError::too_many_open_files, FileError::not_found, FileError::lock_violation, ErrorNumber::access_denied},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.number));
        FakeFileServices fake;
        start_library(fake);
        fake.add_file("F.DAT", "old");
        fake.refuse(refuse_open("F.DAT", Access::read_write, c.read_write));
        fake.refuse(refuse_open("F.DAT", Access::read, c.read));
        fake.refuse(refuse_open("F.DAT", Access::write, c.write));
        EXPECT_EQ(run_until_end([] { open_field(1, field("F.DAT"), 2); }), 1);
        EXPECT_EQ(fake.standard_error(), diagnostic(c.number, "OPEN", "F.DAT"));
    }
}

TEST(OpenRefused, ADirectoryIsRefusedByEveryAttemptWith6414) {
    FakeFileServices fake;
    start_library(fake);
    fake.add_directory("SUBDIR");
    EXPECT_EQ(run_until_end([] { open_field(1, field("SUBDIR"), 2880); }), 1);
    EXPECT_EQ(fake.standard_error(), diagnostic(ErrorNumber::access_denied, "OPEN", "SUBDIR"));
    // The directory passes the existence test, so all three accesses are tried and nothing is
    // created in its place.
    EXPECT_EQ(open_requests(fake), (std::vector<std::string>{"exists SUBDIR", "open SUBDIR read-write",
                                                             "open SUBDIR read", "open SUBDIR write"}));
}

TEST(OpenRefused, AFailedReopenLeavesTheUnitUnbound) {
    FakeFileServices fake;
    start_library(fake);
    fake.add_file("GOOD.DAT", "ab");
    fake.add_directory("SUBDIR");
    Handle old_handle = -1;
    // The unit gives up GOOD.DAT before SUBDIR is tried. The failure therefore leaves the unit
    // without a file; the old one is not put back.
    EXPECT_EQ(run_until_end([&] {
                  open_field(1, field("GOOD.DAT"), 2);
                  old_handle = bound(1)->handle;
                  open_field(1, field("SUBDIR"), 2);
              }),
              1);
    EXPECT_EQ(fake.standard_error(), diagnostic(ErrorNumber::access_denied, "OPEN", "SUBDIR"));
    std::vector<Request> closes = fake.requests_of(RequestKind::close);
    // Also makes the access to the first element below valid.
    ASSERT_EQ(closes.size(), 1u) << "the old file is closed once, and no handle of the failed open";
    EXPECT_EQ(closes[0].handle, old_handle);
    EXPECT_EQ(bound(1), nullptr);
    EXPECT_EQ(fake.open_handles(), 0u);
}

// ---- the unit table

std::string numbered(const char* stem, int number) {
    // numbered("F", 7) gives "F7.DAT", so each unit gets a file of its own and no open is refused
    // as a file already in use.
    return std::string(stem) + std::to_string(number) + ".DAT";
}

TEST(OpenUnitTable, HoldsTwentyUnitsAndRefusesATwentyFirstWith6418) {
    FakeFileServices fake;
    start_library(fake);
    // The count is taken while the program still runs, because the error at the end empties the
    // table.
    std::size_t bound_before = 0;
    EXPECT_EQ(run_until_end([&] {
                  for (int unit = 1; unit <= 20; ++unit) {
                      // The units are 3, 6 and so on up to 60, which shows that a unit number is
                      // not a place in the table. Unit 30 is among them and can be opened again;
                      // unit 100 is new and would need a free slot.
                      open_field(static_cast<std::int16_t>(unit * 3), numbered("F", unit), 2);
                  }
                  bound_before = bound_units();
                  // A bound unit may still be opened again while the table is full.
                  open_field(30, "AGAIN.DAT", 2);
                  open_field(100, "F21.DAT", 2);
              }),
              1);
    EXPECT_EQ(bound_before, 20u);
    EXPECT_EQ(fake.standard_error(), diagnostic(ErrorNumber::no_free_unit_slot, "OPEN", "F21.DAT"));
    // Nothing stays open: not the file unit 30 gave up, not the one that found no slot.
    EXPECT_EQ(fake.open_handles(), 0u);
    EXPECT_EQ(bound_units(), 0u);
}

}  // namespace
