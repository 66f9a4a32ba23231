// What the buffered layer holds of a file's window for the statements
// (HeldRecords), over real files and with windows of 64 bytes: every record
// that lies whole among the bytes the window holds is held for reading, the
// window's writer is given the place after the bytes it wrote last up to the
// last record that fits in the window, and whatever is held holds the
// file's bytes, whatever another handle of the file did since. A statement
// that finds its record held takes no call of the layer; one that does not
// still gives the same bytes, slower, so only the layer's answers show
// a record that should be held and is not.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "buffered_files.h"
#include "held_records.h"
#include "posix_system_files.h"
#include "statement_helpers.h"
#include "temporary_directory.h"

namespace {

using run_time::Access;
using run_time::FileError;
using run_time::Handle;
using run_time::HeldRecords;
using testing_support::pattern;
using testing_support::read_file;
using testing_support::TemporaryDirectory;
using testing_support::write_file;

constexpr std::size_t window = 64;

std::string bytes_of(const std::byte* bytes, std::size_t size) {
    return std::string(reinterpret_cast<const char*>(bytes), size);
}

// A file of three windows and a little more, every byte of a window unlike
// the same byte of the others, opened through the buffered layer.
class HeldRecordsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The system's handles are not the layer's numbers: a descriptor
        // held here moves them on, so that the one cannot pass for the other.
        spare_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        ASSERT_GE(spare_, 0);
        write_file(name_, contents_);
    }
    void TearDown() override { ::close(spare_); }

    Handle open(Access access = Access::read_write) {
        run_time::HandleResult opened = files_.open(name_, access);
        EXPECT_EQ(opened.error, FileError::none);
        EXPECT_NE(files_.system_handle(opened.handle), opened.handle) << "the case is not met";
        return opened.handle;
    }

    // The record at offset, through the window's memory, as a statement
    // given its place takes it.
    std::string placed(Handle handle, std::int64_t offset, std::size_t size) {
        std::byte* bytes = files_.bytes_in_memory(handle, offset, size, false);
        EXPECT_NE(bytes, nullptr) << "no place for the record at " << offset;
        return bytes == nullptr ? std::string() : bytes_of(bytes, size);
    }

    std::string file_bytes(std::int64_t offset, std::size_t size) const {
        return contents_.substr(static_cast<std::size_t>(offset), size);
    }

    // Every offset from `from` on, before `to`, at which the records hold a
    // record for reading, each checked against the file's bytes there.
    std::vector<std::int64_t> held_for_reading(const HeldRecords& held, std::int64_t from, std::int64_t to) {
        std::vector<std::int64_t> offsets;
        for (std::int64_t offset = from; offset < to; ++offset) {
            std::uint64_t at = held.place_to_read(offset);
            if (at == HeldRecords::no_offset) continue;
            offsets.push_back(offset);
            EXPECT_EQ(bytes_of(held.bytes(at), held.size()), file_bytes(offset, held.size()))
                << "the record held at " << offset << " is not the file's";
        }
        return offsets;
    }

    TemporaryDirectory directory_;
    const std::string name_ = directory_.file("records");
    const std::string contents_ = pattern(3 * window + 10, 4);
    run_time::PosixSystemFiles system_;
    run_time::BufferedFiles files_{system_, window};

private:
    int spare_ = -1;
};

std::vector<std::int64_t> every_offset(std::int64_t from, std::int64_t to) {
    std::vector<std::int64_t> offsets;
    for (std::int64_t offset = from; offset < to; ++offset) offsets.push_back(offset);
    return offsets;
}

// Once a record of a window was given its place, every record that lies
// whole in that window is held, up to the last one before the window's end,
// or before the file's end in the window where the file ends; none that
// goes past them.
TEST_F(HeldRecordsTest, EveryRecordWholeInTheWindowIsHeldForReadingUpToTheLast) {
    struct Case {
        std::size_t size;
        std::int64_t first;  // the record given its place first
    };
    const Case cases[] = {
        {1, 0}, {2, 0}, {3, 10}, {7, 0}, {window, 0}, {2, window + 6}, {5, 3 * window + 1}, {10, 3 * window},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + "-byte records from " + std::to_string(c.first));
        Handle handle = open();
        EXPECT_EQ(placed(handle, c.first, c.size), file_bytes(c.first, c.size));
        HeldRecords held = files_.held_records(handle, c.size);
        const std::int64_t base = c.first - c.first % static_cast<std::int64_t>(window);
        const std::int64_t end = std::min<std::int64_t>(base + window, static_cast<std::int64_t>(contents_.size()));
        EXPECT_EQ(held_for_reading(held, 0, static_cast<std::int64_t>(contents_.size()) + 1),
                  every_offset(base, end - static_cast<std::int64_t>(c.size) + 1));
        files_.close(handle);
    }
}

