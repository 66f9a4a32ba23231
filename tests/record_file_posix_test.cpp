#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "file_name.h"
#include "error_table.h"
#include "posix_files.h"
#include "library.h"
#include "record_file.h"
#include "runtime_harness.h"
#include "console_text.h"
#include "statement_helpers.h"
#include "temporary_directory.h"

namespace {

using run_time::Access;
using run_time::ErrorNumber;
using run_time::FileError;
using run_time::Handle;
using testing_support::read_file;
using testing_support::diagnostic;
using testing_support::read_whole;
using testing_support::write_whole;
using testing_support::bytes_at;
using testing_support::pattern;
using testing_support::run_until_end;
using testing_support::start_library;
using testing_support::TemporaryDirectory;
using testing_support::write_file;

// Record length in bytes for most tests. File sizes are built from it, so that block + 1000, for
// example, is a file that ends inside its second record.
constexpr std::size_t block = 2880;

// Being named open, this helper hides the system call inside the namespace, which is why the call
// is written ::open elsewhere. A failed ASSERT_LE returns from this helper without opening the
// unit, but the caller's statements go on.
void open(std::int16_t unit, const std::string& name, std::int32_t record_length) {
    ASSERT_LE(name.size(), run_time::name_limit) << "a name the library would cut: " << name;
    run_time::open_unit(unit, std::span<const char>(name.data(), name.size()), record_length);
}

// Scans the library's unit table for the slot that is bound to the unit. The result is the
// library's own handle, which callers pass through system_handle to get a descriptor; -1 means the
// unit has no file.
Handle handle_of(std::int16_t unit) {
    for (const run_time::UnitSlot& slot : testing_support::library_state().units.slots) {
        if (slot.file && slot.unit == unit) return slot.file->handle;
    }
    return -1;
}

// The directory iterator holds a descriptor of its own while it counts, so the number is one too
// high. That cancels out as long as two counts are compared with each other and not with a fixed
// number.
std::size_t open_descriptors() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

// A standard stream of the test process goes to a file while the library
// runs, so that what the library writes there can be compared byte for byte.
class StreamCapture {
public:
    // Points the stream's descriptor number at the file, so that writes that go straight to the
    // descriptor land there too. The original target is kept in saved_ for restore.
    StreamCapture(Handle stream, const std::string& path) : stream_(stream), path_(path) {
        // Text still waiting in stdio buffers belongs to the old target; without the flush it
        // would come out later in the capture file and spoil the comparison.
        std::fflush(nullptr);
        saved_ = ::dup(stream);
        int handle = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(handle, stream);
        ::close(handle);
    }
    // Covers a capture that is dropped without finish, as the console capture is when its optional
    // is reset.
    ~StreamCapture() { restore(); }
    StreamCapture(const StreamCapture&) = delete;
    StreamCapture& operator=(const StreamCapture&) = delete;

    // The stream is put back before the file is read, so what the test prints from here on goes to
    // its usual place and not into the capture.
    std::string finish() {
        restore();
        return read_file(path_);
    }

private:
    void restore() {
        // A negative saved_ means the stream has been put back already, or that the dup failed and
        // there is nothing to put back.
        if (saved_ < 0) return;
        ::dup2(saved_, stream_);
        ::close(saved_);
        // Makes a second call harmless: finish restores first, and the destructor that follows
        // must not duplicate a descriptor number that is closed and perhaps in use again.
        saved_ = -1;
    }

    Handle stream_;
    std::string path_;
    int saved_ = -1;
};

class PosixRecordFileTest : public ::testing::Test {
protected:
    void SetUp() override { start_library(system_files); }

    void TearDown() override {
        // The library's own end closes what a test left bound.
        run_until_end([] { testing_support::unbind_all_units(); });
    }

    // Runs library code; returns the status it ended the program with (-1
    // when it returned) and keeps what it wrote to standard error.
    int run(const std::function<void()>& body) {
        // The capture file lies in scratch and not in directory, because one test lists directory
        // and expects to find nothing there but its own file.
        StreamCapture capture(run_time::standard_error, scratch.file("stderr"));
        int status = run_until_end(body);
        // Replaces the text of the previous run, so error has to be checked before run is called
        // again.
        error = capture.finish();
        return status;
    }

    std::string path(const std::string& name) const { return directory.file(name); }

