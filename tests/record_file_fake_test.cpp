/*
 * Checks how fixed-length records move between numbered units and files, by running statements
 * against an in-memory fake of the file services and comparing the requests it recorded. A test
 * starts the library on a fake, seeds file contents, passes a lambda of statements to
 * run_until_end, and then looks at the transfers, the file and the standard error text.
 * run_until_end gives -1 when the lambda returns by itself, 1 when a statement fails with a
 * diagnostic, and the given status when the program ends itself. Expected requests mostly come
 * from reference_reads and reference_writes, small models of how a record is cut into windows.
 * Bound units live in library state that is shared by the whole process, so tests that loop over
 * cases start the library again on a new fake for each case.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error_table.h"
#include "program_end.h"
#include "library.h"
#include "record_file.h"
#include "runtime_harness.h"
#include "console_text.h"
#include "statement_helpers.h"

namespace {

using run_time::Access;
using run_time::ErrorNumber;
using run_time::FileError;
using run_time::Handle;
using testing_support::FakeFileServices;
using testing_support::Request;
using testing_support::RequestKind;
using testing_support::diagnostic;
using testing_support::read_whole;
using testing_support::write_whole;
using testing_support::pattern;
using testing_support::run_until_end;
using testing_support::start_library;

// The most bytes that one request on a file asks for while a record is moved.
constexpr std::size_t window = 1024;
// The usual record length here. It is not a multiple of the window, so 2880 splits into 1024, 1024
// and a shorter last piece of 832 bytes.
constexpr std::size_t block = 2880;

// ---- helpers

void open(std::int16_t unit, std::string_view name, std::int32_t record_length) {
    // The name is handed over as pointer and length, so it needs no terminating zero byte.
    run_time::open_unit(unit, std::span<const char>(name.data(), name.size()), record_length);
}

// Finds the open file of a unit by walking the slots, and gives null when none holds a file under
// that number. The slot keeps ownership, so the pointer must not be used once the unit is closed.
const run_time::RecordFile* bound(std::int16_t unit) {
    for (const run_time::UnitSlot& slot : testing_support::library_state().units.slots) {
        // The file is tested before the number counts, so a slot that holds no file cannot match
        // through a unit number left in it.
        if (slot.file && slot.unit == unit) return slot.file.get();
    }
    return nullptr;
}

Handle handle_of(std::int16_t unit) {
    // A unit that is not bound gives -1 here, which keeps the null result of bound from being
    // followed.
    const run_time::RecordFile* file = bound(unit);
    return file ? file->handle : -1;
}

// Anything but the three standard handles counts as a file. Filtering on this keeps console
// traffic, such as the diagnostic of a failed statement, out of the transfers that a test
// compares.
bool is_file_handle(Handle handle) {
    return handle != run_time::standard_input && handle != run_time::standard_output && handle != run_time::standard_error;
}

// The reads, writes and seeks made on files (not on the console), in order.
std::vector<std::string> file_transfers(const FakeFileServices& fake) {
    std::vector<std::string> found;
    for (const Request& request : fake.requests()) {
        if (!is_file_handle(request.handle)) continue;
        // Opens, closes and the other kinds fall to the default branch, so the list holds only
        // what moves data or the position.
        switch (request.kind) {
        case RequestKind::read:
            // The size is what was asked for, not what was delivered. A read at the end of a file
            // shows up as "read 1024" although it obtained nothing.
            found.push_back("read " + std::to_string(request.size) + " @" + std::to_string(request.offset));
            break;
        case RequestKind::write:
            found.push_back("write " + std::to_string(request.size) + " @" + std::to_string(request.offset));
            break;
        case RequestKind::seek:
            found.push_back("seek " + std::to_string(request.offset));
            break;
        default:
            break;
        }
    }
    return found;
}

// Every request, console included, with everything the fake recorded of it.
std::vector<std::string> every_request(const FakeFileServices& fake) {
    std::vector<std::string> found;
    for (const Request& request : fake.requests()) {
        // The data is folded into a hash to keep a mismatch readable. std::hash need only be
        // consistent within one run of the program, which is enough because the lists compared are
        // built in the same run.
        found.push_back(std::to_string(static_cast<int>(request.kind)) + " " + request.name + " " +
                        std::to_string(static_cast<int>(request.access)) + " h" + std::to_string(request.handle) + " " +
                        std::to_string(request.size) + " @" + std::to_string(request.offset) + " " +
                        std::to_string(std::hash<std::string>{}(request.data)));
    }
    return found;
}

// Reference: the read requests of one record starting at offset, on a file
// that holds `available` bytes from there and on a device that delivers at
// most `delivered` bytes a request. Each request asks for what is still
// missing of the record, at most one window; the first that obtains nothing
// is the end of the file.
std::vector<std::string> reference_reads(std::size_t record_length, std::int64_t offset, std::size_t available,
                                         std::size_t delivered = std::numeric_limits<std::size_t>::max()) {
    std::vector<std::string> requests;
    std::size_t obtained = 0;
    while (obtained < record_length) {
        // Example: 2880 bytes wanted at offset 2880 with 1000 available. The first pass asks for
        // 1024 and gets 1000; 1880 are still missing, so the second asks for 1024 at 3880, gets
        // none and ends the loop.
        std::size_t asked = std::min(window, record_length - obtained);
        // The tightest of three limits wins: what was asked, what the file still holds and what
        // the device hands over at once. By default the last is the largest size_t and so limits
        // nothing.
        std::size_t got = std::min({asked, available > obtained ? available - obtained : 0, delivered});
        // The request is listed before its result is looked at, because the read that obtains
        // nothing is really made: it is how the end of the file is noticed.
        requests.push_back("read " + std::to_string(asked) + " @" + std::to_string(offset + static_cast<std::int64_t>(obtained)));
        if (got == 0) break;
        obtained += got;
    }
    return requests;
}

// Reference: the write requests of one record, window after window.
std::vector<std::string> reference_writes(std::size_t record_length, std::int64_t offset) {
    std::vector<std::string> requests;
    // A piece is taken to be stored whole, so the step is a full window and only the last size is
    // cut. A record of 2049 bytes gives 1024, 1024 and 1.
    for (std::size_t done = 0; done < record_length; done += window) {
        requests.push_back("write " + std::to_string(std::min(window, record_length - done)) + " @" +
                           std::to_string(offset + static_cast<std::int64_t>(done)));
    }
    return requests;
}

// The two arguments must be different vectors, since a vector cannot insert a range of its own
// elements.
void append(std::vector<std::string>& to, const std::vector<std::string>& more) {
    to.insert(to.end(), more.begin(), more.end());
}

// Starts the library on a new fake before each test. A test that loops over cases leaves this fake
// aside and starts the library on one of its own.
class RecordFileTest : public ::testing::Test {
protected:
    void SetUp() override { start_library(fake); }

    // The library goes on working with this object after SetUp returns, so it has to live as long
    // as the test itself.
    FakeFileServices fake;
};

// ---- the pieces in which a record moves

TEST_F(RecordFileTest, A2880ByteRecordMovesIn1024_1024And832Bytes) {
    std::string file = pattern(2 * block);
    fake.add_file("IMAGE.FTS", file);
    std::string header(block, '\0');
    EXPECT_EQ(run_until_end([&] {
                  open(1, "IMAGE.FTS", block);
                  EXPECT_EQ(read_whole(1, 1, header, false), 0);
                  // No seek is expected here: reading record 1 left the file at 2880, which is
                  // where record 2 starts.
                  EXPECT_EQ(write_whole(1, 2, header), 0);
              }),
              -1);
    EXPECT_EQ(file_transfers(fake), (std::vector<std::string>{"read 1024 @0", "read 1024 @1024", "read 832 @2048",
                                                              "write 1024 @2880", "write 1024 @3904", "write 832 @4928"}));
    EXPECT_EQ(header, file.substr(0, block));
    // The bytes read from record 1 were written to record 2, so the first half of the old contents
    // now appears twice.
    EXPECT_EQ(fake.file("IMAGE.FTS"), file.substr(0, block) + file.substr(0, block));
}

// Record 2 starts at (2 - 1) * 2 = 2, so the read seeks there from 0. It leaves the file at 4, and
// the write of the same record has to seek back to 2.
TEST_F(RecordFileTest, A2ByteRecordMovesInOneRequestOf2Bytes) {
    fake.add_file("MASK.IMG", "abcdef");
    std::string word(2, '\0');
    EXPECT_EQ(run_until_end([&] {
                  open(1, "MASK.IMG", 2);
                  read_whole(1, 2, word, false);
                  write_whole(1, 2, "XY");
              }),
              -1);
    EXPECT_EQ(file_transfers(fake), (std::vector<std::string>{"seek 2", "read 2 @2", "seek 2", "write 2 @2"}));
    EXPECT_EQ(word, "cd");
    EXPECT_EQ(fake.file("MASK.IMG"), "abXYef");
}

TEST_F(RecordFileTest, EveryRecordLengthMovesInWindowsOfAtMost1024Bytes) {
    // The lengths lie on and around one and two windows. 1024 is a single request, 1025 adds a
    // request of 1 byte, and 5000 gives four full windows and a last piece of 904.
    for (std::int32_t length : {1, 3, 1023, 1024, 1025, 2048, 2049, 5000}) {
        SCOPED_TRACE(length);
        // A new fake for each length keeps the requests and the DATA.BIN of the previous length
        // out of the comparison.
        FakeFileServices files;
        start_library(files);
        auto size = static_cast<std::size_t>(length);
        std::string contents = pattern(2 * size, 3);
        files.add_file("DATA.BIN", contents);
        std::string record(size, '\0');
        std::string written = pattern(size, 9);
        EXPECT_EQ(run_until_end([&] {
                      open(1, "DATA.BIN", length);
                      read_whole(1, 1, record, false);
                      write_whole(1, 2, written);
                  }),
                  -1);
        // The expected list has no seek, since reading record 1 from position 0 ends at the very
        // offset where record 2 begins.
        std::vector<std::string> expected = reference_reads(size, 0, 2 * size);
        append(expected, reference_writes(size, length));
        EXPECT_EQ(file_transfers(files), expected);
        EXPECT_EQ(record, contents.substr(0, size));
        EXPECT_EQ(files.file("DATA.BIN"), contents.substr(0, size) + written);
    }
}

TEST_F(RecordFileTest, ManySmallItemsMakeNoMoreRequestsThanOneLargeItem) {
    // The shape of blkswap's data-block transfers: 1440 two-byte words.
    std::string contents = pattern(2 * block);
    fake.add_file("IMAGE.FTS", contents);
    // 1440 items of 2 bytes make 2880, so they fill the record exactly and nothing is padded or
    // dropped.
    std::vector<std::uint16_t> words(1440);
    std::vector<run_time::ReadItem> reads;
    std::vector<run_time::WriteItem> writes;
    // Both item lists point to the same words, so the write sends what the read stored. The vector
    // must not grow afterwards, because the items hold the addresses of its elements.
    for (std::uint16_t& word : words) {
        reads.push_back({&word, sizeof word});
        writes.push_back({&word, sizeof word});
    }
    EXPECT_EQ(run_until_end([&] {
                  open(1, "IMAGE.FTS", block);
                  run_time::read_record(1, 2, reads, false);
                  run_time::write_record(1, 1, writes);
              }),
              -1);
    // The read covers record 2, from 2880 to 5760. The write then goes to record 1, which needs
    // the seek back to 0.
    std::vector<std::string> expected{"seek 2880"};
    // Three requests serve all 1440 items: requests follow the windows of the record and not the
    // borders of its items.
    append(expected, reference_reads(block, block, block));
    expected.push_back("seek 0");
    append(expected, reference_writes(block, 0));
    EXPECT_EQ(file_transfers(fake), expected);
    EXPECT_EQ(fake.file("IMAGE.FTS"), contents.substr(block) + contents.substr(block));
}

// ---- positioning

struct Step {
    char kind;  // 'r' read, 'w' write
    // Records are counted from 1, so record n starts at (n - 1) times the record length.
    std::int32_t record;
};

// A series of statements on one file of 2880-byte records, with the seeks it must cause worked out
// by hand. A statement on record n leaves the file at n * 2880. Records 1, 2, 3 in turn therefore
// need no seek, whether read or written, while record 2 twice needs a seek to 2880 both times.
struct SeekCase {
    const char* title;
    std::vector<Step> steps;
    std::vector<std::int64_t> seek_offsets;
};

const SeekCase seek_cases[] = {
    {"consecutive reads", {{'r', 1}, {'r', 2}, {'r', 3}}, {}},
    {"consecutive writes", {{'w', 1}, {'w', 2}, {'w', 3}}, {}},
    {"the first statement elsewhere than record 1", {{'r', 3}}, {5760}},
    {"going back", {{'r', 2}, {'r', 1}}, {2880, 0}},
    {"the same record twice", {{'r', 2}, {'r', 2}}, {2880, 2880}},
    {"a write read back", {{'w', 2}, {'r', 2}}, {2880, 2880}},
    {"a read after a write of the record before", {{'w', 1}, {'r', 2}, {'w', 3}}, {}},
    {"read and rewrite record by record", {{'r', 1}, {'w', 1}, {'r', 2}, {'w', 2}}, {0, 2880}},
};

// Derives the expected requests from a model position that begins at 0 and moves to the end of
// each record. The model is held against the hand-written offsets before the library is measured
// by it.
TEST(RecordPositioning, SeeksOnlyWhenTheRecordDoesNotStartWhereTheFileStands) {
    for (const SeekCase& c : seek_cases) {
        SCOPED_TRACE(c.title);
        FakeFileServices fake;
        start_library(fake);
        fake.add_file("IMAGE.FTS", pattern(4 * block));
        std::string record(block, '\0');
        std::vector<std::string> expected;
        std::int64_t position = 0;
        std::vector<std::int64_t> seek_offsets;
        for (const Step& step : c.steps) {
            // Both factors are 64 bits wide before they are multiplied, so the product cannot
            // overflow the 32 bits of a record number.
            std::int64_t offset = static_cast<std::int64_t>(step.record - 1) * static_cast<std::int64_t>(block);
            if (offset != position) {
                expected.push_back("seek " + std::to_string(offset));
                seek_offsets.push_back(offset);
            }
            // Passing one block as the available size is enough, because the cases stay within
            // record 3 and the file has four records.
            append(expected, step.kind == 'r' ? reference_reads(block, offset, block) : reference_writes(block, offset));
            position = offset + static_cast<std::int64_t>(block);
        }
        // ASSERT leaves the test at this point, since a comparison with a wrong model would tell
        // nothing about the library.
        ASSERT_EQ(seek_offsets, c.seek_offsets) << "the reference disagrees with the case";
        EXPECT_EQ(run_until_end([&] {
                      open(1, "IMAGE.FTS", block);
                      for (const Step& step : c.steps) {
                          if (step.kind == 'r') {
                              EXPECT_EQ(read_whole(1, step.record, record, false), 0);
                          } else {
                              EXPECT_EQ(write_whole(1, step.record, record), 0);
                          }
                      }
                  }),
                  -1);
        EXPECT_EQ(file_transfers(fake), expected);
    }
}

TEST_F(RecordFileTest, AFileThatCannotBePositionedIsTakenToStandWhereItWasAsked) {
    // A pipe or a terminal takes the seek without moving; the statement goes on.
    fake.add_device("PIPE", pattern(3 * block));
    std::string record(block, '\0');
    EXPECT_EQ(run_until_end([&] {
                  open(1, "PIPE", block);
                  // The seek to 2880 leaves the device at 0, so this read gets the first 2880
                  // bytes. The library goes on as if the file stood at 5760 afterwards, which is
                  // why record 3 is then read without a seek.
                  EXPECT_EQ(read_whole(1, 2, record, false), 0);
                  EXPECT_EQ(read_whole(1, 3, record, false), 0);
                  // The library takes the file to stand at 8640 by now, so record 1 calls for a
                  // seek to 0. That one does not move the device either, and the write lands at
                  // 5760, behind the two reads.
                  EXPECT_EQ(write_whole(1, 1, record), 0);
              }),
              -1);
    // The fake's position never moved: the data comes from where the device stands.
    std::vector<std::string> expected{"seek 2880"};
    append(expected, reference_reads(block, 0, 3 * block));
    append(expected, reference_reads(block, block, 3 * block));
    expected.push_back("seek 0");
    append(expected, reference_writes(block, 2 * block));
    EXPECT_EQ(file_transfers(fake), expected);
    EXPECT_TRUE(fake.standard_error().empty());
}

TEST_F(RecordFileTest, AReopenedUnitStartsAtRecord1AndPosition0) {
    fake.add_file("DATA.BIN", pattern(3 * block));
    std::string record(block, '\0');
    EXPECT_EQ(run_until_end([&] {
                  open(1, "DATA.BIN", block);
                  read_whole(1, 3, record, false);
                  // Record 3 starts at 5760, and reading it whole leaves the file at 5760 + 2880 =
                  // 8640.
                  EXPECT_EQ(fake.position(bound(1)->handle), std::int64_t{3 * block});
                  run_time::close_unit(1);
                  open(1, "DATA.BIN", block);
                  // The file is looked up again because the close ended the earlier binding. If it
                  // is missing, ASSERT_NE returns from the lambda, so the next line never follows
                  // a null pointer.
                  ASSERT_NE(bound(1), nullptr);
                  EXPECT_EQ(fake.position(bound(1)->handle), 0);
                  read_whole(1, 1, record, false);
              }),
              -1);
    std::vector<std::string> expected{"seek 5760"};
    append(expected, reference_reads(block, 5760, block));
    append(expected, reference_reads(block, 0, 3 * block));  // no seek: a new file stands at 0
    EXPECT_EQ(file_transfers(fake), expected);
    EXPECT_EQ(record, pattern(3 * block).substr(0, block));
}

// ---- end of file

class EndOfFileTest : public RecordFileTest {
protected:
    // Record 1 complete, then 1000 bytes of record 2.
    void SetUp() override {
        // GoogleTest calls only the SetUp of the most derived class, so the base version, which
        // starts the library, has to be called by hand.
        RecordFileTest::SetUp();
        fake.add_file("PART.FTS", contents);
    }

    // The initializer runs when the fixture is constructed, so the 3880 bytes are ready by the
    // time SetUp adds the file.
    const std::string contents = pattern(block + 1000);
};

TEST_F(EndOfFileTest, AcceptedInsideARecordGivesTheBytesPresentAndThenMinusOne) {
    // The four sizes add up to 600 + 600 + 600 + 1080 = 2880, the whole record. The '#' filler
    // shows afterwards which bytes the read left alone.
    std::string first(600, '#'), second(600, '#'), third(600, '#'), rest(1080, '#');
    std::vector<int> outcomes;
    EXPECT_EQ(run_until_end([&] {
                  open(1, "PART.FTS", block);
                  outcomes.push_back(run_time::start_read(1, 2, true));
                  outcomes.push_back(run_time::read_item(first.data(), first.size()));
                  outcomes.push_back(run_time::read_item(second.data(), second.size()));
                  outcomes.push_back(run_time::read_item(third.data(), third.size()));
                  outcomes.push_back(run_time::read_item(rest.data(), rest.size()));
                  outcomes.push_back(run_time::end_read());
              }),
              -1);
    // The record has 1000 bytes present. The first item takes 600, the second gets the 400 that
    // remain and reports -1, and from there each call repeats -1, end_read included.
    EXPECT_EQ(outcomes, (std::vector<int>{0, 0, -1, -1, -1, -1}));
    EXPECT_EQ(first, contents.substr(block, 600));
    EXPECT_EQ(second, contents.substr(block + 600, 400) + std::string(200, '#'));
    EXPECT_EQ(third, std::string(600, '#'));
    EXPECT_EQ(rest, std::string(1080, '#'));
    std::vector<std::string> expected{"seek 2880"};
    append(expected, reference_reads(block, block, 1000));
    // Pins the reference itself to literal requests, so that a mistake in it cannot cancel out one
    // in the library.
    ASSERT_EQ(expected, (std::vector<std::string>{"seek 2880", "read 1024 @2880", "read 1024 @3880"}));
    EXPECT_EQ(file_transfers(fake), expected) << "nothing is read after the end of the file";
    EXPECT_TRUE(fake.standard_error().empty());
}

TEST_F(EndOfFileTest, NotAcceptedEndsTheRunWith6501) {
    std::string record(block, '\0');
    EXPECT_EQ(run_until_end([&] {
                  open(1, "PART.FTS", block);
                  read_whole(1, 2, record, false);
              }),
              1);
    EXPECT_EQ(fake.standard_error(), diagnostic(ErrorNumber::end_of_file, "READ", "PART.FTS"));
    // A run that ends in a failure closes its bound unit as well, so no handle stays open.
    EXPECT_EQ(fake.open_handles(), 0u);
}

TEST_F(EndOfFileTest, TheRestOfTheRecordCanMeetTheEndOfFileToo) {
    // The items need only 100 bytes, which are present; the rest of the record is not.
    std::string item(100, '#');
    int outcome = 0;
    EXPECT_EQ(run_until_end([&] {
                  open(1, "PART.FTS", block);
                  run_time::ReadItem items[] = {{item.data(), item.size()}};
                  // The statement reads the record to its end even when the items are already
                  // filled. All 100 bytes arrive, yet the result is -1 because the other 2780
                  // bytes of the record are not all there.
                  outcome = run_time::read_record(1, 2, items, true);
              }),
              -1);
    EXPECT_EQ(outcome, -1);
    EXPECT_EQ(item, contents.substr(block, 100));
    // The second run opens nothing: a lambda that returns by itself leaves its units bound, so
    // unit 1 still refers to PART.FTS. An open here would be needed only after a run that ended in
    // a failure.
    EXPECT_EQ(run_until_end([&] {
                  run_time::ReadItem items[] = {{item.data(), item.size()}};
                  run_time::read_record(1, 2, items, false);
              }),
              1);
    EXPECT_EQ(fake.standard_error(), diagnostic(ErrorNumber::end_of_file, "READ", "PART.FTS"));
}

TEST_F(EndOfFileTest, ARecordWhollyPastTheEndMeetsTheEndAtItsFirstByte) {
    // The file has 3880 bytes, while record 3 starts at 5760 and record 10 at 25920, so not even
    // the first byte of either is present.
    for (std::int32_t record_number : {3, 10}) {
        SCOPED_TRACE(record_number);
        FakeFileServices files;
        start_library(files);
        files.add_file("PART.FTS", contents);
        std::string item(block, '#');
        std::vector<int> outcomes;
        EXPECT_EQ(run_until_end([&] {
                      open(1, "PART.FTS", block);
                      outcomes.push_back(run_time::start_read(1, record_number, true));
                      outcomes.push_back(run_time::read_item(item.data(), 2));
                      outcomes.push_back(run_time::read_item(item.data() + 2, block - 2));
                      outcomes.push_back(run_time::end_read());
                  }),
                  -1);
        // The start still gives 0. The end of the file shows in the result of the first item, even
        // one of only 2 bytes.
        EXPECT_EQ(outcomes, (std::vector<int>{0, -1, -1, -1}));
        EXPECT_EQ(item, std::string(block, '#'));
        std::int64_t offset = static_cast<std::int64_t>(record_number - 1) * 2880;
        // One read that obtains nothing settles the matter, and the later item and end_read make
        // no further request.
        EXPECT_EQ(file_transfers(files),
                  (std::vector<std::string>{"seek " + std::to_string(offset), "read 1024 @" + std::to_string(offset)}));
    }
}

TEST_F(EndOfFileTest, TheUnitWorksNormallyAfterAnAcceptedEndOfFile) {
    std::string record(block, '\0');
    EXPECT_EQ(run_until_end([&] {
                  open(1, "PART.FTS", block);
                  EXPECT_EQ(read_whole(1, 2, record, true), -1);
                  // The end of file belongs to the statement that met it and is not kept with the
                  // unit, so a read of a complete record gives 0 again.
                  EXPECT_EQ(read_whole(1, 1, record, true), 0);
              }),
              -1);
    EXPECT_EQ(record, contents.substr(0, block));
}

TEST_F(RecordFileTest, AMissingFileIsCreatedEmptyAndItsFirstReadMeetsTheEnd) {
    std::string record(block, '#');
    EXPECT_EQ(run_until_end([&] {
                  open(1, "NEW.FTS", block);
                  // The accepted read has to come first, since the same read without acceptance
                  // ends the run and nothing after it would be executed.
                  EXPECT_EQ(read_whole(1, 1, record, true), -1);
                  read_whole(1, 1, record, false);
              }),
              1);
    EXPECT_EQ(fake.standard_error(), diagnostic(ErrorNumber::end_of_file, "READ", "NEW.FTS"));
    ASSERT_TRUE(fake.has_file("NEW.FTS"));
    EXPECT_EQ(fake.file("NEW.FTS"), "");
    // Neither read had a byte to deliver, so the buffer still holds its filler.
    EXPECT_EQ(record, std::string(block, '#'));
}

// ---- fewer or more bytes in the items than in the record

TEST_F(RecordFileTest, TheRestOfARecordIsReadAndDropped) {
    std::string contents = pattern(2 * block);
    fake.add_file("DATA.BIN", contents);
    std::string first(60, '\0'), second(40, '\0');
    EXPECT_EQ(run_until_end([&] {
                  open(1, "DATA.BIN", block);
                  run_time::ReadItem items[] = {{first.data(), first.size()}, {second.data(), second.size()}};
                  EXPECT_EQ(run_time::read_record(1, 1, items, false), 0);
                  EXPECT_EQ(run_time::read_record(1, 2, items, false), 0);
              }),
              -1);
    // Both records are read whole, so the second needs no seek.
    std::vector<std::string> expected = reference_reads(block, 0, 2 * block);
    append(expected, reference_reads(block, block, block));
    EXPECT_EQ(file_transfers(fake), expected);
    // The same two buffers served both records, so they end up with the first 60 + 40 bytes of
    // record 2, at offsets 2880 to 2979.
    EXPECT_EQ(first + second, contents.substr(block, 100));
}

TEST_F(RecordFileTest, AWriteOfFewerBytesThanTheRecordPadsItWithZeroBytes) {
    struct PaddingCase {
        const char* title;
        std::int32_t length;
        std::vector<std::size_t> item_sizes;
    };
    // In the second case the items hold 1500 bytes: the first window is full, the second has 476
    // bytes of data and 548 zeros, and the third is 832 zeros. With no items at all the whole
    // record becomes zeros.
    const PaddingCase cases[] = {
        {"100 bytes of 2880", 2880, {100}},
        {"items ending inside the second window", 2880, {1000, 500}},
        {"items ending on a window boundary", 2880, {1024}},
        {"no items at all", 2880, {}},
        {"1 byte of 2", 2, {1}},
    };
    for (const PaddingCase& c : cases) {
        SCOPED_TRACE(c.title);
        FakeFileServices files;
        start_library(files);
        auto size = static_cast<std::size_t>(c.length);
        // Three records of 'x' with the written one in the middle. A byte that was not padded
        // stays an 'x' inside the record, and padding that ran too far would replace one outside
        // it.
        files.add_file("DATA.BIN", std::string(3 * size, 'x'));
        std::vector<std::string> sources;
        std::vector<run_time::WriteItem> items;
        std::string expected_record;
        for (std::size_t item_size : c.item_sizes) sources.push_back(pattern(item_size, static_cast<unsigned>(sources.size())));
        // The items point into the strings, so all sources are in place before the first pointer
        // is taken. A growing vector may move its strings, and the characters of a short string
        // move along with it.
        for (const std::string& source : sources) {
            items.push_back({source.data(), source.size()});
            expected_record += source;
        }
        // Fills the model up to the record length with zeros: for the 100-byte item that adds 2780
        // of them.
        expected_record.resize(size, '\0');
        EXPECT_EQ(run_until_end([&] {
                      open(1, "DATA.BIN", c.length);
                      EXPECT_EQ(run_time::write_record(1, 2, items), 0);
                  }),
                  -1);
        std::vector<std::string> expected{"seek " + std::to_string(size)};
        // The requests depend on the record length alone, so even an empty item list writes a full
        // record.
        append(expected, reference_writes(size, c.length));
        EXPECT_EQ(file_transfers(files), expected);
        EXPECT_EQ(files.file("DATA.BIN"), std::string(size, 'x') + expected_record + std::string(size, 'x'));
    }
}

TEST_F(RecordFileTest, AWritePastTheEndExtendsTheFileAndWritesOnlyItsRecord) {
    EXPECT_EQ(run_until_end([&] {
                  open(1, "EMPTY.IMG", 2);
                  EXPECT_EQ(write_whole(1, 5, "AB"), 0);
              }),
              -1);
    // Record 5 starts at (5 - 1) * 2 = 8 in a file that was empty, and the file grows to 10 bytes.
    // No request writes offsets 0 to 7, and the test makes no statement about what they contain.
    EXPECT_EQ(file_transfers(fake), (std::vector<std::string>{"seek 8", "write 2 @8"}));
    ASSERT_EQ(fake.file("EMPTY.IMG").size(), 10u);
    EXPECT_EQ(fake.file("EMPTY.IMG").substr(8), "AB");
}

TEST_F(RecordFileTest, ARecordWrittenIsFoundByTheNextReadOfIt) {
    std::string written = pattern(block, 5);
    std::string record(block, '\0');
    std::string word(2, '\0');
    EXPECT_EQ(run_until_end([&] {
                  open(1, "OUT.FTS", block);
                  // The write seeks from 0 to 5760 and leaves the file at 8640, so the read of the
                  // same record has to seek back to 5760.
                  write_whole(1, 3, written);
                  EXPECT_EQ(read_whole(1, 3, record, false), 0);
                  // Each unit has a position of its own. The first write on unit 2 starts at 0
                  // without a seek, although unit 1 stands at 8640.
                  open(2, "MASK.IMG", 2);
                  write_whole(2, 1, "pq");
                  EXPECT_EQ(read_whole(2, 1, word, false), 0);
              }),
              -1);
    EXPECT_EQ(record, written);
    EXPECT_EQ(word, "pq");
    // Each read asks the system for its bytes, even those it has just been handed.
    std::vector<std::string> expected{"seek 5760"};
    append(expected, reference_writes(block, 5760));
    expected.push_back("seek 5760");
    append(expected, reference_reads(block, 5760, block));
    expected.push_back("write 2 @0");
    expected.push_back("seek 0");
    expected.push_back("read 2 @0");
    EXPECT_EQ(file_transfers(fake), expected);
}

// ---- the two call shapes

struct ShapeCase {
    const char* title;
    char kind;  // 'r' read, 'w' write
    std::int32_t record_length;
    // With 0 no file is put in place beforehand, and the open has to create it.
    std::size_t file_size;
    std::int32_t record_number;
    // Used by reads alone; the write cases leave it false.
    bool accepts_end_of_file;
    // The sizes in the order in which the items are passed. A list of exactly one is also run in
    // the one-item shape.
    std::vector<std::size_t> item_sizes;
};

// The parentheses matter: with braces the vector would hold the two numbers count and 2 instead of
// count elements of value 2.
std::vector<std::size_t> words(std::size_t count) {
    return std::vector<std::size_t>(count, 2);
}

// No expected results are given, because the shapes are compared with one another. Failing
// statements are therefore useful cases too, such as items of 2880 + 1 bytes read from a 2880-byte
// record. A file of 3880 bytes ends 1000 bytes into record 2, and one of 2880 has nothing of
// record 3.
const ShapeCase shape_cases[] = {
    {"read: one item, the whole record", 'r', 2880, 8640, 2, false, {2880}},
    {"read: 1440 words", 'r', 2880, 8640, 2, false, words(1440)},
    {"read: items across windows", 'r', 2880, 8640, 3, false, {1000, 1000, 880}},
    {"read: empty items among others", 'r', 2880, 8640, 1, false, {0, 1024, 0, 1856, 0}},
    {"read: fewer bytes than the record", 'r', 2880, 8640, 1, false, {100, 200}},
    {"read: no items", 'r', 2880, 8640, 2, false, {}},
    {"read: end of file inside, accepted", 'r', 2880, 3880, 2, true, {1000, 1000, 880}},
    {"read: end of file inside, not accepted", 'r', 2880, 3880, 2, false, {1000, 1000, 880}},
    {"read: past the end, accepted", 'r', 2880, 2880, 3, true, words(1440)},
    {"read: items need more than the record", 'r', 2880, 8640, 1, false, {2880, 1}},
    {"read: record number 0", 'r', 2880, 8640, 0, false, {2880}},
    {"read: 2-byte records", 'r', 2, 100, 7, false, {2}},
    {"read: 2-byte record in two items", 'r', 2, 100, 7, false, {1, 1}},
    {"write: one item, the whole record", 'w', 2880, 8640, 2, false, {2880}},
    {"write: 1440 words", 'w', 2880, 8640, 2, false, words(1440)},
    {"write: items across windows", 'w', 2880, 0, 3, false, {1000, 1000, 880}},
    {"write: fewer bytes than the record", 'w', 2880, 8640, 1, false, {100}},
    {"write: no items", 'w', 2880, 8640, 1, false, {}},
    {"write: items hold more than the record", 'w', 2880, 8640, 1, false, {2000, 1000}},
    {"write: record number -1", 'w', 2880, 8640, -1, false, {2880}},
    {"write: 2-byte record past the end", 'w', 2, 0, 4, false, {1, 1}},
    {"read: one item longer than the record", 'r', 2880, 8640, 1, false, {2881}},
    {"read: one item, end of file inside, accepted", 'r', 2880, 3880, 2, true, {2880}},
    {"read: one item, end of file inside, not accepted", 'r', 2880, 3880, 2, false, {2880}},
    {"read: one item, past the end, accepted", 'r', 4, 8, 3, true, {4}},
    {"read: one item shorter than the record", 'r', 4, 100, 3, false, {2}},
    {"read: 4-byte records", 'r', 4, 100, 5, false, {4}},
    {"read: 8-byte records", 'r', 8, 100, 5, false, {8}},
    {"read: a 3-byte record", 'r', 3, 100, 5, false, {3}},
    {"write: one item longer than the record", 'w', 2880, 8640, 1, false, {2881}},
    {"write: one item shorter than the record", 'w', 4, 100, 3, false, {2}},
    {"write: one item, the record past the end", 'w', 2, 0, 4, false, {2}},
    {"write: 8-byte records", 'w', 8, 100, 5, false, {8}},
    {"write: record number 0, one 2-byte item", 'w', 2, 100, 0, false, {2}},
};

// The three ways a program makes a statement: item by item, with the whole
// item list, or with its one item.
enum class Shape { item_by_item, whole_list, one_item };

// What one run leaves behind that can be observed from outside: how it ended, what the statement
// returned, the requests, the buffers, the file and the error text.
struct ShapeRun {
    int status = 0;
    // Differs from the 0 and -1 that statements give, so it remains visible when the run ends
    // before a result is assigned.
    int outcome = 99;
    std::vector<std::string> requests;
    std::vector<std::string> items;
    std::string file;
    std::string error;
};

ShapeRun run_shape(const ShapeCase& c, Shape shape) {
    FakeFileServices fake;
    start_library(fake);
    if (c.file_size > 0) fake.add_file("DATA.BIN", pattern(c.file_size));
    ShapeRun run;
    for (std::size_t size : c.item_sizes) {
        // Read buffers start as '#', so bytes that the statement does not reach can be told apart.
        // The contents of a write item depend on its place in the list and are the same in each
        // shape.
        run.items.push_back(c.kind == 'r' ? std::string(size, '#') : pattern(size, static_cast<unsigned>(run.items.size() + 1)));
    }
    run.status = run_until_end([&] {
        open(1, "DATA.BIN", c.record_length);
        if (c.kind == 'r') {
            if (shape == Shape::item_by_item) {
                run_time::start_read(1, c.record_number, c.accepts_end_of_file);
                // Calls go on after an item has met the end of the file, and their results are
                // dropped. end_read repeats the -1, which makes its result comparable with that of
                // the list form.
                for (std::string& item : run.items) run_time::read_item(item.data(), item.size());
                run.outcome = run_time::end_read();
            } else if (shape == Shape::one_item) {
                // at(0) would throw on an empty list. The caller chooses this shape only for cases
                // with exactly one item.
                std::string& item = run.items.at(0);
                run.outcome = run_time::read_record(1, c.record_number, item.data(), item.size(), c.accepts_end_of_file);
            } else {
                std::vector<run_time::ReadItem> items;
                // The items point at the strings in run, so the bytes read are returned to the
                // caller with it.
                for (std::string& item : run.items) items.push_back({item.data(), item.size()});
                run.outcome = run_time::read_record(1, c.record_number, items, c.accepts_end_of_file);
            }
        } else {
            if (shape == Shape::item_by_item) {
                run_time::start_write(1, c.record_number);
                for (const std::string& item : run.items) run_time::write_item(item.data(), item.size());
                run.outcome = run_time::end_write();
            } else if (shape == Shape::one_item) {
                const std::string& item = run.items.at(0);
                run.outcome = run_time::write_record(1, c.record_number, item.data(), item.size());
            } else {
                std::vector<run_time::WriteItem> items;
                for (const std::string& item : run.items) items.push_back({item.data(), item.size()});
                run.outcome = run_time::write_record(1, c.record_number, items);
            }
        }
    });
    // Taken after the run is over, so what a failing run still does, such as writing its
    // diagnostic and closing the unit, is compared as well.
    run.requests = every_request(fake);
    run.file = fake.file("DATA.BIN");
    run.error = fake.standard_error();
    return run;
}

TEST(CallShapes, ItemByItemWholeListAndOneItemBehaveTheSame) {
    for (const ShapeCase& c : shape_cases) {
        SCOPED_TRACE(c.title);
        // The whole-list run is the yardstick for the others. Each run gets a fake of its own, so
        // handles and positions start alike and the request lists can be compared in full.
        ShapeRun whole = run_shape(c, Shape::whole_list);
        std::vector<Shape> others{Shape::item_by_item};
        if (c.item_sizes.size() == 1) others.push_back(Shape::one_item);
        for (Shape shape : others) {
            SCOPED_TRACE(shape == Shape::one_item ? "one item" : "item by item");
            ShapeRun run = run_shape(c, shape);
            EXPECT_EQ(run.status, whole.status);
            EXPECT_EQ(run.outcome, whole.outcome);
            EXPECT_EQ(run.requests, whole.requests);
            EXPECT_EQ(run.items, whole.items);
            EXPECT_EQ(run.file, whole.file);
            EXPECT_EQ(run.error, whole.error);
        }
    }
}

// ---- a device that delivers fewer bytes than asked for

TEST(ShortReads, StillFillTheRecordAndAskOnlyForWhatIsMissing) {
    const std::string contents = pattern(3 * block);
    // The first four limits are below a window and cut full-window requests short. 1025 is above
    // it, so no request is affected and the record arrives in the usual three reads.
    for (std::size_t delivered : {1u, 100u, 1000u, 1023u, 1025u}) {
        for (std::size_t file_size : {3 * block, block + 1000}) {
            SCOPED_TRACE("delivered " + std::to_string(delivered) + ", file size " + std::to_string(file_size));
            FakeFileServices fake;
            start_library(fake);
            fake.add_file("TTY", contents.substr(0, file_size));
            std::string first(1000, '#'), second(1880, '#');
            int outcome = 99;
            EXPECT_EQ(run_until_end([&] {
                          open(1, "TTY", block);
                          // The limit is set after the open, directly before the one statement
                          // that it is meant for.
                          fake.limit_read(delivered);
                          run_time::ReadItem items[] = {{first.data(), first.size()}, {second.data(), second.size()}};
                          outcome = run_time::read_record(1, 2, items, true);
                      }),
                      -1);
            std::vector<std::string> expected{"seek 2880"};
            // With 1000 bytes delivered at a time and the whole record present, the requests are
            // 1024 at 2880, 1024 at 3880 and 880 at 4880. The last is smaller because only 2880 -
            // 2000 bytes are still missing.
            append(expected, reference_reads(block, block, file_size - block, delivered));
            EXPECT_EQ(file_transfers(fake), expected);
            if (file_size == 3 * block) {
                EXPECT_EQ(outcome, 0);
                EXPECT_EQ(first + second, contents.substr(block, block));
            } else {
                // The file holds 1000 bytes of record 2, exactly the length of the first item, so
                // that item is complete and the second stays as it was.
                EXPECT_EQ(outcome, -1);
                EXPECT_EQ(first, contents.substr(block, 1000));
                EXPECT_EQ(second, std::string(1880, '#'));
            }
        }
    }
}

// ---- failures

TEST(RecordNumberBelow1, Ends6311BeforeAnyTransfer) {
    struct Case {
        char kind;
        std::int32_t record_number;
    };
    // The smallest 32-bit number is included because subtracting 1 from it does not fit in 32
    // bits. The number has to be rejected before an offset is derived from it.
    const Case cases[] = {{'r', 0}, {'r', -1}, {'r', std::numeric_limits<std::int32_t>::min()}, {'w', 0}, {'w', -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.kind) + " " + std::to_string(c.record_number));
        FakeFileServices fake;
        start_library(fake);
        fake.add_file("DATA.BIN", pattern(block));
        std::string record(block, '\0');
        EXPECT_EQ(run_until_end([&] {
                      open(1, "DATA.BIN", block);
                      if (c.kind == 'r') {
                          // The last argument accepts an end of file and nothing else, so the run
                          // still ends with the diagnostic.
                          read_whole(1, c.record_number, record, true);
                      } else {
                          write_whole(1, c.record_number, record);
                      }
                  }),
                  1);
        EXPECT_EQ(fake.standard_error(),
                  diagnostic(ErrorNumber::record_number_below_one, c.kind == 'r' ? "READ" : "WRITE", "DATA.BIN"));
        EXPECT_TRUE(file_transfers(fake).empty());
        EXPECT_EQ(fake.file("DATA.BIN"), pattern(block));
    }
}

TEST(ItemsNeedMoreThanTheRecord, Ends6508) {
    struct Case {
        std::int32_t length;
        std::vector<std::size_t> item_sizes;
    };
    // The limit can be passed at the first item, as with 3 bytes of a 2-byte record, or only at a
    // later one, as with 2000 + 1000 bytes of 2880.
    const Case cases[] = {{2880, {2881}}, {2880, {2000, 1000}}, {2880, {2880, 1}}, {2, {2, 2}}, {2, {3}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.length) + " bytes, " + std::to_string(c.item_sizes.size()) + " items");
        FakeFileServices fake;
        start_library(fake);
        fake.add_file("DATA.BIN", pattern(4 * block));
        std::vector<std::string> buffers;
        for (std::size_t size : c.item_sizes) buffers.emplace_back(size, '#');
        EXPECT_EQ(run_until_end([&] {
                      open(1, "DATA.BIN", c.length);
                      run_time::start_read(1, 1, true);
                      // No end_read follows, because the item that runs past the record ends the
                      // run itself. That the end of a file is accepted makes no difference to
                      // this.
                      for (std::string& buffer : buffers) run_time::read_item(buffer.data(), buffer.size());
                  }),
                  1);
        EXPECT_EQ(fake.standard_error(),
                  diagnostic(ErrorNumber::record_too_short_for_items, "READ", "DATA.BIN"));
        // The record itself was read whole before the items ran past it.
        EXPECT_EQ(file_transfers(fake), reference_reads(static_cast<std::size_t>(c.length), 0, 4 * block));
    }
}

// A record that the layer holds in memory is moved by the statement itself,
// under the same rules for its items: items that need more than the record
// end a read with 6508, and items shorter than the record leave the rest of
// the written record zero bytes.
TEST(RecordsInMemory, KeepTheRulesForItemsShorterOrLongerThanTheRecord) {
    // The lists need 2881, 3000 and 2881 bytes, each more than the 2880 that the record has.
    const std::vector<std::vector<std::size_t>> too_long = {{2881}, {2000, 1000}, {2880, 1}};
    for (const std::vector<std::size_t>& sizes : too_long) {
        SCOPED_TRACE(std::to_string(sizes.size()) + " items read");
        FakeFileServices fake;
        start_library(fake);
        // Has to be on before the open and the statement, so that the record is offered from
        // memory instead of being moved by read and write requests.
        fake.serve_from_memory(true);
        fake.add_file("DATA.BIN", pattern(4 * block));
        std::vector<std::string> buffers;
        std::vector<run_time::ReadItem> items;
        for (std::size_t size : sizes) buffers.emplace_back(size, '#');
        for (std::string& buffer : buffers) items.push_back({buffer.data(), buffer.size()});
        EXPECT_EQ(run_until_end([&] {
                      open(1, "DATA.BIN", 2880);
                      run_time::read_record(1, 2, items, false);
                  }),
                  1);
        EXPECT_EQ(fake.standard_error(), diagnostic(ErrorNumber::record_too_short_for_items, "READ", "DATA.BIN"));
        // Proves that the memory path was taken. Without this check the case would also pass on
        // the ordinary path and show nothing new.
        EXPECT_FALSE(fake.requests_of(RequestKind::bytes_in_memory).empty()) << "the record was in memory";
    }
    const std::vector<std::vector<std::size_t>> short_items = {{100}, {1000, 500}, {}};
    for (const std::vector<std::size_t>& sizes : short_items) {
        SCOPED_TRACE(std::to_string(sizes.size()) + " items written");
        FakeFileServices fake;
        start_library(fake);
        fake.serve_from_memory(true);
        // The old bytes are 'x', so the rest of record 2 becomes zero only if the statement clears
        // it in memory. Records 1 and 3 must keep theirs.
        fake.add_file("DATA.BIN", std::string(3 * block, 'x'));
        std::vector<std::string> sources;
        std::vector<run_time::WriteItem> items;
        std::string expected_record;
        for (std::size_t size : sizes) sources.push_back(pattern(size, static_cast<unsigned>(sources.size())));
        for (const std::string& source : sources) {
            items.push_back({source.data(), source.size()});
            expected_record += source;
        }
        expected_record.resize(block, '\0');
        EXPECT_EQ(run_until_end([&] {
                      open(1, "DATA.BIN", 2880);
                      EXPECT_EQ(run_time::write_record(1, 2, items), 0);
                  }),
                  -1);
        EXPECT_EQ(fake.file("DATA.BIN"), std::string(block, 'x') + expected_record + std::string(block, 'x'));
        // A record changed in memory leaves a mark_written request as its trace and no write
        // request, so the two checks together tell which path was used.
        EXPECT_FALSE(fake.requests_of(RequestKind::mark_written).empty()) << "the record was in memory";
        EXPECT_TRUE(fake.requests_of(RequestKind::write).empty()) << "no piece went to the file";
    }
}

TEST(ItemsHoldMoreThanTheRecord, Ends6601AfterTheRecordIsWritten) {
    struct Case {
        std::int32_t length;
        std::vector<std::size_t> item_sizes;
    };
    // The surplus can come from the first item or a later one. With {2, 1} the first item fills
    // the record and the single byte of the second is too much.
    const Case cases[] = {{2880, {2881}}, {2880, {2000, 1000}}, {2880, {2880, 1}}, {2, {2, 1}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.length) + " bytes, " + std::to_string(c.item_sizes.size()) + " items");
        FakeFileServices fake;
        start_library(fake);
        auto size = static_cast<std::size_t>(c.length);
        std::vector<std::string> sources;
        std::string all;
        for (std::size_t item_size : c.item_sizes) {
            sources.push_back(pattern(item_size, static_cast<unsigned>(sources.size() + 1)));
            all += sources.back();
        }
        EXPECT_EQ(run_until_end([&] {
                      open(1, "DATA.BIN", c.length);
                      run_time::start_write(1, 1);
                      // end_write is not called: the item that overruns the record ends the run
                      // from within write_item.
                      for (const std::string& source : sources) run_time::write_item(source.data(), source.size());
                  }),
                  1);
        EXPECT_EQ(fake.standard_error(), diagnostic(ErrorNumber::items_exceed_record, "WRITE", "DATA.BIN"));
        // The full record goes out before the run ends, so the file keeps the first c.length bytes
        // of the joined items and only the surplus is lost.
        EXPECT_EQ(file_transfers(fake), reference_writes(size, 0));
        EXPECT_EQ(fake.file("DATA.BIN"), all.substr(0, size));
    }
}

// Makes a rule for the fake: requests of one kind on files fail with the given cause, and nullopt
// lets the others pass. The standard handles are exempt, so a diagnostic can still be written
// while writes are refused. Both values are captured by copy because the rule outlives this call.
std::function<std::optional<FileError>(const Request&)> refuse_on_files(RequestKind kind, FileError cause) {
    return [kind, cause](const Request& request) -> std::optional<FileError> {
        if (request.kind == kind && is_file_handle(request.handle)) return cause;
        return std::nullopt;
    };
}

TEST(ReadRefused, Ends6500WhateverTheCause) {
    for (FileError cause : {FileError::access_denied, FileError::bad_handle, FileError::lock_violation,
                            FileError::sharing_violation, FileError::no_space, FileError::other}) {
        SCOPED_TRACE(static_cast<int>(cause));
        FakeFileServices fake;
        start_library(fake);
        fake.add_file("DATA.BIN", pattern(block));
        fake.refuse(refuse_on_files(RequestKind::read, cause));
        std::string record(block, '\0');
        EXPECT_EQ(run_until_end([&] {
                      open(1, "DATA.BIN", block);
                      // An end of file is accepted here, which shows that a refused read is not
                      // mistaken for one.
                      read_whole(1, 1, record, true);
                  }),
                  1);
        EXPECT_EQ(fake.standard_error(), diagnostic(ErrorNumber::read_refused, "READ", "DATA.BIN"));
    }
}

TEST_F(RecordFileTest, AReadOnAWriteOnlyHandleEnds6500) {
    fake.add_file("WO.DAT", pattern(block), /*readable=*/false, /*writable=*/true);
    std::string record(block, '\0');
    EXPECT_EQ(run_until_end([&] {
                  open(1, "WO.DAT", block);
                  // If the handle had another access, ASSERT_EQ would return from the lambda. The
                  // run would then give -1 instead of 1, and the outer check would fail too.
                  ASSERT_EQ(*fake.access_of(bound(1)->handle), Access::write);
                  EXPECT_EQ(write_whole(1, 1, record), 0);
                  // The write before it has succeeded on the same handle, so the failure is due to
                  // the direction of the transfer and not to the unit.
                  read_whole(1, 1, record, true);
              }),
              1);
    EXPECT_EQ(fake.standard_error(), diagnostic(ErrorNumber::read_refused, "READ", "WO.DAT"));
    EXPECT_EQ(fake.file("WO.DAT"), std::string(block, '\0'));
}