// The handle that wrote a window's bytes last is given the place right
// after them, record after record, up to the last record that fits in the
// window, whether the records there lie in the file or past its end; the
// records written that way reach the file. Another handle of the file is
// given no place to write: its write is a run of its own.
TEST_F(HeldRecordsTest, TheWritersPlaceToWriteFollowsItsOwnRecordsToTheLastThatFitsTheWindow) {
    struct Case {
        std::size_t size;
        std::int64_t first;  // the record written first, through its place
    };
    const Case cases[] = {{1, 0},          {2, 0}, {4, 8}, {8, window}, {16, 2 * window}, {window / 2, 0},
                          {2, 2 * window + 6}, {8, 3 * window}, {4, 3 * window + 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + "-byte records from " + std::to_string(c.first));
        write_file(name_, contents_);
        Handle writer = open();
        Handle other = open();
        std::string expected = contents_;
        std::byte* first = files_.bytes_in_memory(writer, c.first, c.size, true);
        ASSERT_NE(first, nullptr);
        std::string record = pattern(c.size, 9);
        std::memcpy(first, record.data(), c.size);
        files_.mark_written(writer, c.first, c.size);
        expected.replace(static_cast<std::size_t>(c.first), c.size, record);

        const std::int64_t window_end = c.first - c.first % static_cast<std::int64_t>(window) + window;
        HeldRecords held = files_.held_records(writer, c.size);
        std::vector<std::int64_t> written;
        auto next = c.first + static_cast<std::int64_t>(c.size);
        for (std::uint64_t at = held.place_to_write(next); at != HeldRecords::no_offset;
             at = held.place_to_write(next)) {
            record = pattern(c.size, 10 + static_cast<unsigned>(written.size()));
            std::memcpy(held.bytes(at), record.data(), c.size);
            files_.mark_held_written(held);
            if (expected.size() < static_cast<std::size_t>(next) + c.size) {
                expected.resize(static_cast<std::size_t>(next) + c.size, '\0');
            }
            expected.replace(static_cast<std::size_t>(next), c.size, record);
            written.push_back(next);
            next += static_cast<std::int64_t>(c.size);
        }
        std::vector<std::int64_t> fitting;
        for (auto offset = c.first + static_cast<std::int64_t>(c.size);
             offset + static_cast<std::int64_t>(c.size) <= window_end; offset += static_cast<std::int64_t>(c.size)) {
            fitting.push_back(offset);
        }
        EXPECT_EQ(written, fitting) << "the places to write are not every record after the writer's that fits";

        HeldRecords others = files_.held_records(other, c.size);
        for (std::int64_t offset = 0; offset < window_end + static_cast<std::int64_t>(window); ++offset) {
            EXPECT_EQ(others.place_to_write(offset), HeldRecords::no_offset) << offset;
        }
        files_.close(other);
        files_.close(writer);
        EXPECT_TRUE(read_file(name_) == expected) << "the records written through their places are not in the file";
    }
}

// The records held for one handle of a file hold its bytes, or hold
// nothing, once another handle of the same file has moved their window
// elsewhere, whether for a place to read or write or for a transfer
// through the layer; and once the first handle's next record is placed,
// they hold that window's records.
TEST_F(HeldRecordsTest, RecordsHeldForOneHandleNeverHoldAnotherStretchThatAnotherHandleMovedTheirWindowTo) {
    struct Case {
        const char* title;
        std::function<void(run_time::BufferedFiles&, Handle)> move;
    };
    const Case cases[] = {
        {"a place to read", [](run_time::BufferedFiles& files, Handle other) {
             EXPECT_NE(files.bytes_in_memory(other, window + 2, 2, false), nullptr);
         }},
        {"a place to write", [](run_time::BufferedFiles& files, Handle other) {
             std::byte* bytes = files.bytes_in_memory(other, 2 * window + 2, 2, true);
             ASSERT_NE(bytes, nullptr);
             std::memcpy(bytes, "zz", 2);
             files.mark_written(other, 2 * window + 2, 2);
         }},
        {"a read through the layer", [](run_time::BufferedFiles& files, Handle other) {
             std::byte bytes[2];
             files.seek(other, window + 2);
             EXPECT_EQ(files.read(other, bytes, 2).count, 2u);
         }},
        {"a write through the layer", [](run_time::BufferedFiles& files, Handle other) {
             files.seek(other, 2 * window + 2);
             EXPECT_EQ(files.write(other, reinterpret_cast<const std::byte*>("zz"), 2).count, 2u);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        write_file(name_, contents_);
        Handle first = open();
        Handle other = open();
        EXPECT_EQ(placed(first, 0, 2), file_bytes(0, 2));
        HeldRecords held = files_.held_records(first, 2);
        EXPECT_EQ(held_for_reading(held, 0, window), every_offset(0, window - 1));
        c.move(files_, other);
        // Whatever the records held before still hold is the file's.
        held_for_reading(held, 0, window);
        EXPECT_EQ(placed(first, 4, 2), file_bytes(4, 2));
        held = files_.held_records(first, 2);
        EXPECT_EQ(held_for_reading(held, 0, window), every_offset(0, window - 1));
        files_.close(other);
        files_.close(first);
    }
}

}  // namespace
