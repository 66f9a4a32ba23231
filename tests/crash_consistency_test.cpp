// A run killed at any moment leaves its files in a clean state: what the
// write requests before that moment handed to the system is there, whole,
// and nothing else has changed. The programs are killed with SIGKILL on
// entry to a chosen write request to the file, so the moment is exact, not
// a matter of timing.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "reference_results.h"
#include "temporary_directory.h"
#include "write_kill.h"
#include "child_process.h"

namespace {

using namespace testing_support;

// ---- rowmask: every pixel before some point updated, every one after unchanged

// rowmask makes one write request to the image per pixel.
constexpr std::size_t kill_moments = 20;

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
    const std::size_t pixels_written = GetParam();
    TemporaryDirectory directory;
    // An image with bytes after it, which no run may touch.
    const std::string original = pseudo_random_bytes(image_end + 100, 11);
    write_file(directory.file("img.fts"), original);

    KilledRun run = run_killed_at_write(program_path("rowmask"), {"img.fts"}, directory.path(), "img.fts",
                                        pixels_written + 1);
    ASSERT_TRUE(run.killed) << "write requests made: " << run.write_requests << ", exit status " << run.exit_status;

    std::string file = read_file(directory.file("img.fts"));
    std::optional<std::pair<std::size_t, std::size_t>> prefixes = clean_prefixes(original, file);
    ASSERT_TRUE(prefixes) << "the file is not the original with a prefix of its pixels updated";
    EXPECT_LE(prefixes->first, pixels_written);
    EXPECT_GE(prefixes->second, pixels_written);
    EXPECT_TRUE(file == accumulated(original, pixels_written));
}

std::vector<std::size_t> spread_over_the_run() {
    std::vector<std::size_t> moments;
    for (std::size_t i = 0; i < kill_moments; ++i) moments.push_back(i * (updated_pixels - 1) / (kill_moments - 1));
    return moments;
}

INSTANTIATE_TEST_SUITE_P(Moments, RowmaskKilled, ::testing::ValuesIn(spread_over_the_run()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             return "AfterPixel" + std::to_string(info.param);
                         });

// ---- blkswap: every block written is correct, none torn beyond the last request

constexpr std::size_t data_blocks = 6;
// Each block, the header included, goes out in three pieces.
constexpr std::size_t blkswap_write_requests = 3 * (1 + data_blocks);
constexpr std::size_t pieces[] = {1024, 1024, 832};

// The bytes of the output that the first n write requests stored.
std::size_t bytes_stored_by(std::size_t requests) {
    std::size_t stored = 0;
    for (std::size_t request = 0; request < requests; ++request) stored += pieces[request % 3];
    return stored;
}

bool at_piece_boundary(std::size_t size) {
    std::size_t within_block = size % block_size;
    return within_block == 0 || within_block == 1024 || within_block == 2048;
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
    EXPECT_TRUE(at_piece_boundary(output.size())) << output.size() << " bytes";
    EXPECT_EQ(output.size(), bytes_stored_by(fatal_request - 1));
    EXPECT_TRUE(output == swapped_blocks(input).substr(0, output.size())) << "the output is not a prefix of the result";
}

std::vector<std::size_t> every_write_request() {
    std::vector<std::size_t> requests;
    for (std::size_t request = 1; request <= blkswap_write_requests; ++request) requests.push_back(request);
    return requests;
}

INSTANTIATE_TEST_SUITE_P(Requests, BlkswapKilled, ::testing::ValuesIn(every_write_request()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             return "AtWriteRequest" + std::to_string(info.param);
                         });

}  // namespace