TEST(WriteRefused, NoSpaceIs6422AndEveryOtherCauseIs6421) {
    struct Case {
        FileError cause;
        ErrorNumber number;
    };
    // Lack of space is the one cause with a number of its own; the others share the general number
    // for a refused write.
    const Case cases[] = {
        {FileError::no_space, ErrorNumber::disk_full},
        {FileError::access_denied, ErrorNumber::write_refused},
        {FileError::lock_violation, ErrorNumber::write_refused},
        {FileError::bad_handle, ErrorNumber::write_refused},
        {FileError::sharing_violation, ErrorNumber::write_refused},
        {FileError::other, ErrorNumber::write_refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.number)) + " " + std::to_string(static_cast<int>(c.cause)));
        FakeFileServices fake;
        start_library(fake);
        fake.add_file("OUT.FTS", "");
        fake.refuse(refuse_on_files(RequestKind::write, c.cause));
        std::string record = pattern(block);
        EXPECT_EQ(run_until_end([&] {
                      open(2, "OUT.FTS", block);
                      write_whole(2, 1, record);
                  }),
                  1);
        EXPECT_EQ(fake.standard_error(), diagnostic(c.number, "WRITE", "OUT.FTS"));
        EXPECT_EQ(file_transfers(fake), (std::vector<std::string>{"write 1024 @0"})) << "the first refusal ends it";
        EXPECT_EQ(fake.file("OUT.FTS"), "");
    }
}

