// blkswap on standard FITS files written by cfitsio on the build machine
// (fits_image): the little-endian words it writes must be the pixels that
// cfitsio reads from the input, as stored, and rowmask sums those words,
// whatever processor the programs run on.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "program_fixtures.h"
#include "child_process.h"
#include "temporary_directory.h"

namespace {

using testing_support::ChildRun;
using testing_support::header_block_size;
using testing_support::read_file;
using testing_support::run_child;
using testing_support::TemporaryDirectory;

constexpr std::size_t pixel_count = 384 * 256;

std::uint16_t word_at(const std::string& bytes, std::size_t offset) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[offset]) |
                                      static_cast<unsigned char>(bytes[offset + 1]) << 8);
}

// The stored 16-bit words of the primary image, as cfitsio reads them with
// scaling turned off.
std::vector<std::uint16_t> stored_words(const std::string& path) {
    ChildRun run = run_child(FITS_IMAGE_PROGRAM, {"words", path}, {});
    EXPECT_EQ(run.exit_status, 0) << run.standard_error;
    EXPECT_EQ(run.standard_output.size(), 2 * pixel_count);
    std::vector<std::uint16_t> words;
    for (std::size_t offset = 0; offset + 1 < run.standard_output.size(); offset += 2) {
        words.push_back(word_at(run.standard_output, offset));
    }
    return words;
}

class BlkswapOnFits : public testing::TestWithParam<const char*> {};

TEST_P(BlkswapOnFits, WritesThePixelsCfitsioReadsLeastSignificantByteFirst) {
    TemporaryDirectory work;
    std::string input = work.file("image.fts");
    // An unsigned image is stored as signed words with BZERO = 32768.
    ChildRun made = run_child(FITS_IMAGE_PROGRAM, {"write", input, GetParam()}, {});
    ASSERT_EQ(made.exit_status, 0) << made.standard_error;
    std::vector<std::uint16_t> words = stored_words(input);
    ASSERT_EQ(words.size(), pixel_count);
    // Either way the extremes are stored as the words 0x8000 and 0x7FFF.
    EXPECT_EQ(words[0], 0x8000);
    EXPECT_EQ(words[1], 0x7FFF);

    ChildRun run = run_child(testing_support::program_path("blkswap"), {"image.fts", "image.lsb"},
                             testing_support::in_directory(work.path()));
    EXPECT_EQ(run.standard_output, testing_support::blkswap_console("image.fts   ", "image.lsb   "));
    EXPECT_EQ(run.standard_error, "");
    ASSERT_EQ(run.exit_status, 0);

    std::string in = read_file(input);
    std::string out = read_file(work.file("image.lsb"));
    // A FITS file is whole blocks, so nothing is dropped.
    ASSERT_EQ(in.size() % header_block_size, 0u);
    ASSERT_EQ(out.size(), in.size());
    EXPECT_TRUE(out.compare(0, header_block_size, in, 0, header_block_size) == 0) << "the header block is copied";
    std::size_t wrong = 0;
    for (std::size_t k = 0; k < pixel_count; ++k) {
        std::size_t offset = header_block_size + 2 * k;
        std::uint16_t word = word_at(out, offset);
        if (word != words[k] && ++wrong <= 5) ADD_FAILURE() << "pixel " << k << ": " << word << " for " << words[k];
    }
    EXPECT_EQ(wrong, 0u);
    // The zero padding of the last data block stays zero.
    EXPECT_EQ(out.substr(header_block_size + 2 * pixel_count), std::string(out.size() - header_block_size - 2 * pixel_count, '\0'));

    // Converted back, the file is the standard FITS file again.
    run = run_child(testing_support::program_path("blkswap"), {"image.lsb", "again.fts"}, testing_support::in_directory(work.path()));
    ASSERT_EQ(run.exit_status, 0) << run.standard_error;
    EXPECT_EQ(stored_words(work.file("again.fts")), words);

    // rowmask sums the little-endian words, the same on every processor.
    run = run_child(testing_support::program_path("rowmask"), {"image.lsb"}, testing_support::in_directory(work.path()));
    EXPECT_EQ(run.standard_output, testing_support::rowmask_console);
    ASSERT_EQ(run.exit_status, 0) << run.standard_error;
    std::string summed = read_file(work.file("image.lsb"));
    ASSERT_EQ(summed.size(), out.size());
    EXPECT_TRUE(summed.compare(0, header_block_size + 2 * 384, out, 0, header_block_size + 2 * 384) == 0)
        << "the header block and row 1 are kept";
    wrong = 0;
    for (std::size_t k = 384; k < pixel_count; ++k) {
        std::uint16_t expected = k % 384 == 0 ? words[k] : static_cast<std::uint16_t>(word_at(summed, header_block_size + 2 * k - 2) + words[k]);
        std::uint16_t word = word_at(summed, header_block_size + 2 * k);
        if (word != expected && ++wrong <= 5) ADD_FAILURE() << "summed pixel " << k << ": " << word << " for " << expected;
    }
    EXPECT_EQ(wrong, 0u);
}

INSTANTIATE_TEST_SUITE_P(Images, BlkswapOnFits, testing::Values("signed", "unsigned"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