    // Must be declared before system_files, which is a reference to its buffered member. The
    // system member is the layer below, used directly where a test needs the plain descriptor.
    testing_support::PosixFiles posix_;
    run_time::BufferedFiles& system_files = posix_.buffered;
    TemporaryDirectory directory;
    TemporaryDirectory scratch;
    std::string error;
};

// ---- what the open does to the file

TEST_F(PosixRecordFileTest, AnExistingFileIsNotTruncatedAndKeepsItsBytesAfterTheRecordsWritten) {
    // The old file has 5 * 2880 + 100 = 14500 bytes. The two records replace bytes 0 to 5759, and
    // bytes 5760 to 14499, with the odd 100 at the end, must come through unchanged.
    const std::string name = path("LONG.FTS");
    const std::string old = pattern(5 * block + 100);
    write_file(name, old);
    const std::string first = pattern(block, 7), second = pattern(block, 8);
    EXPECT_EQ(run([&] {
                  open(2, name, block);
                  write_whole(2, 1, first);
                  write_whole(2, 2, second);
                  run_time::close_unit(2);
              }),
              -1);
    EXPECT_EQ(error, "");
    std::string now = read_file(name);
    ASSERT_EQ(now.size(), old.size());
    EXPECT_EQ(now.substr(0, block), first);
    EXPECT_EQ(now.substr(block, block), second);
    EXPECT_EQ(now.substr(2 * block), old.substr(2 * block));
}

// Expected modes are 0644 for mask 022, 0640 for 027, 0666 for 0 and no permission bits for 0777.
// With the last one the read still works, since it uses the handle from the creation and does not
// open the file again.
TEST_F(PosixRecordFileTest, AMissingFileIsCreatedEmptyWithMode0666LessTheUmask) {
    // The order matters: run creates its standard error file under the same mask. Mask 022 leaves
    // that file at 0600 and later rounds reuse it, while 0777 in first place would create it
    // unreadable for an ordinary user.
    for (mode_t mask : {mode_t{022}, mode_t{027}, mode_t{0}, mode_t{0777}}) {
        SCOPED_TRACE(mask);
        const std::string name = path("NEW" + std::to_string(mask) + ".FTS");
        // The mask belongs to the whole process, so it is set just around the run and put back
        // before any expectation is checked.
        mode_t saved = ::umask(mask);
        std::string record(block, '#');
        int status = run([&] {
            open(1, name, block);
            // With the last argument true the read accepts the end of the file and returns -1
            // instead of ending the program.
            EXPECT_EQ(read_whole(1, 1, record, true), -1);
            run_time::close_unit(1);
        });
        ::umask(saved);
        EXPECT_EQ(status, -1);
        EXPECT_EQ(error, "");
        struct stat status_of_file;
        ASSERT_EQ(::lstat(name.c_str(), &status_of_file), 0);
        EXPECT_TRUE(S_ISREG(status_of_file.st_mode));
        EXPECT_EQ(status_of_file.st_size, 0);
        // The octal 07777 strips the file type from st_mode and leaves the permission bits to
        // compare.
        EXPECT_EQ(status_of_file.st_mode & 07777, 0666 & ~mask);
        // Nothing was there to read, so the buffer must keep its filler and not be cleared.
        EXPECT_EQ(record, std::string(block, '#'));
    }
}

// The counterpart of the previous test: here the end is not accepted, so the read ends the program
// with status 1. The file made by the open stays behind, still empty.
TEST_F(PosixRecordFileTest, AReadOfACreatedFileThatDoesNotAcceptTheEndEnds6501AndTheFileRemains) {
    const std::string name = path("EMPTY.FTS");
    std::string record(block, '\0');
    EXPECT_EQ(run([&] {
                  open(1, name, block);
                  read_whole(1, 1, record, false);
              }),
              1);
    EXPECT_EQ(error, diagnostic(ErrorNumber::end_of_file, "READ", name));
    ASSERT_TRUE(testing_support::file_exists(name));
    EXPECT_EQ(read_file(name), "");
}

TEST_F(PosixRecordFileTest, AReadOnlyFileOpensReadOnlyAndItsFirstWriteEnds6421) {
    const std::string name = path("RO.FTS");
    const std::string contents = pattern(2 * block);
    write_file(name, contents);
    ASSERT_EQ(::chmod(name.c_str(), 0444), 0);
    // Permissions stop nobody as root, so the library runs in a child as an
    // unprivileged user then; the child's exit code tells what it saw.
    EXPECT_EXIT(
        {
            if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
                // The groups are changed before the user, because setuid gives up the privilege
                // that the other calls need. std::_Exit skips destructors, so the child does not
                // remove the temporary directories that the parent still uses.
                std::_Exit(10);
            }
            std::string record(block, '\0');
            int read_outcome = 1;
            int status = run([&] {
                // The open falls back to reading, so record 2 can be read and the refusal has to
                // come from the write. No close follows it, and read_outcome starts at 1 so that a
                // run ending before the read shows up as exit code 11.
                open(1, name, block);
                read_outcome = read_whole(1, 2, record, false);
                write_whole(1, 1, record);
            });
            if (read_outcome != 0) std::_Exit(11);
            if (status != 1) std::_Exit(12);
            if (error != diagnostic(ErrorNumber::write_refused, "WRITE", name)) std::_Exit(13);
            if (record != contents.substr(block)) std::_Exit(14);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(read_file(name), contents);
}

// ---- transfers refused by the handle's access

TEST_F(PosixRecordFileTest, AHandleRefusesWhatItsAccessDoesNotAllow) {
    const std::string name = path("DATA.BIN");
    write_file(name, "abcd");
    std::string buffer(4, '\0');

    run_time::HandleResult read_only = system_files.open(name, Access::read);
    ASSERT_EQ(read_only.error, FileError::none);
    run_time::CountResult wrote = system_files.write(read_only.handle, reinterpret_cast<const std::byte*>("xy"), 2);
    EXPECT_EQ(wrote.error, FileError::bad_handle);
    EXPECT_EQ(wrote.count, 0u);
    run_time::CountResult got = system_files.read(read_only.handle, reinterpret_cast<std::byte*>(buffer.data()), 4);
    EXPECT_EQ(got.error, FileError::none);
    EXPECT_EQ(got.count, 4u);
    system_files.close(read_only.handle);

    run_time::HandleResult write_only = system_files.open(name, Access::write);
    ASSERT_EQ(write_only.error, FileError::none);
    got = system_files.read(write_only.handle, reinterpret_cast<std::byte*>(buffer.data()), 4);
    EXPECT_EQ(got.error, FileError::bad_handle);
    system_files.close(write_only.handle);
    EXPECT_EQ(read_file(name), "abcd");
}

// Here the unit itself was opened for reading and writing, and just the descriptor below it is
// narrowed. The refusal therefore comes from the system during the transfer, not from anything the
// library noted at the open.
TEST_F(PosixRecordFileTest, AWriteOnAReadOnlyHandleEnds6421AndAReadOnAWriteOnlyHandle6500) {
    struct Case {
        Access handle_access;
        char statement;
        const char* expected_word;
        ErrorNumber number;
    };
    const Case cases[] = {
        {Access::read, 'w', "WRITE", ErrorNumber::write_refused},
        {Access::write, 'r', "READ", ErrorNumber::read_refused},
    };
    for (const Case& c : cases) {
        // The number goes into the file name as well as the trace, so the two cases work on
        // separate files.
        const std::string digits = std::to_string(static_cast<int>(c.number));
        SCOPED_TRACE(digits);
        start_library(system_files);
        const std::string name = path("ACCESS" + digits);
        const std::string contents = pattern(block);
        write_file(name, contents);
        std::string record = pattern(block, 3);
        EXPECT_EQ(run([&] {
                      open(1, name, block);
                      // The unit's handle is put in the place of one with only the other access.
                      run_time::HandleResult narrow = system_files.open(name, c.handle_access);
                      // A failed assertion leaves just the lambda. The run then returns -1, and
                      // the expectation of status 1 fails too.
                      ASSERT_EQ(narrow.error, FileError::none);
                      ASSERT_GE(::dup2(system_files.system_handle(narrow.handle),
                                       system_files.system_handle(handle_of(1))),
                                0);
                      // The unit's descriptor number now refers to the same open file as the
                      // narrow handle, so closing the narrow one leaves the unit usable.
                      system_files.close(narrow.handle);
                      if (c.statement == 'w') {
                          // The written record reaches the system when the unit is closed.
                          write_whole(1, 1, record);
                          run_time::close_unit(1);
                      } else {
                          // The read accepts the end of the file, and status 1 shows that a
                          // refusal is not mistaken for such an end.
                          read_whole(1, 1, record, true);
                      }
                  }),
                  1);
        EXPECT_EQ(error, diagnostic(c.number, c.expected_word, name));
        // The refused write must leave the old bytes alone, and the refused read must not change
        // them either.
        EXPECT_EQ(read_file(name), contents);
    }
}

// ---- what cannot be opened

TEST_F(PosixRecordFileTest, ADirectoryIsRefusedForEveryAccessWith6414) {
    // The system lets a directory be opened for reading, unlike for writing, so the read access
    // needs a check after the open. The descriptor counts show that the handle gained on the way
    // is given back.
    const std::string name = path("SUBDIR");
    ASSERT_EQ(::mkdir(name.c_str(), 0777), 0);
    std::size_t descriptors = open_descriptors();
    for (Access access : {Access::read_write, Access::read, Access::write}) {
        SCOPED_TRACE(static_cast<int>(access));
        run_time::HandleResult opened = system_files.open(name, access);
        EXPECT_EQ(opened.error, FileError::access_denied);
        EXPECT_EQ(opened.handle, -1);
    }
    EXPECT_EQ(open_descriptors(), descriptors) << "a directory opened for reading is closed again";
    // The same refusal seen through a unit: the statement ends the program, and the descriptor
    // count must be unchanged after that as well.
    EXPECT_EQ(run([&] { open(1, name, block); }), 1);
    EXPECT_EQ(error, diagnostic(ErrorNumber::access_denied, "OPEN", name));
    EXPECT_EQ(open_descriptors(), descriptors);
}

TEST_F(PosixRecordFileTest, AMissingDirectoryInThePathEnds6416AndCreatesNothing) {
    write_file(path("PLAIN"), "x");
    // The first two paths lack a directory, which the system reports as ENOENT. In the third a
    // plain file stands where a directory is needed, which gives ENOTDIR. All three must come out
    // alike.
    for (std::string relative : {"NODIR/X.DAT", "NODIR/DEEPER/X.DAT", "PLAIN/X.DAT"}) {
        SCOPED_TRACE(relative);
        start_library(system_files);
        const std::string name = path(relative);
        // posix_error maps ENOENT to not_found, but a create has to report path_not_found: the
        // file itself is what it makes, so what is missing is a directory on the way.
        EXPECT_EQ(system_files.create(name).error, FileError::path_not_found);
        EXPECT_EQ(run([&] { open(1, name, block); }), 1);
        EXPECT_EQ(error, diagnostic(ErrorNumber::file_not_found, "OPEN", name));
    }
    std::vector<std::string> entries;
    for (const auto& entry : std::filesystem::directory_iterator(directory.path())) {
        entries.push_back(entry.path().filename().string());
    }
    // Neither the missing directories nor a file may have appeared, and PLAIN must keep its single
    // byte.
    EXPECT_EQ(entries, std::vector<std::string>{"PLAIN"});
    EXPECT_EQ(read_file(path("PLAIN")), "x");
}

// Opening follows the link and finds no file, but creating finds the link's own name taken. The
// end is therefore file_exists and not file_not_found, and nothing is made at the link's target.
TEST_F(PosixRecordFileTest, ADanglingSymbolicLinkEnds6415AndItsTargetIsNotCreated) {
    const std::string link = path("LINK.DAT");
    const std::string target = path("TARGET.DAT");
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    EXPECT_EQ(run([&] { open(1, link, block); }), 1);
    EXPECT_EQ(error, diagnostic(ErrorNumber::file_exists, "OPEN", link));
    EXPECT_FALSE(testing_support::file_exists(target));
    struct stat status;
    // lstat looks at the link itself; stat would follow it to the missing target and fail.
    ASSERT_EQ(::lstat(link.c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
}

TEST_F(PosixRecordFileTest, AFullDeviceEnds6422AtTheFirstWrite) {
    const std::string name = "/dev/full";
    // The device accepts an open but answers writes with ENOSPC, so the test needs no real disk to
    // fill.
    if (::access(name.c_str(), W_OK) != 0) GTEST_SKIP() << "no writable /dev/full here";
    std::string record = pattern(block);
    std::vector<int> outcomes;
    EXPECT_EQ(run([&] {
                  open(2, name, block);
                  outcomes.push_back(run_time::start_write(2, 1));
                  outcomes.push_back(run_time::write_item(record.data(), 1000));
                  // These 1880 bytes complete the record of 2880, and the program ends inside this
                  // call. Its result is not stored, so outcomes holds just the two zeros of the
                  // calls before it.
                  run_time::write_item(record.data() + 1000, block - 1000);
              }),
              1);
    EXPECT_EQ(outcomes, (std::vector<int>{0, 0})) << "nothing is written before the first window is full";
    EXPECT_EQ(error, diagnostic(ErrorNumber::disk_full, "WRITE", name));
}

// ---- records on real files

TEST_F(PosixRecordFileTest, TheEndOfTheFileInsideAndPastARecord) {
    // The file has 3880 bytes. Record 2 starts at byte 2880 and gets the 1000 bytes left, while
    // its other 1880 keep the filler; record 3 would start at byte 5760, past the end, and gets
    // nothing. Both reads return -1.
    const std::string name = path("PART.FTS");
    const std::string contents = pattern(block + 1000);
    write_file(name, contents);
    std::string record(block, '#'), beyond(block, '#');
    EXPECT_EQ(run([&] {
                  open(1, name, block);
                  EXPECT_EQ(read_whole(1, 2, record, true), -1);
                  EXPECT_EQ(read_whole(1, 3, beyond, true), -1);
              }),
              -1);
    EXPECT_EQ(record, contents.substr(block) + std::string(block - 1000, '#'));
    EXPECT_EQ(beyond, std::string(block, '#'));
}

TEST_F(PosixRecordFileTest, AWritePastTheEndExtendsTheFileAndARecordWrittenReadsBack) {
    const std::string name = path("MASK.IMG");
    std::string word(2, '\0');
    const std::string short_record = pattern(100, 4);
    std::string record(block, '#');
    EXPECT_EQ(run([&] {
                  open(1, name, 2);
                  // Record 5 of 2 bytes starts at byte (5 - 1) * 2 = 8, so an empty file grows to
                  // 10 bytes, the first 8 of them zero.
                  write_whole(1, 5, "AB");
                  EXPECT_EQ(read_whole(1, 5, word, false), 0);
                  open(2, path("PAD.FTS"), block);
                  // Writes 100 bytes into record 2 of 2880. The other 2780 bytes are padded with
                  // zeros, and record 1, which was not written, reads as zeros, so the file ends
                  // up with 5760 bytes.
                  write_whole(2, 2, short_record);
                  EXPECT_EQ(read_whole(2, 2, record, false), 0);
                  // What the files hold is looked at once they are closed.
                  run_time::close_unit(1);
                  run_time::close_unit(2);
              }),
              -1);
    EXPECT_EQ(read_file(name), std::string(8, '\0') + "AB");
    EXPECT_EQ(word, "AB");
    EXPECT_EQ(record, short_record + std::string(block - 100, '\0'));
    EXPECT_EQ(read_file(path("PAD.FTS")), std::string(block, '\0') + record);
}

// Offsets for 2880-byte records are 799999 * 2880 = 2303997120 in the first case and 2147483646 *
// 2880 = 6184752900480 in the second. The file system has to support sparse files of that size.
TEST_F(PosixRecordFileTest, ARecordFarPastTheStartIsWrittenAndReadAtItsTrueOffset) {
    struct Case {
        std::int32_t length;
        std::int32_t record_number;
    };
    const Case cases[] = {
        {2880, 800000},                                   // past 2 GiB
        {2880, std::numeric_limits<std::int32_t>::max()}, // the last record number, past 4 GiB
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record_number);
        start_library(system_files);
        const std::string name = path("SPARSE" + std::to_string(c.length));
        auto size = static_cast<std::size_t>(c.length);
        // The record number is widened before the multiplication, since the product does not fit
        // in 32 bits.
        const std::int64_t offset = (static_cast<std::int64_t>(c.record_number) - 1) * c.length;
        ASSERT_GT(offset, std::int64_t{1} << 31);
        const std::string written = pattern(size, 11);
        std::string back(size, '#');
        EXPECT_EQ(run([&] {
                      open(1, name, c.length);
                      write_whole(1, c.record_number, written);
                      // Writing record 1 in between takes the unit back to the start of the file,
                      // so the read that follows has to find the far offset again.
                      write_whole(1, 1, written);
                      EXPECT_EQ(read_whole(1, c.record_number, back, false), 0);
                      run_time::close_unit(1);
                  }),
                  -1);
        EXPECT_EQ(error, "");
        EXPECT_EQ(back, written);
        struct stat status;
        ASSERT_EQ(::stat(name.c_str(), &status), 0);
        EXPECT_EQ(status.st_size, offset + c.length);
        EXPECT_EQ(bytes_at(name, offset, size), written);
        EXPECT_EQ(bytes_at(name, 0, size), written);
        // Where an offset cut to 31 or 32 bits would have put the record, there is nothing.
        for (int bits : {31, 32}) {
            std::int64_t cut = offset % (std::int64_t{1} << bits);
            // For record 800000 a cut to 31 bits gives 156513472, while a cut to 32 bits changes
            // nothing and is skipped. For the last record number the cuts give 2147477888 and
            // 4294961536. None of these places overlaps record 1, so zeros are expected.
            if (cut != offset) {
                EXPECT_EQ(bytes_at(name, cut, size), std::string(size, '\0')) << bits << " bits";
            }
        }
        // st_blocks counts units of 512 bytes, so the limit is 1 MiB of allocated space, although
        // the file's size runs to gigabytes or more.
        EXPECT_LT(status.st_blocks * 512, 1 << 20) << "the library wrote only its records";
        // Both cases use length 2880 and so the same file name; without the removal the second
        // would start with the first one's records.
        std::filesystem::remove(name);
    }
}

// The two records, 5760 bytes, must fit in the pipe's buffer, since a write to a full pipe would
// wait for a reader that does not come.
TEST_F(PosixRecordFileTest, APipeThatCannotBePositionedStillCarriesTheRecords) {
    const std::string name = path("FIFO");
    ASSERT_EQ(::mkfifo(name.c_str(), 0666), 0);
    const std::string first = pattern(block, 1), second = pattern(block, 2);
    std::string back_first(block, '#'), back_second(block, '#');
    EXPECT_EQ(run([&] {
                  open(1, name, block);  // read-write, so the open does not wait for a writer
                  write_whole(1, 1, first);
                  write_whole(1, 2, second);
                  // Record 1 is asked for; the seek is refused and counts as done.
                  EXPECT_EQ(read_whole(1, 1, back_first, false), 0);
                  // A pipe hands bytes out in the order they were written, so the records have to
                  // be asked for in that order too; asking for record 2 first would return record
                  // 1.
                  EXPECT_EQ(read_whole(1, 2, back_second, false), 0);
              }),
              -1);
    EXPECT_EQ(error, "");
    EXPECT_EQ(back_first, first);
    EXPECT_EQ(back_second, second);
}

// ---- what a unit's handle holds between statements

// A step of a run on units of real files: a record written with bytes of
// the step's own, whole or one byte short, a record read back, a console
// line, or a unit opened on a file with a record length.
struct UnitStep {
    // The builder functions below fill the members by position, so their order must not change
    // without changing those functions.
    enum class Kind { write, write_short, read, console_line, open } kind;
    std::int16_t unit = 0;
    std::int32_t number = 0;   // the record, or for an open the record length
    std::string name{};        // for an open
    // Stays 0 for a whole write, so both kinds of write can share one path in which the padding
    // then covers no bytes.
    std::size_t left_out = 0;  // the bytes a short write leaves out of its record
};

UnitStep written(std::int16_t unit, std::int32_t record) {
    return {UnitStep::Kind::write, unit, record};
}
UnitStep written_short(std::int16_t unit, std::int32_t record, std::size_t left_out = 1) {
    return {UnitStep::Kind::write_short, unit, record, {}, left_out};
}
UnitStep read_back(std::int16_t unit, std::int32_t record) {
    return {UnitStep::Kind::read, unit, record};
}
UnitStep console_line() {
    return {UnitStep::Kind::console_line};
}
UnitStep opened(std::int16_t unit, std::string name, std::int32_t record_length) {
    return {UnitStep::Kind::open, unit, record_length, std::move(name)};
}

// Each case twice: with its statements given item lists, and given their
// one item directly.
template <class Case, std::size_t n>
std::vector<std::pair<const Case&, bool>> every_form_of(const Case (&cases)[n]) {
    // The pairs hold references into the caller's array, which has to outlive the returned vector.
    std::vector<std::pair<const Case&, bool>> forms;
    for (bool one_item : {false, true}) {
        for (const Case& c : cases) forms.emplace_back(c, one_item);
    }
    return forms;
}

// Records written side by side in pairs, each pair a written run of its own.
std::vector<UnitStep> paired_records(std::int16_t unit, std::int32_t pairs) {
    std::vector<UnitStep> steps;
    for (std::int32_t k = 0; k < pairs; ++k) {
        // Leaves out each third record so that neighbouring pairs do not touch: the records are 1
        // and 2, then 4 and 5, then 7 and 8.
        steps.push_back(written(unit, 3 * k + 1));
        steps.push_back(written(unit, 3 * k + 2));
    }
    return steps;
}

// The files as each statement would leave them made on the file at once.
class PlainFiles {
public:
    // Must be called for a file before a unit bound to it is read or written, because the lookups
    // use at() and throw for an unknown name.
    void add(const std::string& name, std::string bytes) { files_[name] = std::move(bytes); }
    // A second call for the same unit replaces the file and the record length, as opening the unit
    // again does in the library.
    void bind(std::int16_t unit, const std::string& name, std::int32_t record_length) {
        units_[unit] = {name, static_cast<std::size_t>(record_length)};
    }
    std::size_t record_length(std::int16_t unit) const { return units_.at(unit).second; }
    // The record has to lie within the file. Otherwise substr returns fewer bytes than a record,
    // or throws when the start is past the end, and the comparison with the library's buffer makes
    // no sense.
    std::string read(std::int16_t unit, std::int32_t record) const {
        const auto& [name, length] = units_.at(unit);
        return files_.at(name).substr(offset(unit, record), length);
    }
    void write(std::int16_t unit, std::int32_t record, const std::string& bytes) {
        std::string& file = files_.at(units_.at(unit).first);
        std::size_t at = offset(unit, record);
        // Growing first fills the gap before the record with zeros, as in a real file written past
        // its end, and gives replace a full range to overwrite.
        if (file.size() < at + bytes.size()) file.resize(at + bytes.size(), '\0');
        file.replace(at, bytes.size(), bytes);
    }
    const std::map<std::string, std::string>& files() const { return files_; }

private:
    // Records count from 1, so record 3 of 3000 bytes starts at byte 6000.
    std::size_t offset(std::int16_t unit, std::int32_t record) const {
        return static_cast<std::size_t>(record - 1) * record_length(unit);
    }

    std::map<std::string, std::string> files_;
    std::map<std::int16_t, std::pair<std::string, std::size_t>> units_;
};

// A statement may move a record in memory where the unit's handle held
// records before; whatever came between (another unit's records, a console
// line, a record across a window's end, the unit opened again, more written
// runs than a window keeps), and whatever the items' length, every record
// read and every file are as the statements made at once on the files
// leave them.
TEST_F(PosixRecordFileTest, WhatAUnitHoldsBetweenStatementsFollowsEveryChangeOfItsFile) {
    // 3000-byte records: record 175 lies across the end of the first window.
    const std::int32_t across = static_cast<std::int32_t>(run_time::file_window_size / 3000) + 1;
    // Writes six more separate runs than a window keeps, then reads record 2 from the very first
    // pair, which must still show its new bytes.
    std::vector<UnitStep> runs{opened(1, "A.DAT", 2)};
    for (const UnitStep& step : paired_records(1, run_time::Window::written_run_limit + 6)) runs.push_back(step);
    runs.push_back(read_back(1, 2));
    struct Case {
        const char* title;
        std::vector<UnitStep> steps;
    };
    const Case cases[] = {
        {"another unit's records hand this one's written records on",
         {opened(1, "A.DAT", 2), opened(2, "B.DAT", 2), written(1, 1), written(2, 1), written(1, 2), written(2, 2),
          written(1, 3), read_back(1, 3), read_back(2, 2), written(2, 3)}},
        {"a console line hands the written records on",
         {opened(1, "A.DAT", 2), written(1, 1), written(1, 2), console_line(), written(1, 3), written(1, 4),
          console_line(), read_back(1, 4), written(1, 5)}},
        {"a record across a window's end moves the window",
         {opened(1, "LARGE.DAT", 3000), read_back(1, 1), written(1, 2), read_back(1, across), read_back(1, 3),
          written(1, 3), written(1, across), written(1, 4), read_back(1, 2), read_back(1, across)}},
        {"the unit opened again on another file with another record length",
         {opened(1, "A.DAT", 2), written(1, 1), read_back(1, 2), opened(1, "B.DAT", 4), read_back(1, 1), written(1, 1),
          written(1, 2), read_back(1, 1), opened(1, "A.DAT", 2), read_back(1, 1), written(1, 2)}},
        {"more written runs than a window keeps", runs},
        {"records written short are padded",
         {opened(1, "B.DAT", 4), written(1, 1), written_short(1, 2), read_back(1, 2), written_short(1, 3),
          written(1, 4), read_back(1, 3), written_short(1, 5, 2), read_back(1, 5), written(1, 6)}},
    };
    for (const auto& form : every_form_of(cases)) {
        const Case& c = form.first;
        const bool one_item = form.second;
        SCOPED_TRACE(c.title);
        SCOPED_TRACE(one_item ? "one-item statements" : "item lists");
        start_library(system_files);
        PlainFiles plain;
        unsigned seed = 0;
        for (const char* name : {"A.DAT", "B.DAT", "LARGE.DAT"}) {
            // The large file spans two windows, so that the record lying across the end of the
            // first is wholly inside it. The 4000 bytes of the others are ample for their short
            // records.
            std::string bytes = pattern(std::string_view(name) == "LARGE.DAT" ? 2 * run_time::file_window_size : 4000,
                                        ++seed);
            write_file(path(name), bytes);
            plain.add(name, std::move(bytes));
        }
        // What the records read is looked at once they are done, and the
        // console lines go to a file meanwhile.
        std::vector<std::string> reads, expected_reads;
        // Carries out a step twice, through the library on the real file and on the model, so the
        // two can be compared at the end.
        auto make = [&](const UnitStep& step, unsigned seed_of_step) {
            switch (step.kind) {
            case UnitStep::Kind::open:
                open(step.unit, path(step.name), step.number);
                plain.bind(step.unit, step.name, step.number);
                break;
            case UnitStep::Kind::write:
            case UnitStep::Kind::write_short: {
                // A short item has more bytes after it in memory, which the
                // record must not take: it is padded with zero bytes.
                std::string bytes = pattern(plain.record_length(step.unit), seed_of_step);
                // The size stops short of the buffer by left_out bytes. What follows in memory is
                // pattern data and not zeros, so a library that copied a full record would be
                // caught.
                run_time::WriteItem item{bytes.data(), bytes.size() - step.left_out};
                if (one_item) {
                    run_time::write_record(step.unit, step.number, item.data, item.size);
                } else {
                    run_time::write_record(step.unit, step.number, {&item, 1});
                }
                // Has to come after the library's write: clearing the bytes earlier would put
                // zeros behind the short item and hide a copy that ran too far.
                std::fill(bytes.end() - static_cast<std::ptrdiff_t>(step.left_out), bytes.end(), '\0');
                plain.write(step.unit, step.number, bytes);
                break;
            }
            case UnitStep::Kind::read: {
                // The filler makes any byte that the read leaves untouched stand out in the
                // comparison.
                std::string bytes(plain.record_length(step.unit), '#');
                if (one_item) {
                    run_time::read_record(step.unit, step.number, bytes.data(), bytes.size(), false);
                } else {
                    read_whole(step.unit, step.number, bytes, false);
                }
                reads.push_back(bytes);
                // The model is asked now, because later steps may overwrite the record.
                expected_reads.push_back(plain.read(step.unit, step.number));
                break;
            }
            case UnitStep::Kind::console_line:
                run_time::write_message({"a console line"});
                break;
            }
        };
        // Held in an optional so that it can be ended before the expectations run; otherwise
        // failure messages on standard output would go to the capture file.
        std::optional<StreamCapture> console(std::in_place, run_time::standard_output, scratch.file("stdout"));
        int status = run([&] {
            // Each step gets a seed of its own, starting at 100 and so apart from the files' seeds
            // 1 to 3, to tell a record's new bytes from old ones.
            for (std::size_t k = 0; k < c.steps.size(); ++k) make(c.steps[k], 100 + static_cast<unsigned>(k));
            // Closing hands the last held records to the files before they are compared. Several
            // cases leave unit 2 unopened, so the expected -1 also relies on closing an unbound
            // unit simply returning.
            run_time::close_unit(1);
            run_time::close_unit(2);
        });
        console.reset();
        EXPECT_EQ(status, -1);
        EXPECT_EQ(error, "");
        EXPECT_EQ(reads, expected_reads);
        for (const auto& [name, bytes] : plain.files()) {
            // The contents are compared inside EXPECT_TRUE because EXPECT_EQ would print both
            // files, up to two windows long, on a failure.
            EXPECT_TRUE(read_file(path(name)) == bytes) << name << " differs from the statements made at once";
        }
    }
}

// A record that the unit's handle holds takes the items of a statement
// that fails as the engine would: a write's record counts as written, full
// of the items' bytes, and the diagnostic names the file the unit is bound
// to, also when it was opened again on another file.
TEST_F(PosixRecordFileTest, AStatementFailingOnAHeldRecordNamesTheFileTheUnitIsBoundToNow) {
    struct Case {
        UnitStep::Kind statement;
        ErrorNumber number;
        const char* word;
        std::size_t item_size;  // more than the record's 2 bytes
    };
    const Case cases[] = {
        {UnitStep::Kind::read, ErrorNumber::record_too_short_for_items, "READ", 3},
        {UnitStep::Kind::read, ErrorNumber::record_too_short_for_items, "READ", 4},
        {UnitStep::Kind::write, ErrorNumber::items_exceed_record, "WRITE", 3},
        {UnitStep::Kind::write, ErrorNumber::items_exceed_record, "WRITE", 4},
    };
    for (const auto& form : every_form_of(cases)) {
        const Case& c = form.first;
        const bool one_item = form.second;
        SCOPED_TRACE(std::string(c.word) + " of " + std::to_string(c.item_size) + " bytes");
        SCOPED_TRACE(one_item ? "one-item statement" : "item list");
        start_library(system_files);
        const std::string first = pattern(4000, 1), second = pattern(4000, 2);
        write_file(path("A.DAT"), first);
        write_file(path("B.DAT"), second);
        std::string record(2, '#');
        std::string items = pattern(c.item_size, 9);
        EXPECT_EQ(run([&] {
                      open(1, path("A.DAT"), 2);
                      read_whole(1, 1, record, false);
                      // The unit has already read from A.DAT when it moves to B.DAT. A name or a
                      // held record left from the first file would show in the diagnostic or in
                      // the bytes checked below.
                      open(1, path("B.DAT"), 2);
                      // Reads record 1 so that the handle holds that part of B.DAT, and the
                      // failing statement on record 2 finds its record in memory.
                      read_whole(1, 1, record, false);
                      if (c.statement == UnitStep::Kind::read && one_item) {
                          run_time::read_record(1, 2, items.data(), items.size(), false);
                      } else if (c.statement == UnitStep::Kind::read) {
                          read_whole(1, 2, items, false);
                      } else if (one_item) {
                          run_time::write_record(1, 2, items.data(), items.size());
                      } else {
                          write_whole(1, 2, items);
                      }
                  }),
                  1);
        EXPECT_EQ(error, diagnostic(c.number, c.word, path("B.DAT")));
        // The second read must have replaced A.DAT's bytes in the buffer with the first two of
        // B.DAT.
        EXPECT_EQ(record, second.substr(0, 2));
        std::string expected = second;
        // Record 2 covers bytes 2 and 3. Of 3 or 4 item bytes the first two land there and the
        // rest is dropped, so record 3 keeps its old bytes.
        if (c.statement == UnitStep::Kind::write) expected.replace(2, 2, items.substr(0, 2));
        // No close was made, so the record has to reach the file while the library ends the
        // program with its error.
        EXPECT_TRUE(read_file(path("B.DAT")) == expected);
        EXPECT_TRUE(read_file(path("A.DAT")) == first);
    }
}

// Items that hold more than a record put into the record in memory, item by
// item or as one item list: the record's bytes count as written, as each
// piece of it would have, before the statement ends with 6601, and reach the
// file at the program's end.
TEST_F(PosixRecordFileTest, ItemsPastARecordInMemoryLeaveItWrittenBeforeTheStatementEnds6601) {
    struct Case {
        const char* title;
        bool item_by_item;
        std::int32_t record_number;  // of 4-byte records, in a file of 40 bytes
        std::vector<std::size_t> item_sizes;
    };
    const Case cases[] = {
        {"one item past the record, item by item", true, 3, {5}},
        {"a second item past the record, item by item", true, 3, {1, 6}},
        {"an item after the record is full, item by item", true, 3, {4, 1}},
        {"the record after the end of the file, item by item", true, 11, {2, 3}},
        {"a list of items past the record", false, 3, {3, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        start_library(system_files);
        const std::string name = path("ITEMS.DAT");
        const std::string old = pattern(40, 3);
        write_file(name, old);
        std::vector<std::string> sources;
        std::vector<run_time::WriteItem> items;
        std::string all;
        for (std::size_t size : c.item_sizes) {
            sources.push_back(pattern(size, static_cast<unsigned>(sources.size() + 5)));
            all += sources.back();
        }
        for (const std::string& source : sources) items.push_back({source.data(), source.size()});
        EXPECT_EQ(run([&] {
                      open(1, name, 4);
                      if (c.item_by_item) {
                          run_time::start_write(1, c.record_number);
                          for (const std::string& source : sources) run_time::write_item(source.data(), source.size());
                          run_time::end_write();
                      } else {
                          run_time::write_record(1, c.record_number, items);
                      }
                  }),
                  1);
        EXPECT_EQ(error, diagnostic(ErrorNumber::items_exceed_record, "WRITE", name));
        std::string expected = old;
        auto offset = static_cast<std::size_t>(c.record_number - 1) * 4;
        expected.resize(std::max(expected.size(), offset + 4), '\0');
        expected.replace(offset, 4, all.substr(0, 4));
        EXPECT_TRUE(read_file(name) == expected) << "the record's bytes are not in the file";
    }
}

// ---- records past a gap in the file

// The library over the buffered layer with windows of 64 bytes: a file a
// little longer than one window, and records written past its end that
// leave a gap, in the window whose memory held the file's first window
// before.
class SmallWindowRecordFileTest : public PosixRecordFileTest {
protected:
    static constexpr std::size_t window = 64;

    void SetUp() override { start_library(small_windows); }

    run_time::PosixSystemFiles small_system;
    run_time::BufferedFiles small_windows{small_system, window};
};

// A gap that a write past the end of the file leaves reads as zero bytes,
// whatever the window's memory held there before, whether the records
// around it were read through the window, moved in memory or written in
// pieces; the bytes before the old end stay the file's.
TEST_F(SmallWindowRecordFileTest, AGapLeftByAWritePastTheEndReadsAsZeros) {
    struct Step {
        bool write;
        std::int32_t record;  // of 2 bytes
    };
    auto read = [](std::int32_t record) { return Step{false, record}; };
    auto write = [](std::int32_t record) { return Step{true, record}; };
    // The file holds records 1 to 36; records 33 to 64 are the second
    // window's, and record 49 lies in the middle of it.
    struct Case {
        const char* title;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"two records written past the end, a record of the gap read",
         {read(1), write(49), write(50), read(41)}},
        {"a record of the gap read after one record past the end", {read(1), write(49), read(41), read(48)}},
        {"the old end of the file, the gap and the records past it",
         {read(1), write(49), write(50), read(33), read(36), read(37), read(48), read(49), read(50)}},
        {"the second window read before the write past the end",
         {read(34), read(1), write(49), write(50), read(41), read(35)}},
        {"records written in turn from the middle of the gap", {read(1), write(45), write(46), write(47), read(40)}},
    };
    for (const auto& form : every_form_of(cases)) {
        const Case& c = form.first;
        const bool one_item = form.second;
        SCOPED_TRACE(c.title);
        SCOPED_TRACE(one_item ? "one-item statements" : "item lists");
        start_library(small_windows);
        const std::string name = path("GAP.DAT");
        // No byte of the file is zero, so that old bytes cannot pass for
        // the gap's.
        std::string plain(window + 8, '\x55');
        write_file(name, plain);
        std::vector<std::string> reads, expected_reads;
        EXPECT_EQ(run([&] {
                      open(1, name, 2);
                      for (std::size_t k = 0; k < c.steps.size(); ++k) {
                          const Step& step = c.steps[k];
                          auto offset = static_cast<std::size_t>(step.record - 1) * 2;
                          if (step.write) {
                              std::string bytes = {static_cast<char>('a' + k), static_cast<char>('A' + k)};
                              if (one_item) {
                                  run_time::write_record(1, step.record, bytes.data(), bytes.size());
                              } else {
                                  write_whole(1, step.record, bytes);
                              }
                              if (plain.size() < offset + 2) plain.resize(offset + 2, '\0');
                              plain.replace(offset, 2, bytes);
                          } else {
                              std::string bytes(2, '#');
                              if (one_item) {
                                  run_time::read_record(1, step.record, bytes.data(), bytes.size(), false);
                              } else {
                                  read_whole(1, step.record, bytes, false);
                              }
                              reads.push_back(bytes);
                              expected_reads.push_back(plain.substr(offset, 2));
                          }
                      }
                      run_time::close_unit(1);
                  }),
                  -1);
        EXPECT_EQ(error, "");
        EXPECT_EQ(reads, expected_reads);
        EXPECT_TRUE(read_file(name) == plain) << "the file differs from the statements made at once";
    }
}

// ---- the file layer itself

TEST(PosixError, MapsTheSystemErrorCodesToTheLibrarysCauses) {
    struct Case {
        int code;
        FileError cause;
    };
    // ENOENT is the one code here that means not_found; trouble with the path itself gives
    // path_not_found. The last three codes have no cause of their own and share other.
    const Case cases[] = {
        {0, FileError::none},
        {ENOENT, FileError::not_found},
        {ENOTDIR, FileError::path_not_found},
        {ELOOP, FileError::path_not_found},
        {ENAMETOOLONG, FileError::path_not_found},
        {EACCES, FileError::access_denied},
        {EPERM, FileError::access_denied},
        {EROFS, FileError::access_denied},
        {EISDIR, FileError::access_denied},
        {EEXIST, FileError::file_exists},
        {EMFILE, FileError::too_many_open_files},
        {ENFILE, FileError::too_many_open_files},
        {EINVAL, FileError::invalid_access},
        {ETXTBSY, FileError::sharing_violation},
        {EBUSY, FileError::sharing_violation},
        {EAGAIN, FileError::lock_violation},
        {ENOSPC, FileError::no_space},
        {EDQUOT, FileError::no_space},
        {EFBIG, FileError::no_space},
        {EBADF, FileError::bad_handle},
        {ESPIPE, FileError::not_seekable},
        {EIO, FileError::other},
        {EPIPE, FileError::other},
        {ENXIO, FileError::other},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(run_time::posix_error(c.code), c.cause);
    }
}

TEST_F(PosixRecordFileTest, OpenedAndCreatedHandlesAreClosedOnExec) {
    const std::string existing = path("OLD.DAT");
    write_file(existing, "x");
    // Collects the three ways of opening and the create from the system layer, so that one loop
    // can check them alike.
    std::vector<std::pair<std::string, run_time::SystemOpened>> handles;
    for (Access access : {Access::read_write, Access::read, Access::write}) {
        handles.emplace_back("open " + std::to_string(static_cast<int>(access)), posix_.system.open(existing, access));
    }
    handles.emplace_back("create", posix_.system.create(path("NEW.DAT")));
    for (const auto& [title, opened] : handles) {
        SCOPED_TRACE(title);
        ASSERT_EQ(opened.error, FileError::none);
        // At this layer the handle is the descriptor itself, so a cast is enough; the units'
        // handles further down need system_handle first.
        int flags = ::fcntl(static_cast<int>(opened.handle), F_GETFD);
        ASSERT_GE(flags, 0);
        EXPECT_TRUE(flags & FD_CLOEXEC);
        posix_.system.close(opened.handle);
    }
    EXPECT_EQ(run([&] {
                  open(1, existing, 1);
                  // MADE.DAT does not exist yet, so unit 2 covers the path where the library
                  // creates the file, while unit 1 covers the plain open.
                  open(2, path("MADE.DAT"), 1);
                  for (std::int16_t unit : {1, 2}) {
                      int flags = ::fcntl(static_cast<int>(system_files.system_handle(handle_of(unit))), F_GETFD);
                      EXPECT_TRUE(flags >= 0 && (flags & FD_CLOEXEC)) << unit;
                  }
              }),
              -1);
}

// Whether the thread is asleep in a system call, as a thread that waits in
// an open for the other end of a FIFO is.
bool asleep(pid_t thread) {
    std::ifstream status("/proc/self/task/" + std::to_string(thread) + "/stat");
    std::string line;
    std::getline(status, line);
    std::size_t name_end = line.rfind(')');
    return name_end != std::string::npos && line.compare(name_end, 3, ") S") == 0;
}

// A FIFO's end that may read and write, given up for one that may only
// write when nobody else reads: the new end waits for a reader, as the open
// of a writer does, and is then the program's only end of the pipe, so that
// the reader meets the pipe's end once it is closed.
TEST_F(PosixRecordFileTest, AFifoEndReopenedForWritingThatWaitsForAReaderIsItsOnlyEnd) {
    const std::string name = path("FIFO");
    ASSERT_EQ(::mkfifo(name.c_str(), 0600), 0);
    run_time::PosixSystemFiles& system = posix_.system;
    run_time::SystemOpened both = system.open(name, Access::read_write);
    ASSERT_EQ(both.error, FileError::none);
    const std::size_t descriptors = open_descriptors();
    // The reader comes once the reopen waits for it, not before: until the
    // old end is closed, the program itself reads the pipe. Should the
    // reopen never wait, the reader comes after a minute all the same.
    const auto reopening = static_cast<pid_t>(::syscall(SYS_gettid));
    std::atomic<bool> started{false};
    bool waited = false;
    int reader = -1;
    std::thread late_reader([&] {
        while (!started.load()) std::this_thread::yield();
        for (int k = 0; k < 60'000 && !waited; ++k) {
            waited = asleep(reopening);
            if (!waited) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        reader = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    });
    started.store(true);
    run_time::SystemOpened writer = system.reopen_pipe_end(both.handle, name, Access::write);
    late_reader.join();
    ASSERT_TRUE(waited) << "the reopen did not wait for a reader; the case is not met";
    ASSERT_EQ(writer.error, FileError::none);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(open_descriptors(), descriptors + 1) << "an end besides the new one and the reader's is open";
    EXPECT_EQ(system.write(writer.handle, reinterpret_cast<const std::byte*>("x"), 1).count, 1u);
    system.close(writer.handle);
    char bytes[2];
    EXPECT_EQ(::read(reader, bytes, sizeof bytes), 1);
    EXPECT_EQ(::read(reader, bytes, sizeof bytes), 0) << "a write end the program left open keeps the pipe from ending";
    ::close(reader);
}

TEST_F(PosixRecordFileTest, CreateNeverTakesANameThatIsThere) {
    const std::string name = path("THERE.DAT");
    write_file(name, "keep");
    // The create has to be exclusive. One that truncated or reused the file would lose the four
    // bytes checked below.
    run_time::HandleResult created = system_files.create(name);
    EXPECT_EQ(created.error, FileError::file_exists);
    EXPECT_EQ(created.handle, -1);
    EXPECT_EQ(read_file(name), "keep");
}

}  // namespace