TEST(WriteRefused, AWriteThatStoresFewerBytesThanAskedIs6422) {
    // The first request asks for 1024 bytes, so each of these counts falls short of it, down to
    // 1023 by a single byte.
    for (std::size_t stored : {0u, 1u, 500u, 1023u}) {
        SCOPED_TRACE(stored);
        FakeFileServices fake;
        start_library(fake);
        std::string record = pattern(block);
        EXPECT_EQ(run_until_end([&] {
                      open(2, "OUT.FTS", block);
                      // Set after the open, so that the limit is in force for the one record
                      // written here.
                      fake.limit_write(stored);
                      write_whole(2, 1, record);
                  }),
                  1);
        EXPECT_EQ(fake.standard_error(), diagnostic(ErrorNumber::disk_full, "WRITE", "OUT.FTS"));
        // The missing bytes are not sent in a second request. That differs from a short read,
        // which is followed by a request for the rest.
        EXPECT_EQ(file_transfers(fake), (std::vector<std::string>{"write 1024 @0"}));
    }
}

TEST_F(RecordFileTest, ADiskFillingInTheSecondWindowLeavesTheFirstWindowInTheFile) {
    fake.refuse([](const Request& request) -> std::optional<FileError> {
        // The second window of record 1 starts at offset 1024, so the first one at 0 still gets
        // through. The handle check keeps the rule away from the diagnostic.
        if (request.kind == RequestKind::write && is_file_handle(request.handle) && request.offset >= 1024) {
            return FileError::no_space;
        }
        return std::nullopt;
    });
    std::string record = pattern(block);
    EXPECT_EQ(run_until_end([&] {
                  open(2, "OUT.FTS", block);
                  write_whole(2, 1, record);
              }),
              1);
    EXPECT_EQ(fake.standard_error(), diagnostic(ErrorNumber::disk_full, "WRITE", "OUT.FTS"));
    EXPECT_EQ(file_transfers(fake), (std::vector<std::string>{"write 1024 @0", "write 1024 @1024"}));
    // What was stored before the failure is not taken back: the file keeps 1024 of the 2880 bytes,
    // and the third window is never tried.
    EXPECT_EQ(fake.file("OUT.FTS"), record.substr(0, window));
}

