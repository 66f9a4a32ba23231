// Files past 2 GiB: records whose offsets do not fit in 32 bits are read
// and written at their true offsets. The files are sparse; only the
// conversion of a large input writes gigabytes, and it checks the free
// space first.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "child_process.h"
#include "posix_files.h"
#include "library.h"
#include "record_file.h"
#include "reference_results.h"
#include "runtime_harness.h"
#include "temporary_directory.h"

namespace {

using namespace testing_support;

// The shifted 1 is already 64 bits wide. With a plain int neither value, 2,147,483,648 or
// 4,294,967,296, could be formed.
constexpr std::int64_t two_gib = std::int64_t{1} << 31;
constexpr std::int64_t four_gib = std::int64_t{1} << 32;

// Gives the length of the file with its holes counted in, or -1 when the file cannot be examined,
// which no expected size equals.
std::int64_t file_size(const std::string& path) {
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 ? static_cast<std::int64_t>(status.st_size) : -1;
}

// Counts the blocks open to an ordinary user, not those reserved for the superuser. A failed query
// gives 0, which makes the large conversion skip itself.
std::int64_t free_space(const std::string& directory) {
    struct statvfs status;
    if (::statvfs(directory.c_str(), &status) != 0) return 0;
    return static_cast<std::int64_t>(status.f_bavail) * static_cast<std::int64_t>(status.f_frsize);
}

// Runs the library on real files, always through unit 1. The first test ends with the unit still
// bound, so TearDown has to unbind it before the next test starts.
class LargeRecordFile : public ::testing::Test {
protected:
    void SetUp() override { start_library(files_); }
    void TearDown() override { testing_support::unbind_all_units(); }

    // The whole path is the name field. The library cuts a name after 81 characters, as the
    // OpenName tests show, so the temporary directory's path has to be short enough to leave room
    // for the file name.
    void open(const std::string& name, std::int32_t record_length) {
        std::vector<char> field(name.begin(), name.end());
        run_time::open_unit(1, field, record_length);
    }
    // The assertion leaves only this helper when it fails; the test that called it goes on.
    void write(std::int32_t record, const std::string& bytes) {
        run_time::WriteItem item{bytes.data(), bytes.size()};
        ASSERT_EQ(run_time::write_record(1, record, {&item, 1}), 0);
    }
    std::string read(std::int32_t record, std::size_t size) {
        std::string bytes(size, '\0');
        run_time::ReadItem item{bytes.data(), bytes.size()};
        EXPECT_EQ(run_time::read_record(1, record, {&item, 1}, true), 0);
        return bytes;
    }

