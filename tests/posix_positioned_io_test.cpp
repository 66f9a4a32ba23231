// The POSIX file layer keeps the file position of the handles it opens and
// moves bytes with pread and pwrite at it. These tests hold it, on real
// files, to what plain read, write and lseek give, and check the handles it
// must leave to the system: pipes and handles it did not open.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "child_process.h"
#include "posix_files.h"
#include "library.h"
#include "record_file.h"
#include "runtime_harness.h"
#include "statement_helpers.h"
#include "temporary_directory.h"

namespace {

using run_time::Access;
using run_time::FileError;
using run_time::Handle;
using testing_support::read_file;
using testing_support::TemporaryDirectory;
using testing_support::write_file;

// What one request gave: its cause, its count and, for a read, the bytes.
struct Outcome {
    FileError error = FileError::none;
    std::int64_t count = 0;
    std::string bytes;
    bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& stream, const Outcome& outcome) {
    return stream << "{error " << static_cast<int>(outcome.error) << ", count " << outcome.count << ", \""
                  << outcome.bytes << "\"}";
}

struct Operation {
    enum class Kind { seek, read, write } kind;
    std::int64_t offset = 0;   // seek
    std::size_t size = 0;      // read
    std::string data{};        // write
};

Operation move_to(std::int64_t offset) {
    return {Operation::Kind::seek, offset};
}
Operation take(std::size_t size) {
    return {Operation::Kind::read, 0, size};
}
Operation put(std::string data) {
    return {Operation::Kind::write, 0, 0, std::move(data)};
}

Outcome through_layer(run_time::BufferedFiles& files, Handle handle, const Operation& operation) {
    switch (operation.kind) {
    case Operation::Kind::seek: {
        run_time::OffsetResult moved = files.seek(handle, operation.offset);
        return {moved.error, moved.offset, {}};
    }
    case Operation::Kind::read: {
        std::string bytes(operation.size, '\0');
        run_time::CountResult result = files.read(handle, reinterpret_cast<std::byte*>(bytes.data()), bytes.size());
        bytes.resize(result.count);
        return {result.error, static_cast<std::int64_t>(result.count), bytes};
    }
    case Operation::Kind::write:
        break;
    }
    run_time::CountResult result =
        files.write(handle, reinterpret_cast<const std::byte*>(operation.data.data()), operation.data.size());
    return {result.error, static_cast<std::int64_t>(result.count), {}};
}

// The same request made with plain read, write and lseek.
Outcome through_plain_requests(int handle, const Operation& operation) {
    switch (operation.kind) {
    case Operation::Kind::seek: {
        off_t position = ::lseek(handle, static_cast<off_t>(operation.offset), SEEK_SET);
        if (position < 0) return {run_time::posix_error(errno), 0, {}};
        return {FileError::none, position, {}};
    }
    case Operation::Kind::read: {
        std::string bytes(operation.size, '\0');
        ssize_t count = ::read(handle, bytes.data(), bytes.size());
        if (count < 0) return {run_time::posix_error(errno), 0, {}};
        bytes.resize(static_cast<std::size_t>(count));
        return {FileError::none, count, bytes};
    }
    case Operation::Kind::write:
        break;
    }
    ssize_t count = ::write(handle, operation.data.data(), operation.data.size());
    if (count < 0) return {run_time::posix_error(errno), 0, {}};
    return {FileError::none, count, {}};
}

std::string read_bytes(run_time::BufferedFiles& files, Handle handle, std::size_t size) {
    Outcome outcome = through_layer(files, handle, take(size));
    EXPECT_EQ(outcome.error, FileError::none);
    return outcome.bytes;
}

void write_bytes(run_time::BufferedFiles& files, Handle handle, const std::string& data) {
    Outcome outcome = through_layer(files, handle, put(data));
    EXPECT_EQ(outcome, (Outcome{FileError::none, static_cast<std::int64_t>(data.size()), {}}));
}

Handle open_read_write(run_time::BufferedFiles& files, const std::string& path) {
    run_time::HandleResult opened = files.open(path, Access::read_write);
    EXPECT_EQ(opened.error, FileError::none) << path;
    return opened.handle;
}

// ---- positions the layer keeps

TEST(PositionedTransfers, ReadAfterWriteStartsWhereTheWriteEnded) {
    TemporaryDirectory directory;
    std::string path = directory.file("data");
    write_file(path, "0123456789");
    testing_support::PosixFiles posix;
    run_time::BufferedFiles& files = posix.buffered;
    Handle handle = open_read_write(files, path);

    write_bytes(files, handle, "ab");
    EXPECT_EQ(read_bytes(files, handle, 3), "234");
    EXPECT_EQ(files.seek(handle, 1).offset, 1);
    EXPECT_EQ(read_bytes(files, handle, 2), "b2");
    EXPECT_EQ(files.seek(handle, 8).offset, 8);
    write_bytes(files, handle, "XYZ");
    EXPECT_EQ(read_bytes(files, handle, 5), "");
    EXPECT_EQ(files.seek(handle, 0).offset, 0);
    EXPECT_EQ(read_bytes(files, handle, 20), "ab234567XYZ");
    files.close(handle);
    EXPECT_EQ(read_file(path), "ab234567XYZ");
}

TEST(PositionedTransfers, LeaveTheSystemFilePointerWhereTheOpenPutIt) {
    TemporaryDirectory directory;
    std::string path = directory.file("data");
    write_file(path, "0123456789");
    testing_support::PosixFiles posix;
    run_time::BufferedFiles& files = posix.buffered;
    Handle handle = open_read_write(files, path);

    files.seek(handle, 4);
    read_bytes(files, handle, 2);
    write_bytes(files, handle, "xy");
    EXPECT_EQ(::lseek(files.system_handle(handle), 0, SEEK_CUR), 0) << "a move or a transfer went through the system's file pointer";
    files.close(handle);
}

TEST(PositionedTransfers, CreatedFileIsPositionedByTheLayerToo) {
    TemporaryDirectory directory;
    std::string path = directory.file("new");
    testing_support::PosixFiles posix;
    run_time::BufferedFiles& files = posix.buffered;
    run_time::HandleResult created = files.create(path);
    ASSERT_EQ(created.error, FileError::none);

    write_bytes(files, created.handle, "abcdef");
    files.seek(created.handle, 2);
    EXPECT_EQ(read_bytes(files, created.handle, 2), "cd");
    EXPECT_EQ(::lseek(files.system_handle(created.handle), 0, SEEK_CUR), 0);
    files.close(created.handle);
    EXPECT_EQ(read_file(path), "abcdef");
}

// A handle number given out again after a close must not inherit the
// position of the file that had it before.
TEST(PositionedTransfers, HandleNumberUsedAgainStartsAtZero) {
    TemporaryDirectory directory;
    write_file(directory.file("first"), "first file");
    write_file(directory.file("second"), "SECOND FILE");
    testing_support::PosixFiles posix;
    run_time::BufferedFiles& files = posix.buffered;
    Handle first = open_read_write(files, directory.file("first"));
    files.seek(first, 6);
    EXPECT_EQ(read_bytes(files, first, 2), "fi");
    files.close(first);

    Handle second = open_read_write(files, directory.file("second"));
    ASSERT_EQ(second, first) << "the system gave another number; the case is not met";
    EXPECT_EQ(read_bytes(files, second, 6), "SECOND");
    files.close(second);
}

// A handle that may only write has no window of its file; what it writes is
// read through the other handle's window all the same.
TEST(PositionedTransfers, AWriteThroughAHandleWithoutAWindowIsReadThroughTheWindowOfTheSameFile) {
    TemporaryDirectory directory;
    std::string path = directory.file("data");
    write_file(path, "old.rest");
    testing_support::PosixFiles posix;
    run_time::BufferedFiles& files = posix.buffered;
    Handle reader = open_read_write(files, path);
    run_time::HandleResult writer = files.open(path, Access::write);
    ASSERT_EQ(writer.error, FileError::none);

    EXPECT_EQ(read_bytes(files, reader, 4), "old.");
    write_bytes(files, writer.handle, "NEW!");
    EXPECT_EQ(files.seek(reader, 0).offset, 0);
    EXPECT_EQ(read_bytes(files, reader, 8), "NEW!rest");
    files.close(writer.handle);
    files.close(reader);
    EXPECT_EQ(read_file(path), "NEW!rest");
}

// ---- the same results as plain requests

struct EquivalenceCase {
    const char* name;
    std::string contents;
    std::vector<Operation> operations;
};

void PrintTo(const EquivalenceCase& example, std::ostream* stream) {
    *stream << example.name;
}

class SameAsPlainRequests : public testing::TestWithParam<EquivalenceCase> {};

TEST_P(SameAsPlainRequests, GivesTheSameCountsBytesAndFile) {
    const EquivalenceCase& example = GetParam();
    TemporaryDirectory directory;
    std::string layer_path = directory.file("layer");
    std::string plain_path = directory.file("plain");
    write_file(layer_path, example.contents);
    write_file(plain_path, example.contents);
    testing_support::PosixFiles posix;
    run_time::BufferedFiles& files = posix.buffered;
    Handle layer_handle = open_read_write(files, layer_path);
    int plain_handle = ::open(plain_path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(plain_handle, 0);

    for (std::size_t step = 0; step < example.operations.size(); ++step) {
        const Operation& operation = example.operations[step];
        EXPECT_EQ(through_layer(files, layer_handle, operation), through_plain_requests(plain_handle, operation))
            << "step " << step;
    }
    files.close(layer_handle);
    ::close(plain_handle);
    EXPECT_EQ(read_file(layer_path), read_file(plain_path));
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, SameAsPlainRequests,
    testing::Values(
        EquivalenceCase{"transfers_follow_each_other", "0123456789", {put("abcde"), take(3), put("XY"), take(10)}},
        EquivalenceCase{"move_back_over_written_bytes", "0123456789",
                        {put("hello"), move_to(1), take(3), move_to(0), put("J"), move_to(0), take(10)}},
        EquivalenceCase{"move_to_where_the_file_stands", "0123456789",
                        {take(2), move_to(2), take(2), move_to(4), put("-")}},
        EquivalenceCase{"read_at_and_across_the_end", "0123456789",
                        {move_to(8), take(5), take(5), move_to(10), take(1)}},
        EquivalenceCase{"write_past_the_end_leaves_a_hole", "abc", {move_to(20), put("end"), move_to(0), take(30)}},
        EquivalenceCase{"empty_file_read_then_written", "", {take(4), put("new"), take(4), move_to(1), take(4)}},
        EquivalenceCase{"pieces_of_a_record_in_turn", std::string(3000, 'r'),
                        {move_to(2880), take(1024), take(1024), take(832), move_to(0), put(std::string(1024, 'w')),
                         put(std::string(832, 'v')), move_to(1000), take(100)}},
        EquivalenceCase{"move_before_the_start_is_refused", "0123456789", {take(3), move_to(-2), take(3)}}),
    [](const testing::TestParamInfo<EquivalenceCase>& info) { return std::string(info.param.name); });

// ---- a positioned device

// A loop device over a file of the test's own, attached for the test and
// let go when it ends; none where the system does not let this process
// make one (loop devices need root).
class LoopDevice {
public:
    explicit LoopDevice(const std::string& backing) {
        int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
        if (control < 0) {
            why_not_ = std::string("/dev/loop-control: ") + std::strerror(errno);
            return;
        }
        int file = ::open(backing.c_str(), O_RDWR | O_CLOEXEC);
        // Another process may take the free device first: the next one is asked for.
        for (int attempt = 0; attempt < 32 && device_ < 0 && file >= 0; ++attempt) {
            int number = ::ioctl(control, LOOP_CTL_GET_FREE);
            if (number < 0) break;
            std::string path = "/dev/loop" + std::to_string(number);
            int device = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
            if (device < 0) break;
            if (::ioctl(device, LOOP_SET_FD, file) == 0) {
                device_ = device;
                path_ = path;
                // The device lets its file go at its last close, also when
                // the test process ends without letting go itself.
                loop_info64 status{};
                status.lo_flags = LO_FLAGS_AUTOCLEAR;
                ::ioctl(device, LOOP_SET_STATUS64, &status);
            } else {
                ::close(device);
                if (errno != EBUSY) break;
            }
        }
        if (device_ < 0) why_not_ = std::string("no loop device could be attached: ") + std::strerror(errno);
        if (file >= 0) ::close(file);
        ::close(control);
    }
    ~LoopDevice() {
        if (device_ < 0) return;
        ::ioctl(device_, LOOP_CLR_FD, 0);
        ::close(device_);
    }
    LoopDevice(const LoopDevice&) = delete;
    LoopDevice& operator=(const LoopDevice&) = delete;

    bool attached() const { return device_ >= 0; }
    const std::string& why_not() const { return why_not_; }
    const std::string& path() const { return path_; }

    // What the device holds, read at its offsets.
    std::string bytes(std::size_t size) const {
        std::string bytes(size, '\0');
        ssize_t count = ::pread(device_, bytes.data(), size, 0);
        bytes.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
        return bytes;
    }

private:
    int device_ = -1;
    std::string path_;
    std::string why_not_;
};

// A device named as the file, such as a disk, is positioned as a file is,
// though the layer keeps no window of it: each statement reads and writes
// its 100-byte record at the record's offset, whichever record came before
// it, as the same statements made at once on the device's bytes do.
TEST(PositionedDevice, ABlockDeviceIsReadAndWrittenAtEachRecordsOffset) {
    TemporaryDirectory directory;
    const std::string backing = directory.file("disk");
    const std::string contents = testing_support::pattern(4096, 7);
    write_file(backing, contents);
    LoopDevice device(backing);
    if (!device.attached()) GTEST_SKIP() << "no block device to run on: " << device.why_not();
    struct stat status;
    ASSERT_EQ(::stat(device.path().c_str(), &status), 0);
    ASSERT_TRUE(S_ISBLK(status.st_mode)) << device.path();

    struct Step {
        bool write;
        std::int32_t record;
    };
    const Step steps[] = {{false, 3}, {true, 1}, {false, 2}, {true, 5}, {false, 1}, {false, 9}};
    std::string plain = contents;
    std::vector<std::string> reads, expected_reads;
    testing_support::PosixFiles posix;
    testing_support::start_library(posix.buffered);
    int ended = testing_support::run_until_end([&] {
        run_time::open_unit(1, device.path(), 100);
        for (std::size_t k = 0; k < std::size(steps); ++k) {
            auto offset = static_cast<std::size_t>(steps[k].record - 1) * 100;
            if (steps[k].write) {
                std::string record = testing_support::pattern(100, 50 + static_cast<unsigned>(k));
                testing_support::write_whole(1, steps[k].record, record);
                plain.replace(offset, 100, record);
            } else {
                std::string record(100, '#');
                testing_support::read_whole(1, steps[k].record, record, false);
                reads.push_back(record);
                expected_reads.push_back(plain.substr(offset, 100));
            }
        }
        run_time::close_unit(1);
    });
    EXPECT_EQ(ended, -1) << "a statement on the device ended the program";
    EXPECT_TRUE(reads == expected_reads) << "a record was read elsewhere than at its offset";
    EXPECT_TRUE(device.bytes(contents.size()) == plain) << "a record was written elsewhere than at its offset";
}

// ---- handles that keep the system's position

TEST(UnpositionedHandles, PipeFallsBackToPlainTransfers) {
    TemporaryDirectory directory;
    std::string path = directory.file("fifo");
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    testing_support::PosixFiles posix;
    run_time::BufferedFiles& files = posix.buffered;
    // Read-write opens of a FIFO do not wait for the other end.
    Handle reader = open_read_write(files, path);
    Handle writer = open_read_write(files, path);

    // A move asked of the pipe before its first transfer changes nothing.
    files.seek(writer, 100);
    write_bytes(files, writer, "hello");
    write_bytes(files, writer, " pipe");
    EXPECT_EQ(read_bytes(files, reader, 7), "hello p");
    EXPECT_EQ(read_bytes(files, reader, 7), "ipe");
    // Once found out, the pipe still takes a move as a device does, without
    // moving: the bytes go on in turn, and the position counts them from the
    // place it was moved to.
    EXPECT_EQ(files.seek(reader, 0).error, FileError::none);
    EXPECT_EQ(files.seek(writer, 40).error, FileError::none);
    write_bytes(files, writer, "again");
    EXPECT_EQ(files.position(writer), 45);
    EXPECT_EQ(read_bytes(files, reader, 9), "again");
    EXPECT_EQ(files.position(reader), 5);
    files.close(reader);
    files.close(writer);
}

// A record file on a pipe: each statement moves its bytes in turn, wherever
// its record lies, as with plain reads and writes.
TEST(UnpositionedHandles, RecordFileOnAPipePassesRecordsInTurn) {
    TemporaryDirectory directory;
    std::string path = directory.file("fifo");
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    testing_support::PosixFiles posix;
    run_time::BufferedFiles& files = posix.buffered;
    testing_support::start_library(files);

    int status = testing_support::run_until_end([&] {
        run_time::open_unit(1, path, 3);
        run_time::WriteItem first{"abc", 3};
        run_time::WriteItem second{"def", 3};
        EXPECT_EQ(run_time::write_record(1, 5, {&first, 1}), 0);
        EXPECT_EQ(run_time::write_record(1, 2, {&second, 1}), 0);
        char record[4] = {};
        run_time::ReadItem item{record, 3};
        EXPECT_EQ(run_time::read_record(1, 9, {&item, 1}, false), 0);
        EXPECT_STREQ(record, "abc");
        EXPECT_EQ(run_time::read_record(1, 1, {&item, 1}, false), 0);
        EXPECT_STREQ(record, "def");
        run_time::close_unit(1);
    });
    EXPECT_EQ(status, -1) << "a statement on the pipe ended the program";
}

// The console streams were not opened by the layer: standard output shared
// with other writers must get each line where the system stands.
TEST(UnpositionedHandles, AStandardStreamIsWrittenWhereTheSystemStands) {
    TemporaryDirectory directory;
    std::string path = directory.file("shared");
    int file = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(file, 0);
    ASSERT_EQ(::write(file, "other writer|", 13), 13);
    // The file stands in for standard input, which the layer did not open.
    int saved_input = ::dup(STDIN_FILENO);
    ASSERT_GE(saved_input, 0);
    ASSERT_EQ(::dup2(file, STDIN_FILENO), STDIN_FILENO);
    testing_support::PosixFiles posix;
    run_time::BufferedFiles& files = posix.buffered;

    write_bytes(files, run_time::standard_input, "line");
    EXPECT_EQ(::lseek(file, 0, SEEK_CUR), 17);
    EXPECT_EQ(files.seek(run_time::standard_input, 6).offset, 6);
    ::lseek(file, 6, SEEK_SET);
    EXPECT_EQ(read_bytes(files, run_time::standard_input, 6), "writer");
    EXPECT_EQ(::lseek(file, 0, SEEK_CUR), 12);
    ASSERT_EQ(::dup2(saved_input, STDIN_FILENO), STDIN_FILENO);
    ::close(saved_input);
    ::close(file);
    EXPECT_EQ(read_file(path), "other writer|line");
}

// The same for a program: its console lines land between what the writers
// before and after it put on the standard output they share.
TEST(UnpositionedHandles, ConsoleLinesFollowOtherWritersOfTheSameOutput) {
    TemporaryDirectory directory;
    write_file(directory.file("in.fts"), std::string(3 * 2880, '\x12'));
    std::string script = "{ printf 'before|'; '" + testing_support::program_path("blkswap") +
                         "' in.fts out.fts; printf '|after'; } > shared";
    testing_support::ChildOptions options;
    options.working_directory = directory.path();
    testing_support::ChildRun run = testing_support::run_child("/bin/sh", {"-c", script}, options);

    ASSERT_EQ(run.exit_status, 0) << run.standard_error;
    EXPECT_EQ(read_file(directory.file("shared")),
              "before|transformation in.fts      -> out.fts      en cours...\r\n"
              "OK Transformation terminee\r\n|after");
}

}  // namespace
