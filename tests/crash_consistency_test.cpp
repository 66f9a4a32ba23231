// A run killed at any moment leaves its files in a clean state: what the
// write requests before that moment handed to the system is there, whole,
// and nothing else has changed. The programs are killed with SIGKILL on
// entry to a chosen write request to the file, so the moment is exact, not
// a matter of timing. The file layer hands a file's written bytes to the
// system a run of written bytes at a time, in file order, so each request
// ends a clean prefix.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "reference_results.h"
#include "temporary_directory.h"
#include "write_kill.h"
#include "child_process.h"
#include "file_windows.h"

namespace {

using namespace testing_support;

// ---- rowmask: every pixel before some point updated, every one after unchanged

constexpr std::size_t window = run_time::file_window_size;

// Where rowmask's write requests begin: the file layer hands on the bytes
// that were written, a run of neighbouring bytes a request, and a run ends
// at a window's end. The pixels it updates are columns 2 to 384 of a row,
// so each row is one run.
std::vector<std::size_t> first_pixels_of_requests() {
    std::vector<std::size_t> firsts;
    for (std::size_t k = 0; k < updated_pixels; ++k) {
        std::size_t offset = updated_pixel_offset(k);
        if (k == 0 || offset != updated_pixel_offset(k - 1) + 2 || offset % window == 0) firsts.push_back(k);
    }
    return firsts;
}

// The pixels that the first n write requests of rowmask store.
std::size_t pixels_stored_by(std::size_t requests) {
    std::vector<std::size_t> firsts = first_pixels_of_requests();
    return requests < firsts.size() ? firsts[requests] : updated_pixels;
}

// rowmask's write requests to the image.
std::size_t rowmask_write_requests() {
    return first_pixels_of_requests().size();
}

// The numbers k of updated pixels for which file is exactly the original
// with its first k pixels updated, as the closed range [first, last]; none
// when the file is not a clean prefix of the run.
std::optional<std::pair<std::size_t, std::size_t>> clean_prefixes(const std::string& original, const std::string& file) {
    const std::string finished = accumulated(original);
    if (file.size() != original.size()) return std::nullopt;
    // Outside the updated pixels nothing may differ at all.
    std::string masked_file = file;
    std::string masked_original = original;
    for (std::size_t k = 0; k < updated_pixels; ++k) {
        std::size_t offset = updated_pixel_offset(k);
        masked_file.replace(offset, 2, 2, '\0');
        masked_original.replace(offset, 2, 2, '\0');
    }
    if (masked_file != masked_original) return std::nullopt;
    auto pixel_equal = [&](const std::string& other, std::size_t k) {
        return file.compare(updated_pixel_offset(k), 2, other, updated_pixel_offset(k), 2) == 0;
    };
    // No more than the pixels up to the first one that is not updated...
    std::size_t last = 0;
    while (last < updated_pixels && pixel_equal(finished, last)) ++last;
    // ...and no fewer than up to the last one that has changed.
    std::size_t first = updated_pixels;
    while (first > 0 && pixel_equal(original, first - 1)) --first;
    if (first > last) return std::nullopt;
    return std::pair{first, last};
}

class RowmaskKilled : public ::testing::TestWithParam<std::size_t> {};

TEST_P(RowmaskKilled, LeavesACleanPrefixOfUpdatedPixels) {
    const std::size_t fatal_request = GetParam();
    const std::size_t pixels_written = pixels_stored_by(fatal_request - 1);
    TemporaryDirectory directory;
    // An image with bytes after it, which no run may touch.
    const std::string original = pseudo_random_bytes(image_end + 100, 11);
    write_file(directory.file("img.fts"), original);

    KilledRun run =
        run_killed_at_write(program_path("rowmask"), {"img.fts"}, directory.path(), "img.fts", fatal_request);
    ASSERT_TRUE(run.killed) << "write requests made: " << run.write_requests << ", exit status " << run.exit_status;

    std::string file = read_file(directory.file("img.fts"));
    std::optional<std::pair<std::size_t, std::size_t>> prefixes = clean_prefixes(original, file);
    ASSERT_TRUE(prefixes) << "the file is not the original with a prefix of its pixels updated";
    EXPECT_LE(prefixes->first, pixels_written);
    EXPECT_GE(prefixes->second, pixels_written);
    EXPECT_TRUE(file == accumulated(original, pixels_written));
}

std::vector<std::size_t> every_rowmask_write_request() {
    std::vector<std::size_t> requests;
    for (std::size_t request = 1; request <= rowmask_write_requests(); ++request) requests.push_back(request);
    return requests;
}

INSTANTIATE_TEST_SUITE_P(Requests, RowmaskKilled, ::testing::ValuesIn(every_rowmask_write_request()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             return "AtWriteRequest" + std::to_string(info.param);
                         });

// The image is written with the write requests counted above, and no others.
TEST(RowmaskWriteRequests, AreOneForEachRowItRewrites) {
    TemporaryDirectory directory;
    const std::string original = pseudo_random_bytes(image_end + 100, 11);
    write_file(directory.file("img.fts"), original);

    KilledRun run = run_killed_at_write(program_path("rowmask"), {"img.fts"}, directory.path(), "img.fts",
                                        rowmask_write_requests() + 1);
    EXPECT_FALSE(run.killed);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.write_requests, rowmask_write_requests());
    EXPECT_TRUE(read_file(directory.file("img.fts")) == accumulated(original));
    // Each request stores columns 2 to 384 of one row, rows in order: the
    // header block and column 1, which rowmask only reads, are never written.
    std::vector<WriteRequest> rows;
    for (std::size_t row = 2; row <= image_rows; ++row) {
        rows.push_back({static_cast<std::int64_t>(block_size + 2 * ((row - 1) * image_columns + 1)),
                        2 * (image_columns - 1)});
    }
    EXPECT_TRUE(run.requests == rows);
}

