// blkswap on standard FITS files written by cfitsio: the little-endian words
// it writes must be the pixels that cfitsio reads from the input, as stored.
#include <fitsio.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <ostream>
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

constexpr long columns = 384;
constexpr long rows = 256;
constexpr std::size_t pixel_count = columns * rows;

void expect_fits_ok(int status) {
    char text[FLEN_STATUS] = "";
    if (status != 0) fits_get_errstatus(status, text);
    ASSERT_EQ(status, 0) << text;
}

// Pixels with the signed and unsigned extremes and words whose two bytes
// differ in the corners and at the edges of the data blocks.
std::vector<long> known_pixels(long lowest, long highest) {
    std::vector<long> pixels(pixel_count);
    long span = highest - lowest + 1;
    for (std::size_t k = 0; k < pixel_count; ++k) pixels[k] = lowest + static_cast<long>((k * 40503u) % static_cast<std::size_t>(span));
    pixels[0] = lowest;
    pixels[1] = highest;
    pixels[2] = lowest + 0x1234;
    pixels[1439] = lowest + 0x00FF;  // the last word of the first data block
    pixels[1440] = lowest + 0xFF00;  // the first word of the second
    pixels[pixel_count - 1] = lowest + 1;
    return pixels;
}

// How a table row writes its image: the FITS image type and the physical
// values it can hold. An unsigned image is stored as signed words with
// BZERO = 32768.
struct FitsImage {
    const char* name;
    int image_type;
    long lowest;
    long highest;
};

void PrintTo(const FitsImage& image, std::ostream* out) { *out << image.name; }

class BlkswapOnFits : public testing::TestWithParam<FitsImage> {};

// The stored 16-bit words of the primary image, as cfitsio reads them with
// scaling turned off.
std::vector<std::uint16_t> stored_words(const std::string& path) {
    fitsfile* file = nullptr;
    int status = 0;
    fits_open_diskfile(&file, path.c_str(), READONLY, &status);
    int bitpix = 0, axis_count = 0;
    long axes[2] = {0, 0};
    fits_get_img_param(file, 2, &bitpix, &axis_count, axes, &status);
    fits_set_bscale(file, 1.0, 0.0, &status);
    std::vector<short> words(pixel_count);
    int any_null = 0;
    fits_read_img(file, TSHORT, 1, static_cast<LONGLONG>(pixel_count), nullptr, words.data(), &any_null, &status);
    fits_close_file(file, &status);
    expect_fits_ok(status);
    EXPECT_EQ(bitpix, SHORT_IMG);
    EXPECT_EQ(axis_count, 2);
    EXPECT_EQ(axes[0], columns);
    EXPECT_EQ(axes[1], rows);
    return std::vector<std::uint16_t>(words.begin(), words.end());
}

TEST_P(BlkswapOnFits, WritesThePixelsCfitsioReadsLeastSignificantByteFirst) {
    const FitsImage& image = GetParam();
    TemporaryDirectory work;
    std::string input = work.file("image.fts");
    std::vector<long> pixels = known_pixels(image.lowest, image.highest);
    {
        fitsfile* file = nullptr;
        int status = 0;
        long axes[2] = {columns, rows};
        fits_create_diskfile(&file, input.c_str(), &status);
        fits_create_img(file, image.image_type, 2, axes, &status);
        fits_write_img(file, TLONG, 1, static_cast<LONGLONG>(pixels.size()), pixels.data(), &status);
        LONGLONG header_start = 0, data_start = 0, data_end = 0;
        fits_get_hduaddrll(file, &header_start, &data_start, &data_end, &status);
        fits_close_file(file, &status);
        expect_fits_ok(status);
        ASSERT_EQ(data_start, static_cast<LONGLONG>(header_block_size)) << "the header must fill one block";
    }
    // cfitsio gives back the physical values it was given.
    {
        fitsfile* file = nullptr;
        int status = 0;
        fits_open_diskfile(&file, input.c_str(), READONLY, &status);
        std::vector<long> read_back(pixel_count);
        int any_null = 0;
        fits_read_img(file, TLONG, 1, static_cast<LONGLONG>(pixel_count), nullptr, read_back.data(), &any_null, &status);
        fits_close_file(file, &status);
        expect_fits_ok(status);
        ASSERT_EQ(read_back, pixels);
    }
    std::vector<std::uint16_t> words = stored_words(input);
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
        auto word = static_cast<std::uint16_t>(static_cast<unsigned char>(out[offset]) |
                                               static_cast<unsigned char>(out[offset + 1]) << 8);
        if (word != words[k] && ++wrong <= 5) ADD_FAILURE() << "pixel " << k << ": " << word << " for " << words[k];
    }
    EXPECT_EQ(wrong, 0u);
    // The zero padding of the last data block stays zero.
    EXPECT_EQ(out.substr(header_block_size + 2 * pixel_count), std::string(out.size() - header_block_size - 2 * pixel_count, '\0'));

    // Converted back, the file is the standard FITS file again.
    run = run_child(testing_support::program_path("blkswap"), {"image.lsb", "again.fts"}, testing_support::in_directory(work.path()));
    ASSERT_EQ(run.exit_status, 0) << run.standard_error;
    EXPECT_EQ(stored_words(work.file("again.fts")), words);
}

INSTANTIATE_TEST_SUITE_P(Images, BlkswapOnFits,
                         testing::Values(FitsImage{"signed", SHORT_IMG, -32768, 32767},
                                         FitsImage{"unsigned_with_bzero", USHORT_IMG, 0, 65535}),
                         [](const testing::TestParamInfo<FitsImage>& info) { return std::string(info.param.name); });

}  // namespace