    testing_support::PosixFiles posix_;
    // Refers into posix_, which therefore has to be declared first.
    run_time::BufferedFiles& files_ = posix_.buffered;
    TemporaryDirectory directory_;
};

TEST_F(LargeRecordFile, RecordsPastTwoAndFourGibibytesAreReadBackAtTheirTrueOffsets) {
    const std::string path = directory_.file("big.fts");
    const std::int32_t record_length = 2880;
    // (record - 1) x 2880 is past 2^31 for the first, past 2^32 for the second.
    const std::int32_t past_two = 745'700;
    const std::int32_t past_four = 1'491'400;
    // One factor is widened before the multiplication, because the product does not fit in 32
    // bits: 745,699 x 2880 is 2,147,613,120, and 1,491,399 x 2880 is 4,295,229,120.
    const std::int64_t offset_two = std::int64_t{past_two - 1} * record_length;
    const std::int64_t offset_four = std::int64_t{past_four - 1} * record_length;
    ASSERT_GT(offset_two, two_gib);
    ASSERT_GT(offset_four, four_gib);
    const std::string first = pseudo_random_bytes(record_length, 31);
    const std::string second = pseudo_random_bytes(record_length, 32);

    open(path, record_length);
    write(past_two, first);
    write(past_four, second);
    EXPECT_TRUE(read(past_two, record_length) == first);
    EXPECT_TRUE(read(past_four, record_length) == second);
    run_time::close_unit(1);

    // From here the file is examined by its path and not through the unit. A write and a read that
    // went to the same wrong offset would agree with each other, but not with these checks. The
    // last record ends the file, at 4,295,232,000 bytes.
    EXPECT_EQ(file_size(path), offset_four + record_length);
    EXPECT_TRUE(bytes_at(path, offset_two, record_length) == first);
    EXPECT_TRUE(bytes_at(path, offset_four, record_length) == second);
    // Nothing was written where a 32-bit offset would have wrapped to.
    EXPECT_EQ(bytes_at(path, offset_four - four_gib, record_length), std::string(record_length, '\0'));

    // A new binding finds them too.
    open(path, record_length);
    // The records are now read in the opposite order, the farther one first, so the second read
    // has to go back in the file.
    EXPECT_TRUE(read(past_four, record_length) == second);
    EXPECT_TRUE(read(past_two, record_length) == first);
}

TEST_F(LargeRecordFile, LongestRecordsPastTwoGibibytes) {
    const std::string path = directory_.file("long.fts");
    // The greatest record length that open_unit accepts.
    const std::int32_t record_length = 65530;
    const std::int32_t record = 40'000;  // offset 2,621,134,470
    const std::string bytes = pseudo_random_bytes(record_length, 33);
    open(path, record_length);
    write(record, bytes);
    EXPECT_TRUE(read(record, record_length) == bytes);
    run_time::close_unit(1);
    EXPECT_TRUE(bytes_at(path, std::int64_t{record - 1} * record_length, record_length) == bytes);
}

// blkswap on an input of more than 2 GiB that holds data only in its header
// and its last blocks: the output is written in full, 2 GiB of it.
TEST(LargeInput, BlkswapConvertsTheLastBlocksOfAnInputPastTwoGibibytes) {
    TemporaryDirectory directory;
    // The division may drop part of a block, so the ten extra blocks leave more than nine beyond 2
    // GiB. The three data blocks at the end therefore lie wholly past the limit.
    const std::int64_t blocks = two_gib / static_cast<std::int64_t>(block_size) + 10;
    const std::int64_t size = blocks * static_cast<std::int64_t>(block_size);
    // The output takes its full size on the disk, and 1 GiB is kept to spare. The input is sparse
    // and needs next to nothing.
    const std::int64_t needed = size + (std::int64_t{1} << 30);
    if (free_space(directory.path()) < needed) {
        GTEST_SKIP() << "needs " << needed << " free bytes for the output, " << free_space(directory.path())
                     << " available";
    }
    const std::string header = pseudo_random_bytes(block_size, 34);
    const std::string last_blocks = pseudo_random_bytes(3 * block_size, 35);
    const std::string tail = pseudo_random_bytes(1000, 36);  // an incomplete block, dropped
    {
        int handle = ::open(directory.file("big.fts").c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(handle, 0);
        ASSERT_EQ(::pwrite(handle, header.data(), header.size(), 0), static_cast<ssize_t>(header.size()));
        // Writing at an offset past the end leaves a hole that reads as zeros. The tail then
        // starts at size, which makes the input 1000 bytes longer than its whole blocks.
        const std::int64_t last_offset = size - 3 * static_cast<std::int64_t>(block_size);
        ASSERT_EQ(::pwrite(handle, last_blocks.data(), last_blocks.size(), last_offset),
                  static_cast<ssize_t>(last_blocks.size()));
        ASSERT_EQ(::pwrite(handle, tail.data(), tail.size(), size), static_cast<ssize_t>(tail.size()));
        ::close(handle);
    }

    ChildOptions options;
    options.working_directory = directory.path();
    ChildRun child = run_child(program_path("blkswap"), {"big.fts", "out.fts"}, options);
    EXPECT_EQ(child.exit_status, 0);
    EXPECT_EQ(child.standard_output,
              "transformation big.fts     -> out.fts      en cours...\r\nOK Transformation terminee\r\n");
    EXPECT_EQ(child.standard_error, "");

    // Every byte of the output: the header, zeros, the last blocks swapped.
    const std::string output = directory.file("out.fts");
    // An exact match shows that the incomplete block was not carried over.
    ASSERT_EQ(file_size(output), size);
    // A zero block takes the header's place for the conversion and is cut off afterwards. Three
    // swapped blocks remain, so last_offset is the same as in the input.
    const std::string swapped_last = swapped_blocks(std::string(block_size, '\0') + last_blocks).substr(block_size);
    const std::int64_t last_offset = size - static_cast<std::int64_t>(swapped_last.size());
    int handle = ::open(output.c_str(), O_RDONLY);
    ASSERT_GE(handle, 0);
    // The output is compared 1 MiB at a time, so it is never held in memory whole.
    std::vector<char> chunk(std::size_t{1} << 20);
    std::vector<char> expected(chunk.size());
    // Puts the part of source (which lies at source_offset in the file) that
    // falls in the chunk at offset into expected.
    auto overlay = [&](const std::string& source, std::int64_t source_offset, std::int64_t offset, std::int64_t count) {
        // The copied range is where chunk and source overlap. For a chunk of 500 bytes at 1000 and
        // a source of 300 bytes at 1400 it runs from 1400 to 1500, and expected[400] to
        // expected[499] get the first 100 bytes. Without an overlap, from is not below to and
        // nothing is copied.
        std::int64_t from = std::max(offset, source_offset);
        std::int64_t to = std::min(offset + count, source_offset + static_cast<std::int64_t>(source.size()));
        for (std::int64_t at = from; at < to; ++at) {
            expected[static_cast<std::size_t>(at - offset)] = source[static_cast<std::size_t>(at - source_offset)];
        }
    };
    std::int64_t first_wrong = -1;
    for (std::int64_t offset = 0; offset < size && first_wrong < 0;) {
        ssize_t count = ::pread(handle, chunk.data(), chunk.size(), static_cast<off_t>(offset));
        // Stops at a read error or an early end of the file; with a count of 0 the loop would
        // never advance.
        ASSERT_GT(count, 0);
        // Clears what the previous chunk's overlays left, so that the parts without data are
        // compared with zeros.
        std::fill(expected.begin(), expected.end(), '\0');
        overlay(header, 0, offset, count);
        overlay(swapped_last, last_offset, offset, count);
        // pread may deliver less than a full chunk, so only count bytes are compared. A difference
        // is turned from a place in the chunk into an offset in the file, and it ends the loop.
        auto mismatch = std::mismatch(chunk.begin(), chunk.begin() + count, expected.begin());
        if (mismatch.first != chunk.begin() + count) first_wrong = offset + (mismatch.first - chunk.begin());
        offset += count;
    }
    ::close(handle);
    EXPECT_EQ(first_wrong, -1) << "first wrong byte of the output";
}

}  // namespace