// ---- blkswap: the output a prefix of the result, ending where a request ended

// Enough data blocks for the output to span several windows.
constexpr std::size_t data_blocks = 3 * window / block_size;
constexpr std::size_t output_size = (1 + data_blocks) * block_size;

// The output that the first n write requests stored: the header block on
// its own (its unit is closed before the conversion), then the output a
// window at a time.
std::size_t bytes_stored_by(std::size_t requests) {
    if (requests == 0) return 0;
    if (requests == 1) return block_size;
    return std::min((requests - 1) * window, output_size);
}

std::size_t blkswap_write_requests() {
    return 1 + (output_size + window - 1) / window;
}

class BlkswapKilled : public ::testing::TestWithParam<std::size_t> {};

TEST_P(BlkswapKilled, LeavesTheOutputWholeUpToItsLastWriteRequest) {
    const std::size_t fatal_request = GetParam();
    TemporaryDirectory directory;
    const std::string input = pseudo_random_bytes((1 + data_blocks) * block_size + 100, 12);
    write_file(directory.file("in.fts"), input);

    KilledRun run =
        run_killed_at_write(program_path("blkswap"), {"in.fts", "out.fts"}, directory.path(), "out.fts", fatal_request);
    ASSERT_TRUE(run.killed) << "write requests made: " << run.write_requests << ", exit status " << run.exit_status;

    EXPECT_TRUE(read_file(directory.file("in.fts")) == input) << "the input was changed";
    std::string output = read_file(directory.file("out.fts"));
    EXPECT_EQ(output.size(), bytes_stored_by(fatal_request - 1));
    EXPECT_TRUE(output == swapped_blocks(input).substr(0, output.size())) << "the output is not a prefix of the result";
}

std::vector<std::size_t> every_write_request() {
    std::vector<std::size_t> requests;
    for (std::size_t request = 1; request <= blkswap_write_requests(); ++request) requests.push_back(request);
    return requests;
}

INSTANTIATE_TEST_SUITE_P(Requests, BlkswapKilled, ::testing::ValuesIn(every_write_request()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             return "AtWriteRequest" + std::to_string(info.param);
                         });

// The output is written with the write requests counted above, and no others.
TEST(BlkswapWriteRequests, AreTheHeaderAndOneForEachWindowOfTheOutput) {
    TemporaryDirectory directory;
    const std::string input = pseudo_random_bytes((1 + data_blocks) * block_size + 100, 12);
    write_file(directory.file("in.fts"), input);

    KilledRun run = run_killed_at_write(program_path("blkswap"), {"in.fts", "out.fts"}, directory.path(), "out.fts",
                                        blkswap_write_requests() + 1);
    EXPECT_FALSE(run.killed);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.write_requests, blkswap_write_requests());
    EXPECT_TRUE(read_file(directory.file("out.fts")) == swapped_blocks(input));
}

}  // namespace