TEST_F(RecordFileTest, AWriteOnAReadOnlyHandleEnds6421) {
    std::string contents = pattern(block);
    fake.add_file("RO.DAT", contents, /*readable=*/true, /*writable=*/false);
    std::string record(block, '\0');
    EXPECT_EQ(run_until_end([&] {
                  open(1, "RO.DAT", block);
                  ASSERT_EQ(*fake.access_of(bound(1)->handle), Access::read);
                  // Reading first shows that the unit and its handle work, so the failure after it
                  // comes from writing.
                  EXPECT_EQ(read_whole(1, 1, record, false), 0);
                  write_whole(1, 1, record);
              }),
              1);
    EXPECT_EQ(fake.standard_error(), diagnostic(ErrorNumber::write_refused, "WRITE", "RO.DAT"));
    EXPECT_EQ(record, contents);
    EXPECT_EQ(fake.file("RO.DAT"), contents);
}

TEST(SeekRefused, OtherThanNotSeekableEndsTheStatement) {
    // These causes are fatal, in contrast to a device that cannot be positioned, where the
    // statement goes on as the pipe test shows.
    for (FileError cause : {FileError::bad_handle, FileError::invalid_access, FileError::other}) {
        for (char kind : {'r', 'w'}) {
            SCOPED_TRACE(std::string(1, kind) + " " + std::to_string(static_cast<int>(cause)));
            FakeFileServices fake;
            start_library(fake);
            fake.add_file("DATA.BIN", pattern(2 * block));
            fake.refuse(refuse_on_files(RequestKind::seek, cause));
            std::string record(block, '\0');
            EXPECT_EQ(run_until_end([&] {
                          open(1, "DATA.BIN", block);
                          if (kind == 'r') {
                              // Record 2 is needed here: record 1 starts where a newly opened file
                              // stands, so no seek would be made and none refused.
                              read_whole(1, 2, record, true);
                          } else {
                              write_whole(1, 2, record);
                          }
                      }),
                      1);
            // A failed seek is reported under the number of the statement it belongs to, as a
            // refused read or a refused write.
            EXPECT_EQ(fake.standard_error(), kind == 'r'
                                                 ? diagnostic(ErrorNumber::read_refused, "READ", "DATA.BIN")
                                                 : diagnostic(ErrorNumber::write_refused, "WRITE", "DATA.BIN"));
            // The list ends with the seek, so no data was moved from or to a wrong place.
            EXPECT_EQ(file_transfers(fake), (std::vector<std::string>{"seek 2880"}));
        }
    }
}

