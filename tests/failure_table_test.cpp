// Every way a file statement or a console write can fail, each made to
// happen, with the diagnostic, the exit status and the state of every file
// that the failure leaves. Real conditions run the built programs as child
// processes; the conditions that Linux cannot be made to produce on demand
// are injected through the fake file layer into the library in this process.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "child_process.h"
#include "console_text.h"
#include "directory_state.h"
#include "failing_allocation.h"
#include "fake_file_services.h"
#include "library.h"
#include "record_file.h"
#include "reference_results.h"
#include "runtime_harness.h"
#include "temporary_directory.h"

namespace {

using namespace testing_support;
using run_time::ErrorNumber;

// ---- expected console bytes

// The catalogue spelled out, by the digits the diagnostics show. The rows
// take their texts from the library, and this holds the library to them.
const std::map<int, std::string> catalogue = {
    {6202, "a device cannot be used as a record file"},
    {6311, "record number less than 1"},
    {6315, "record length not in the range 1 to 65530"},
    {6412, "invalid function, access code or data"},
    {6413, "file already connected to another unit"},
    {6414, "access denied"},
    {6415, "file already exists"},
    {6416, "file or path not found"},
    {6417, "too many open files"},
    {6418, "too many units connected"},
    {6421, "write refused: access denied or locked"},
    {6422, "no space left on device"},
    {6500, "read refused"},
    {6501, "end of file encountered"},
    {6508, "record too short for the items read"},
    {6601, "items longer than the record"},
    {6700, "not enough memory for the file"},
};

// Loops over the literal table and asks the library for the text of each number. A text changed in
// the library alone is caught here, although the failure rows, which build their diagnostics
// through the library, would still agree with it.
TEST(Catalogue, GivesEachNumberItsText) {
    for (const auto& [number, text] : catalogue) {
        // ErrorNumber is brace-initialised, which does not allow narrowing, so the int key is cast
        // to 16 bits first. The number streamed at the end tells which entry of the loop failed.
        EXPECT_EQ(run_time::catalogue_text(ErrorNumber{static_cast<std::int16_t>(number)}), text) << number;
    }
}

// The line end after the second message is left off. Rows append it themselves, because the bytes
// that follow differ: most rows stop after the line end, while the prompt row goes on with the
// prompt.
const std::string rowmask_messages = "application du masque sur l'image\r\nmasque en cours...";

// Builds the text without its closing line end, which the callers add. The names are passed as the
// program was given them, so a row with ./in.fts expects that spelling and not a shortened path.
std::string blkswap_first_message(const std::string& input, const std::string& output) {
    return "transformation " + field(input) + "-> " + field(output) + " en cours...";
}

// ---- test files

const std::string blocks = pseudo_random_bytes(3 * block_size + 100, 1);  // header, two blocks, a piece
// The first block is what out.fts holds in the rows where blkswap stops after its first message,
// so these bytes are expected there unchanged. It is cut from blocks and has to stay below it,
// since constants of one source file are initialised from top to bottom.
const std::string header = blocks.substr(0, block_size);
const std::string image = pseudo_random_bytes(image_end, 2);
// An image that ends at an odd length inside row 3.
const std::string cut_image = pseudo_random_bytes(block_size + 2 * image_columns * 2 + 2 * 100 + 1, 3);

// ---- cases run as child processes

enum class Console { collected, full_device, write_sealed };

// Rows fill this with designated initializers and leave out what they do not need, so the members
// carry defaults. The designators must keep the order of declaration, so moving a member here
// breaks the rows that name it.
struct ProgramCase {
    std::string program{};
    std::vector<std::string> arguments{};
    DirectoryState before{};
    std::map<std::string, std::filesystem::perms> permissions{};  // set after the entries are made
    std::vector<std::string> sockets{};                            // names to bind as sockets
    // Takes effect only if the tests run as root, who is not held back by permission bits. The
    // child then runs under another user and group; otherwise it keeps the user of the tests.
    bool unprivileged = false;  // the refused permission needs a user other than root
    Console console = Console::collected;
    std::optional<unsigned long> open_file_limit{};
    std::optional<unsigned long> file_size_limit{};
    // Compared with the state of the whole temporary directory after the run. A row that leaves it
    // empty expects the program to have left no file behind.
    DirectoryState after{};
};

// ---- cases run in this process on the fake file layer

struct LibraryCase {
    // Sets up the fake files and refusals before the library is started on them.
    std::function<void(FakeFileServices&)> prepare{};
    // The calls expected to end the program. They run under run_until_end, which hands back the
    // exit status instead of ending the test process.
    std::function<void()> statements{};
    // The files afterwards, by name; nullopt: no such file.
    std::vector<std::pair<std::string, std::optional<std::string>>> after{};
};

// One row of the table. The alternative held in run decides whether the row starts a child process
// or calls the library directly; the expected output, diagnostic and status are checked the same
// way for both.
struct FailureRow {
    std::string name;
    std::variant<ProgramCase, LibraryCase> run;
    std::string standard_output;
    std::string standard_error;
    int status = 1;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FailureRow. It makes test listings and failure messages show the row's name instead of a dump of
// its bytes.
void PrintTo(const FailureRow& row, std::ostream* out) {
    *out << row.name;
}

// ---- making the conditions

std::vector<char> name_field(const std::string& name) {
    // The braces hold two string iterators, which do not convert to char, so this picks the range
    // constructor and copies the characters without a terminating zero.
    return {name.begin(), name.end()};
}

// Opens a unit the way the rows need it, from a string. The characters sit in a local vector, so
// that they exist for the length of the call.
void open_named(std::int16_t unit, const std::string& name, std::int32_t record_length) {
    std::vector<char> name_chars = name_field(name);
    run_time::open_unit(unit, name_chars, record_length);
}

// Writes the string as the single item of one record; the braces pass a list of length 1 that
// points at the local item. The size is not checked here, so a row can hand over more bytes than
// the record holds.
void write_bytes(std::int16_t unit, std::int32_t record, const std::string& bytes) {
    run_time::WriteItem item{bytes.data(), bytes.size()};
    run_time::write_record(unit, record, {&item, 1});
}

// Reads one item into a scratch buffer that is thrown away. The rows that use it expect the read
// to fail, so only the requested size matters.
void read_bytes(std::int16_t unit, std::int32_t record, std::size_t size) {
    std::string bytes(size, '\0');
    run_time::ReadItem item{bytes.data(), bytes.size()};
    run_time::read_record(unit, record, {&item, 1}, false);
}

// The closure captures copies of both strings. It is run long after the row was built, when the
// arguments of this call are gone.
std::function<void(FakeFileServices&)> with_file(const std::string& name, const std::string& bytes) {
    return [=](FakeFileServices& files) { files.add_file(name, bytes); };
}

// Every open and create request is refused with the cause.
std::function<void(FakeFileServices&)> opens_refused(FileError cause) {
    return [=](FakeFileServices& files) {
        // The file is there before the refusals start, so a row can check afterwards that its
        // bytes were left alone.
        files.add_file("img.fts", image);
        files.refuse([=](const Request& request) -> std::optional<FileError> {
            // Both kinds are refused, so the row does not depend on which of them the library
            // uses. Returning no cause lets the other requests through, among them the write of
            // the diagnostic.
            if (request.kind == RequestKind::open || request.kind == RequestKind::create) return cause;
            return std::nullopt;
        });
    };
}

// The file write requests from the numbered one (counted from 1) on are
// refused with the cause.
std::function<void(FakeFileServices&)> file_writes_refused(int from_request, FileError cause, std::string start = "") {
    return [=](FakeFileServices& files) {
        files.add_file("img.fts", start);
        // The count is shared through a pointer because the inner closure cannot change a captured
        // copy, and because copies of the std::function must go on with the same count. It is made
        // inside the outer closure, so a new preparation starts again at zero.
        auto seen = std::make_shared<int>(0);
        files.refuse([=](const Request& request) -> std::optional<FileError> {
            // Console writes use the handles up to standard_error. They are neither counted nor
            // refused, so the diagnostic still comes out and the numbering covers file writes
            // alone.
            if (request.kind != RequestKind::write || request.handle <= run_time::standard_error) return std::nullopt;
            // Counts first, then compares. With from_request 2 the first write gives 1 and passes,
            // the second gives 2 and is refused, and so is any later one. With 1 no file write
            // succeeds.
            if (++*seen >= from_request) return cause;
            return std::nullopt;
        });
    };
}

// Builds the table, grouped by the statement that fails. A row's place has no meaning, but its
// name does: it becomes the name of the test and must be unique.
std::vector<FailureRow> failure_rows() {
    // The bits are given to owner, group and others alike. If the tests run as root, the entries
    // belong to root and the child is judged by the bits for others; if they run as a normal user,
    // the owner bits count.
    const std::filesystem::perms read_only = std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                                             std::filesystem::perms::others_read;
    const std::filesystem::perms write_only = std::filesystem::perms::owner_write |
                                              std::filesystem::perms::group_write |
                                              std::filesystem::perms::others_write;
    // The directory can be listed and entered, but without write permission no new entry can be
    // made in it.
    const std::filesystem::perms closed_directory = read_only | std::filesystem::perms::owner_exec |
                                                    std::filesystem::perms::group_exec |
                                                    std::filesystem::perms::others_exec;
    // What a run has printed when it fails after the header was written and the first message
    // shown.
    const std::string converted_header_message = blkswap_first_message("in.fts", "out.fts") + "\r\n";
    // The second block of the converted output. The row with the file size limit expects the
    // beginning of it after the header.
    const std::string block_2 = swapped_blocks(blocks).substr(block_size, block_size);

    std::vector<FailureRow> rows;
    // Takes its arguments by value and moves them into the row. The status is fixed at 1, so a row
    // with another exit status cannot be made through this helper.
    auto program_row = [&](std::string name, ProgramCase run, std::string out, std::string error) {
        rows.push_back({std::move(name), std::move(run), std::move(out), std::move(error), 1});
    };
    // Expects nothing on standard output, since the statements of these rows write to files only.
    auto library_row = [&](std::string name, LibraryCase run, std::string error) {
        rows.push_back({std::move(name), std::move(run), "", std::move(error), 1});
    };
    const DirectoryState with_input = {{"in.fts", Entry::file(blocks)}};
    const DirectoryState with_image = {{"img.fts", Entry::file(image)}};

    // ---- OPEN
    program_row("DeviceName", {.program = "rowmask", .arguments = {"CON"}}, rowmask_messages + "\r\n",
                diagnostic(ErrorNumber::names_a_device, "OPEN", "CON"));
    // The diagnostic names the device without the extension but in the letter case given: Lpt1.dat
    // becomes Lpt1. Standard output is empty because the first open already fails, before any
    // message.
    program_row("DeviceNameWithExtension", {.program = "blkswap", .arguments = {"Lpt1.dat", "out.fts"}}, "",
                diagnostic(ErrorNumber::names_a_device, "OPEN", "Lpt1"));
    // The second open is refused only after the first message. The header has been written by
    // then, but onto the input itself, which puts back the same bytes, so the file is expected
    // unchanged.
    program_row("FileBoundTwice",
                {.program = "blkswap", .arguments = {"in.fts", "in.fts"}, .before = with_input, .after = with_input},
                blkswap_first_message("in.fts", "in.fts") + "\r\n",
                diagnostic(ErrorNumber::bound_to_another_unit, "OPEN", "in.fts"));
    // The two spellings lead to one file, so comparing the names as given would not find the
    // clash. The diagnostic still shows the second spelling.
    program_row("FileBoundTwiceUnderAnotherPath",
                {.program = "blkswap", .arguments = {"in.fts", "./in.fts"}, .before = with_input, .after = with_input},
                blkswap_first_message("in.fts", "./in.fts") + "\r\n",
                diagnostic(ErrorNumber::bound_to_another_unit, "OPEN", "./in.fts"));
    // Linux keeps the two names apart, the library does not.
    program_row("FileBoundTwiceInOtherLetterCase",
                {.program = "blkswap",
                 .arguments = {"in.fts", "IN.FTS"},
                 .before = with_input,
                 .after = {{"in.fts", Entry::file(blocks)}, {"IN.FTS", Entry::file(header)}}},
                blkswap_first_message("in.fts", "IN.FTS") + "\r\n",
                diagnostic(ErrorNumber::bound_to_another_unit, "OPEN", "IN.FTS"));
    library_row("NoMemoryForTheFile",
                {.prepare = [](FakeFileServices&) {},
                 .statements =
                     [] {
                         // Armed just before the open, so that allocations made while the test
                         // prepares cannot use it up. Only the first request of exactly this size
                         // fails. The file must not exist afterwards, which holds the library to
                         // asking for this memory before it creates the file.
                         fail_next_allocation_of_size(sizeof(run_time::RecordFile));
                         open_named(1, "img.fts", 2);
                     },
                 .after = {{"img.fts", std::nullopt}}},
                diagnostic(ErrorNumber::no_memory, "OPEN", "img.fts"));
    // Zero lies just below the allowed range of 1 to 65530. The file must be missing afterwards,
    // so the length has to be tested before anything is created.
    library_row("RecordLengthZero",
                {.prepare = [](FakeFileServices&) {},
                 .statements = [] { open_named(1, "img.fts", 0); },
                 .after = {{"img.fts", std::nullopt}}},
                diagnostic(ErrorNumber::record_length_out_of_range, "OPEN", "img.fts"));
    // 65531 is one above the upper limit, so this row and the one for zero pin both ends of the
    // range.
    library_row("RecordLengthAboveTheLimit",
                {.prepare = [](FakeFileServices&) {},
                 .statements = [] { open_named(1, "img.fts", 65531); },
                 .after = {{"img.fts", std::nullopt}}},
                diagnostic(ErrorNumber::record_length_out_of_range, "OPEN", "img.fts"));
    program_row("Directory",
                {.program = "rowmask",
                 .arguments = {"sub"},
                 .before = {{"sub", Entry::directory()}},
                 .after = {{"sub", Entry::directory()}}},
                rowmask_messages + "\r\n", diagnostic(ErrorNumber::access_denied, "OPEN", "sub"));
    // Opening fails outright here. With only one of the two permissions missing, the open succeeds
    // and the failure moves to READ or WRITE, as the rows for write-only and read-only files show.
    program_row("NeitherReadableNorWritable",
                {.program = "rowmask",
                 .arguments = {"img.fts"},
                 .before = with_image,
                 .permissions = {{"img.fts", std::filesystem::perms::none}},
                 .unprivileged = true,
                 .after = with_image},
                rowmask_messages + "\r\n", diagnostic(ErrorNumber::access_denied, "OPEN", "img.fts"));
    program_row("DirectoryThatMayNotBeWritten",
                {.program = "blkswap",
                 .arguments = {"in.fts", "ro/out.fts"},
                 .before = {{"in.fts", Entry::file(blocks)}, {"ro", Entry::directory()}},
                 .permissions = {{"ro", closed_directory}},
                 .unprivileged = true,
                 .after = {{"in.fts", Entry::file(blocks)}, {"ro", Entry::directory()}}},
                "", diagnostic(ErrorNumber::access_denied, "OPEN", "ro/out.fts"));
    // On an open, a sharing violation, a lock violation and a plain refusal share the number for
    // denied access. The image must stay as it was.
    library_row("SharingViolation",
                {.prepare = opens_refused(FileError::sharing_violation),
                 .statements = [] { open_named(1, "img.fts", 2); },
                 .after = {{"img.fts", image}}},
                diagnostic(ErrorNumber::access_denied, "OPEN", "img.fts"));
    library_row("LockViolation",
                {.prepare = opens_refused(FileError::lock_violation),
                 .statements = [] { open_named(1, "img.fts", 2); },
                 .after = {{"img.fts", image}}},
                diagnostic(ErrorNumber::access_denied, "OPEN", "img.fts"));
    // The name is taken by the link although no file can be reached through it. The expected state
    // lists the link and no gone.fts, so the program must not create the target either.
    program_row("DanglingLink",
                {.program = "blkswap",
                 .arguments = {"in.fts", "link.fts"},
                 .before = {{"in.fts", Entry::file(blocks)}, {"link.fts", Entry::link("gone.fts")}},
                 .after = {{"in.fts", Entry::file(blocks)}, {"link.fts", Entry::link("gone.fts")}}},
                "", diagnostic(ErrorNumber::file_exists, "OPEN", "link.fts"));
    // The fake layer puts the file in place between the library's test for existence and its
    // attempt to create it. The open must then fail and leave the newcomer as it is, here empty.
    library_row("FileAppearsAfterTheExistenceTest",
                {.prepare = [](FakeFileServices& files) { files.appear_after_existence_test("new.fts"); },
                 .statements = [] { open_named(1, "new.fts", 2); },
                 .after = {{"new.fts", ""}}},
                diagnostic(ErrorNumber::file_exists, "OPEN", "new.fts"));
    program_row("MissingDirectory", {.program = "rowmask", .arguments = {"no/img.fts"}}, rowmask_messages + "\r\n",
                diagnostic(ErrorNumber::file_not_found, "OPEN", "no/img.fts"));
    // The link points to itself, so following it never reaches a file. The table counts this as a
    // file that was not found.
    program_row("LinkLoop",
                {.program = "rowmask",
                 .arguments = {"loop.fts"},
                 .before = {{"loop.fts", Entry::link("loop.fts")}},
                 .after = {{"loop.fts", Entry::link("loop.fts")}}},
                rowmask_messages + "\r\n", diagnostic(ErrorNumber::file_not_found, "OPEN", "loop.fts"));
    // The path uses a regular file as if it were a directory. The result is the same number as for
    // a directory that is missing.
    program_row("FileInThePlaceOfADirectory",
                {.program = "rowmask", .arguments = {"img.fts/a"}, .before = with_image, .after = with_image},
                rowmask_messages + "\r\n", diagnostic(ErrorNumber::file_not_found, "OPEN", "img.fts/a"));
    // Standard input, output and error and the loader take the four handles
    // allowed; the second open of the conversion phase finds none left.
    program_row("TooManyOpenFiles",
                {.program = "blkswap",
                 .arguments = {"in.fts", "out.fts"},
                 .before = with_input,
                 .open_file_limit = 4,
                 .after = {{"in.fts", Entry::file(blocks)}, {"out.fts", Entry::file(header)}}},
                converted_header_message, diagnostic(ErrorNumber::too_many_open_files, "OPEN", "out.fts"));
    library_row("TooManyOpenFilesInTheSystem",
                {.prepare = opens_refused(FileError::too_many_open_files),
                 .statements = [] { open_named(1, "img.fts", 2); },
                 .after = {{"img.fts", image}}},
                diagnostic(ErrorNumber::too_many_open_files, "OPEN", "img.fts"));
    // Shares its number with causes that the table does not list, as the socket row shows.
    library_row("InvalidAccessCode",
                {.prepare = opens_refused(FileError::invalid_access),
                 .statements = [] { open_named(1, "img.fts", 2); },
                 .after = {{"img.fts", image}}},
                diagnostic(ErrorNumber::invalid_access, "OPEN", "img.fts"));
    // Linux refuses to open a socket, with a cause the table does not list.
    program_row("CauseNotListed",
                {.program = "rowmask", .arguments = {"sock"}, .sockets = {"sock"}, .after = {{"sock", Entry::other()}}},
                rowmask_messages + "\r\n", diagnostic(ErrorNumber::invalid_access, "OPEN", "sock"));
    // The open comes before the search for a slot: the file is created.
    library_row("AllUnitSlotsInUse",
                {.prepare = [](FakeFileServices&) {},
                 .statements =
                     [] {
                         // Fills the 20 slots. The files need different names, because a name
                         // already bound to another unit would end the run with a different error.
                         for (std::int16_t unit = 1; unit <= 20; ++unit) {
                             open_named(unit, std::string("f") + std::to_string(unit), 2);
                         }
                         // One unit more than there are slots. Unit 21 is a new number and f21 a
                         // new name, so only the lack of a slot can stop it.
                         open_named(21, "f21", 2);
                     },
                 .after = {{"f1", ""}, {"f20", ""}, {"f21", ""}}},
                diagnostic(ErrorNumber::no_free_unit_slot, "OPEN", "f21"));
    // Without an argument the program asks for the file name and meets the end of its input. The
    // diagnostic carries an empty name, as none was ever read.
    program_row("StandardInputEndsAtThePrompt", {.program = "rowmask"},
                rowmask_messages + "\r\n" + prompt("1") + "\r\n",
                diagnostic(ErrorNumber::end_of_file, "OPEN", ""));

    // ---- READ
    library_row("ReadOfRecordZero",
                {.prepare = with_file("img.fts", image),
                 .statements =
                     [] {
                         open_named(1, "img.fts", 2);
                         // Records are counted from 1, so 0 is the nearest number that must be
                         // refused.
                         read_bytes(1, 0, 2);
                     },
                 .after = {{"img.fts", image}}},
                diagnostic(ErrorNumber::record_number_below_one, "READ", "img.fts"));
    library_row("ReadItemsLongerThanTheRecord",
                {.prepare = with_file("img.fts", image),
                 .statements =
                     [] {
                         open_named(1, "img.fts", 2);
                         // Asks for 3 bytes from records of 2. The file is long enough, so it is
                         // the record length that stops the read.
                         read_bytes(1, 1, 3);
                     },
                 .after = {{"img.fts", image}}},
                diagnostic(ErrorNumber::record_too_short_for_items, "READ", "img.fts"));
    // The failure is reported for READ, not OPEN: a file that may only be written can still be
    // opened, and the refusal shows at the first read.
    program_row("WriteOnlyFile",
                {.program = "rowmask",
                 .arguments = {"img.fts"},
                 .before = with_image,
                 .permissions = {{"img.fts", write_only}},
                 .unprivileged = true,
                 .after = with_image},
                rowmask_messages + "\r\n", diagnostic(ErrorNumber::read_refused, "READ", "img.fts"));
    library_row("ReadRefusedWithAnInputOutputError",
                {.prepare =
                     [](FakeFileServices& files) {
                         files.add_file("img.fts", image);
                         files.refuse([](const Request& request) -> std::optional<FileError> {
                             // Limits the refusal to file handles, leaving requests on the console
                             // handles alone.
                             if (request.kind == RequestKind::read && request.handle > run_time::standard_error) {
                                 return FileError::other;
                             }
                             return std::nullopt;
                         });
                     },
                 .statements =
                     [] {
                         open_named(1, "img.fts", 2);
                         read_bytes(1, 1, 2);
                     },
                 .after = {{"img.fts", image}}},
                diagnostic(ErrorNumber::read_refused, "READ", "img.fts"));
    // The input has 1000 bytes, less than one block. No out.fts is expected, so the header must be
    // read completely before the output is created.
    program_row("InputShorterThanABlock",
                {.program = "blkswap",
                 .arguments = {"in.fts", "out.fts"},
                 .before = {{"in.fts", Entry::file(header.substr(0, 1000))}},
                 .after = {{"in.fts", Entry::file(header.substr(0, 1000))}}},
                "", diagnostic(ErrorNumber::end_of_file, "READ", "in.fts"));
    // Opening a missing input creates it, so the run fails at the first read and not at the open.
    // The empty new.fts stays behind, and out.fts is not reached.
    program_row("MissingInputIsCreatedEmpty",
                {.program = "blkswap", .arguments = {"new.fts", "out.fts"}, .after = {{"new.fts", Entry::file("")}}}, "",
                diagnostic(ErrorNumber::end_of_file, "READ", "new.fts"));
    // After one block the image has two whole rows, 100 values of two bytes in the third row, and
    // a single byte of the next value. The expected content comes from accumulated() and not from
    // cut_image, so work done before the end was met stays in the file.
    program_row("ImageEndsInsideARow",
                {.program = "rowmask",
                 .arguments = {"cut.fts"},
                 .before = {{"cut.fts", Entry::file(cut_image)}},
                 .after = {{"cut.fts", Entry::file(accumulated(cut_image))}}},
                rowmask_messages + "\r\n", diagnostic(ErrorNumber::end_of_file, "READ", "cut.fts"));

    // ---- WRITE
    library_row("WriteOfRecordMinusOne",
                {.prepare = with_file("img.fts", image),
                 .statements =
                     [] {
                         open_named(1, "img.fts", 2);
                         // A negative number gets the same error as 0, and it must be refused
                         // before any byte of the file changes.
                         write_bytes(1, -1, "ab");
                     },
                 .after = {{"img.fts", image}}},
                diagnostic(ErrorNumber::record_number_below_one, "WRITE", "img.fts"));
    // The record's bytes are all written before the failure.
    library_row("WriteItemsLongerThanTheRecord",
                {.prepare = with_file("img.fts", ""),
                 .statements =
                     [] {
                         open_named(1, "img.fts", 2);
                         // With records of 2 bytes, record 2 starts at offset 2. The file was
                         // empty, so bytes 0 and 1 become zeros, then "ab" fills the record and
                         // "c" has no room. The file ends up 4 bytes long.
                         write_bytes(1, 2, "abc");
                     },
                 .after = {{"img.fts", std::string(2, '\0') + "ab"}}},
                diagnostic(ErrorNumber::items_exceed_record, "WRITE", "img.fts"));
    // Reading works on this file, so the run gets as far as its first write. The image must be
    // unchanged after the refusal.
    program_row("ReadOnlyFile",
                {.program = "rowmask",
                 .arguments = {"img.fts"},
                 .before = with_image,
                 .permissions = {{"img.fts", read_only}},
                 .unprivileged = true,
                 .after = with_image},
                rowmask_messages + "\r\n", diagnostic(ErrorNumber::write_refused, "WRITE", "img.fts"));
    // The old content must survive in full: opening an existing output may not shorten it.
    // Standard output is empty because the header is written before the first message.
    program_row("ReadOnlyOutput",
                {.program = "blkswap",
                 .arguments = {"in.fts", "out.fts"},
                 .before = {{"in.fts", Entry::file(blocks)}, {"out.fts", Entry::file("old")}},
                 .permissions = {{"out.fts", read_only}},
                 .unprivileged = true,
                 .after = {{"in.fts", Entry::file(blocks)}, {"out.fts", Entry::file("old")}}},
                "", diagnostic(ErrorNumber::write_refused, "WRITE", "out.fts"));
    // A lock violation counts as refused access on an open but as a refused write here, so the
    // number depends on the statement as well as on the cause. The file keeps its three bytes.
    library_row("WriteRefusedWithALockViolation",
                {.prepare = file_writes_refused(1, FileError::lock_violation, "old"),
                 .statements =
                     [] {
                         open_named(1, "img.fts", 2);
                         write_bytes(1, 1, "ab");
                     },
                 .after = {{"img.fts", "old"}}},
                diagnostic(ErrorNumber::write_refused, "WRITE", "img.fts"));
    library_row("WriteRefusedWithAccessDenied",
                {.prepare = file_writes_refused(1, FileError::access_denied, "old"),
                 .statements =
                     [] {
                         open_named(1, "img.fts", 2);
                         write_bytes(1, 1, "ab");
                     },
                 .after = {{"img.fts", "old"}}},
                diagnostic(ErrorNumber::write_refused, "WRITE", "img.fts"));
    // An input/output error has no number of its own. It is reported as a refused write here and
    // as a refused read in the matching READ row.
    library_row("WriteRefusedWithAnInputOutputError",
                {.prepare = file_writes_refused(1, FileError::other, "old"),
                 .statements =
                     [] {
                         open_named(1, "img.fts", 2);
                         write_bytes(1, 1, "ab");
                     },
                 .after = {{"img.fts", "old"}}},
                diagnostic(ErrorNumber::write_refused, "WRITE", "img.fts"));
    // On Linux this device can be opened, but writes to it fail for lack of space. It lies outside
    // the temporary directory, where only the input is expected.
    program_row("FullDeviceAsOutput",
                {.program = "blkswap", .arguments = {"in.fts", "/dev/full"}, .before = with_input, .after = with_input},
                "", diagnostic(ErrorNumber::disk_full, "WRITE", "/dev/full"));
    // The limit falls inside the second window of block 2: the system takes
    // part of that window, then refuses the rest.
    program_row("FileSizeLimitInsideARecord",
                {.program = "blkswap",
                 .arguments = {"in.fts", "out.fts"},
                 .before = with_input,
                 .file_size_limit = block_size + 1500,
                 .after = {{"in.fts", Entry::file(blocks)}, {"out.fts", Entry::file(header + block_2.substr(0, 1500))}}},
                converted_header_message, diagnostic(ErrorNumber::disk_full, "WRITE", "out.fts"));
    // Only the first write request gets through. The record of 2880 bytes goes out in pieces, so
    // the file keeps the first 1024 bytes of it.
    library_row("DiskFillsInsideARecord",
                {.prepare = file_writes_refused(2, FileError::no_space),
                 .statements =
                     [] {
                         open_named(1, "img.fts", 2880);
                         write_bytes(1, 1, header);
                     },
                 .after = {{"img.fts", header.substr(0, 1024)}}},
                diagnostic(ErrorNumber::disk_full, "WRITE", "img.fts"));
    library_row("PartOfAWriteStored",
                {.prepare =
                     [](FakeFileServices& files) {
                         files.add_file("img.fts", "");
                         // The fake layer stores 500 bytes of a write and reports no error. The
                         // library has to notice the short count, treat it as a full disk and not
                         // go on with the rest of the record.
                         files.limit_write(500);
                     },
                 .statements =
                     [] {
                         open_named(1, "img.fts", 2880);
                         write_bytes(1, 1, header);
                     },
                 .after = {{"img.fts", header.substr(0, 500)}}},
                diagnostic(ErrorNumber::disk_full, "WRITE", "img.fts"));

    // ---- console writes
    program_row("ConsoleFull",
                {.program = "blkswap",
                 .arguments = {"in.fts", "out.fts"},
                 .before = with_input,
                 .console = Console::full_device,
                 .after = {{"in.fts", Entry::file(blocks)}, {"out.fts", Entry::file(header)}}},
                "", diagnostic(ErrorNumber::disk_full, "WRITE", "CON"));
    // rowmask prints before it touches the image, so the file must be unchanged. The expected
    // output is empty because it went to the device and was not collected; the diagnostic arrives
    // on standard error with CON as its name.
    program_row("ConsoleFullAtTheFirstMessage",
                {.program = "rowmask",
                 .arguments = {"img.fts"},
                 .before = with_image,
                 .console = Console::full_device,
                 .after = with_image},
                "", diagnostic(ErrorNumber::disk_full, "WRITE", "CON"));
    // A sealed memory file refuses writes with "operation not permitted".
    program_row("ConsoleWriteRefused",
                {.program = "rowmask",
                 .arguments = {"img.fts"},
                 .before = with_image,
                 .console = Console::write_sealed,
                 .after = with_image},
                "", diagnostic(ErrorNumber::write_refused, "WRITE", "CON"));
    return rows;
}

// ---- running a row

void make_entries(const std::string& directory, const ProgramCase& run) {
    // Works in three passes: files, directories and links, then sockets, then permissions. FAIL
    // and ASSERT leave by a plain return, so the function has to return void.
    for (const auto& [name, entry] : run.before) {
        std::string path = directory + "/" + name;
        switch (entry.kind) {
        case Entry::Kind::file:
            write_file(path, entry.content);
            break;
        case Entry::Kind::directory:
            std::filesystem::create_directory(path);
            break;
        case Entry::Kind::link:
            // For a link, content is the target text and is stored unresolved. That is how a link
            // to a missing file or to itself can be made; a relative target counts from the link's
            // own directory.
            std::filesystem::create_symlink(entry.content, path);
            break;
        case Entry::Kind::other:
            FAIL() << "cannot make " << name;
        }
    }
    for (const std::string& name : run.sockets) {
        int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
        // The braces set the whole address to zero. The path copied in below brings no terminator,
        // so it relies on these zeros.
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::string path = directory + "/" + name;
        // Strictly less, so that at least one zero byte is left after the path to end it.
        ASSERT_LT(path.size(), sizeof address.sun_path);
        path.copy(address.sun_path, path.size());
        // Binding creates the entry in the directory, and the entry stays when the descriptor is
        // closed. The program therefore finds a socket that nobody listens on.
        ASSERT_EQ(::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(socket);
    }
    // Comes last, because a directory or file without write permission could refuse the steps
    // above. The given bits replace the old ones.
    for (const auto& [name, permissions] : run.permissions) {
        std::filesystem::permissions(directory + "/" + name, permissions);
    }
}

class FailureTable : public ::testing::TestWithParam<FailureRow> {};

// Runs one row. A program row gets its own temporary directory, a child process and a comparison
// of the whole directory; a library row gets a fresh fake file layer and a check of the files it
// names.
TEST_P(FailureTable, EndsWithItsDiagnosticAndLeavesEveryFileAsItShould) {
    const FailureRow& row = GetParam();
    if (const auto* run = std::get_if<ProgramCase>(&row.run)) {
        TemporaryDirectory directory;
        make_entries(directory.path(), *run);
        ChildOptions options;
        options.working_directory = directory.path();
        // Root would pass the permission checks, and the refusal the row waits for would not come.
        // A normal user is already bound by them, and could not switch to other ids anyway.
        if (run->unprivileged && ::geteuid() == 0) {
            options.user_id = 65534;
            options.group_id = 65534;
        }
        options.open_file_limit = run->open_file_limit;
        options.file_size_limit = run->file_size_limit;
        // Stays -1 when there is no memory file, which the close after the run tests for.
        int sealed = -1;
        if (run->console == Console::full_device) options.standard_output_file = "/dev/full";
        if (run->console == Console::write_sealed) {
            // Without MFD_ALLOW_SEALING the seal below would be refused. MFD_CLOEXEC keeps the
            // descriptor out of the program that the child executes, which reaches the file by its
            // path instead.
            sealed = ::memfd_create("console", MFD_ALLOW_SEALING | MFD_CLOEXEC);
            ASSERT_GE(sealed, 0);
            ASSERT_EQ(::fcntl(sealed, F_ADD_SEALS, F_SEAL_WRITE), 0);
            // The path names this process by number, since /proc/self would mean the child if
            // opened there. It is valid only while the descriptor is open, so the close has to
            // wait until the child has run.
            options.standard_output_file = "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(sealed);
        }
        ChildRun child = run_child(program_path(run->program), run->arguments, options);
        if (sealed >= 0) ::close(sealed);
        // Tells an orderly end from a kill. Linux, for instance, sends SIGXFSZ when a file would
        // pass the size limit, and that signal ends a process by default; the row for that limit
        // expects a diagnostic and an exit status instead.
        EXPECT_EQ(child.signal, 0);
        EXPECT_EQ(child.exit_status, row.status);
        EXPECT_EQ(child.standard_output, row.standard_output);
        EXPECT_EQ(child.standard_error, row.standard_error);
        // The differences come back as text, so a failure shows what differs and not merely that
        // something does.
        EXPECT_EQ(state_differences(run->after, directory_state(directory.path())), "");
    } else {
        const auto& library = std::get<LibraryCase>(row.run);
        FakeFileServices files;
        // The files and refusals must be in place before the library starts on this layer.
        library.prepare(files);
        start_library(files);
        int status = run_until_end(library.statements);
        // Comes before the checks, so that a failure still armed cannot strike an allocation made
        // by the test framework or by a later row. The answer is ignored, since most rows arm
        // nothing and the diagnostic shows whether the failure came.
        disarm_allocation_failure();
        EXPECT_EQ(status, row.status);
        EXPECT_EQ(files.standard_output(), row.standard_output);
        EXPECT_EQ(files.standard_error(), row.standard_error);
        // Only the names listed are looked at. The row with 21 units, for example, checks f1, f20
        // and f21 and not the files between them.
        for (const auto& [name, bytes] : library.after) {
            if (bytes) {
                // Ends the test if the file is missing, so that its content is not asked for
                // below.
                ASSERT_TRUE(files.has_file(name)) << name;
                EXPECT_EQ(files.file(name), *bytes) << name;
            } else {
                EXPECT_FALSE(files.has_file(name)) << name;
            }
        }
        // Checked after a failed statement too: the units still open when the program ends must
        // have had their handles closed.
        EXPECT_EQ(files.open_handles(), 0u) << "the end of the program closes every handle";
    }
}

// The last argument names each test after its row instead of by an index. GoogleTest accepts only
// letters, digits and underscores in these names and wants them unique, which binds the names
// given in failure_rows.
INSTANTIATE_TEST_SUITE_P(Rows, FailureTable, ::testing::ValuesIn(failure_rows()),
                         [](const ::testing::TestParamInfo<FailureRow>& info) { return info.param.name; });

}  // namespace