// ---- units that are not bound

TEST(UnboundUnit, AStatementOnItEnds6416WithAnEmptyName) {
    struct Case {
        const char* title;
        char kind;
        bool bind_unit_1_first;
        bool close_unit_1;
        bool write_unit_1_first;
    };
    const Case cases[] = {
        {"read, nothing bound", 'r', false, false, false},
        {"write, nothing bound", 'w', false, false, false},
        {"read of a unit after its close", 'r', true, true, false},
        {"write while another unit is bound", 'w', true, false, false},
        {"read after a statement on another unit", 'r', true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        FakeFileServices fake;
        start_library(fake);
        std::string record(block, '\0');
        // When unit 1 is closed again it is the one to try. Otherwise unit 3 is used, which no
        // case opens.
        std::int16_t unit = c.close_unit_1 ? 1 : 3;
        EXPECT_EQ(run_until_end([&] {
                      if (c.bind_unit_1_first) open(1, "BOUND.DAT", block);
                      // Needs the open in the line before it, because on an unbound unit 1 this
                      // write would already end the run.
                      if (c.write_unit_1_first) write_whole(1, 1, record);
                      if (c.close_unit_1) run_time::close_unit(1);
                      if (c.kind == 'r') {
                          read_whole(unit, 1, record, true);
                      } else {
                          write_whole(unit, 1, record);
                      }
                  }),
                  1);
        EXPECT_EQ(fake.standard_error(), diagnostic(ErrorNumber::file_not_found, c.kind == 'r' ? "READ" : "WRITE", ""));
        // The three transfers are the windows of the record written to unit 1, which starts at 0
        // and needs no seek. The failing statement adds none.
        EXPECT_EQ(file_transfers(fake).size(), c.write_unit_1_first ? 3u : 0u);
    }
}

TEST_F(RecordFileTest, ACloseOfAnUnboundUnitDoesNothing) {
    EXPECT_EQ(run_until_end([] { run_time::close_unit(4); }), -1);
    // No request of any kind was made, neither to a file nor to the console.
    EXPECT_TRUE(fake.requests().empty());

    fake.add_file("DATA.BIN", "xy");
    EXPECT_EQ(run_until_end([] {
                  open(1, "DATA.BIN", 2);
                  run_time::close_unit(1);
                  run_time::close_unit(1);
                  run_time::close_unit(2);
              }),
              -1);
    // Three closes in the program lead to one close request: the second one on unit 1 and the one
    // on unit 2 find nothing bound.
    EXPECT_EQ(fake.requests_of(RequestKind::close).size(), 1u);
    EXPECT_EQ(fake.open_handles(), 0u);
    EXPECT_TRUE(fake.standard_error().empty());
    ASSERT_TRUE(fake.has_file("DATA.BIN")) << "the file remains";
    EXPECT_EQ(fake.file("DATA.BIN"), "xy");
}

// ---- the end of the program

std::vector<Handle> closed_handles(const FakeFileServices& fake) {
    std::vector<Handle> handles;
    // Requests are kept in the order in which they were made, so the list of handles shows the
    // order of closing.
    for (const Request& request : fake.requests_of(RequestKind::close)) handles.push_back(request.handle);
    return handles;
}

TEST(EndOfProgram, ClosesEveryBoundUnitInSlotOrder) {
    for (bool after_failure : {false, true}) {
        SCOPED_TRACE(after_failure ? "after a failure" : "normal end");
        FakeFileServices fake;
        start_library(fake);
        std::vector<Handle> expected;
        std::size_t closes_before_end = 0;
        int status = run_until_end([&] {
            open(7, "A.DAT", 2);  // first slot
            open(3, "B.DAT", 2);  // second slot
            open(5, "C.DAT", 2);  // third slot
            // The handle has to be fetched before the close, since nothing can be looked up under
            // the unit afterwards.
            Handle unit_7 = handle_of(7);
            run_time::close_unit(7);
            open(9, "D.DAT", 2);  // takes the first slot again
            // Unit 7 was closed by hand and comes first; then come the slots in order, with unit 9
            // in the first, 3 in the second and 5 in the third. By order of opening it would be 3,
            // 5, 9, so the reused slot is what tells the two rules apart. The handles are
            // collected now because the end of the program unbinds the units.
            expected = {unit_7, handle_of(9), handle_of(3), handle_of(5)};
            closes_before_end = fake.requests_of(RequestKind::close).size();
            if (after_failure) {
                // Record number 0 is below 1, so this statement ends the run with status 1.
                write_whole(3, 0, "zz");
            } else {
                testing_support::end_program(0);
            }
        });
        EXPECT_EQ(status, after_failure ? 1 : 0);
        // Only unit 7 was closed by then, so the other three close requests come from the end of
        // the program.
        EXPECT_EQ(closes_before_end, 1u);
        EXPECT_EQ(closed_handles(fake), expected);
        EXPECT_EQ(fake.open_handles(), 0u);
        // The slots are emptied as well as the handles closed, so none of the four units can still
        // be found.
        for (std::int16_t unit : {3, 5, 7, 9}) EXPECT_EQ(bound(unit), nullptr) << unit;
    }
}

}  // namespace
