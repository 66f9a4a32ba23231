// Runs the demo's steps in a temporary directory, as the demo target does:
// the sample must be a standard FITS file, the check must pass, and the two
// pictures must decode to the stored words under the stated contrast rule.
#include <fitsio.h>
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "program_fixtures.h"
#include "child_process.h"
#include "temporary_directory.h"

namespace {

using testing_support::ChildRun;
using testing_support::header_block_size;
using testing_support::image_columns;
using testing_support::image_rows;
using testing_support::read_file;
using testing_support::run_child;
using testing_support::TemporaryDirectory;

constexpr std::size_t pixel_count = static_cast<std::size_t>(image_columns) * image_rows;

// The steps run once for the whole suite and the tests only read their results, so the tests do
// not depend on each other's order.
class Demo : public testing::Test {
protected:
    static void SetUpTestSuite() {
        work_ = new TemporaryDirectory;
        const std::string& directory = work_->path();
        // A braced list is evaluated from left to right, so the steps run in this order, which
        // they need: blkswap reads the sample, rowmask then updates blkswap's result in place, and
        // the last two steps work on what is there. check_step and pictures_step pick their runs
        // by position, 3 and 4, so a step added or moved here changes those indices too.
        steps_ = new std::vector<ChildRun>{
            run_child(DEMO_IMAGE, {"make", directory}, {}),
            run_child(testing_support::program_path("blkswap"), {"sample.fts", "result.fts"}, testing_support::in_directory(directory)),
            run_child(testing_support::program_path("rowmask"), {"result.fts"}, testing_support::in_directory(directory)),
            run_child(DEMO_IMAGE, {"check", directory}, {}),
            run_child(DEMO_IMAGE, {"pictures", directory}, {}),
        };
    }
    static void TearDownTestSuite() {
        delete steps_;
        delete work_;
    }
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so the tests can use the
        // steps' files without checking the exit statuses again.
        for (const ChildRun& step : *steps_) ASSERT_EQ(step.exit_status, 0) << step.standard_output << step.standard_error;
    }
    static const ChildRun& check_step() { return (*steps_)[3]; }
    static const ChildRun& pictures_step() { return (*steps_)[4]; }

    static TemporaryDirectory* work_;
    static std::vector<ChildRun>* steps_;
};

TemporaryDirectory* Demo::work_ = nullptr;
std::vector<ChildRun>* Demo::steps_ = nullptr;

TEST_F(Demo, SampleIsAStandardFitsFileWithOneHeaderBlock) {
    // CFITSIO carries an error along in status and later calls do not clear it, so the one check
    // after closing covers them all.
    fitsfile* file = nullptr;
    int status = 0;
    fits_open_diskfile(&file, work_->file("sample.fts").c_str(), READONLY, &status);
    int bitpix = 0, axis_count = 0;
    long axes[2] = {0, 0};
    // The 2 is the room in axes; axis_count still gives the file's real number of axes.
    fits_get_img_param(file, 2, &bitpix, &axis_count, axes, &status);
    LONGLONG header_start = 0, data_start = 0, data_end = 0;
    fits_get_hduaddrll(file, &header_start, &data_start, &data_end, &status);
    fits_close_file(file, &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(bitpix, 16);
    EXPECT_EQ(axis_count, 2);
    EXPECT_EQ(axes[0], image_columns);
    EXPECT_EQ(axes[1], image_rows);
    EXPECT_EQ(data_start, static_cast<LONGLONG>(header_block_size));
}

TEST_F(Demo, CheckFindsThePicture) {
    // 98304 is 384 x 256, written out here, so it must follow any change of the image's size.
    EXPECT_EQ(check_step().standard_output, "check: result.fts holds the picture, all 98304 pixels right\n");
}

// The words of a file's image, in file order.
std::vector<std::uint16_t> image_words(const std::string& path, bool big_endian) {
    std::string bytes = read_file(path);
    std::vector<std::uint16_t> words(pixel_count);
    for (std::size_t k = 0; k < pixel_count; ++k) {
        // Without the cast to unsigned char, a byte such as 0xFF could be sign-extended and spoil
        // the other half of the word. at() throws on a file that is too short, which fails the
        // test.
        unsigned first = static_cast<unsigned char>(bytes.at(header_block_size + 2 * k));
        unsigned second = static_cast<unsigned char>(bytes.at(header_block_size + 2 * k + 1));
        // The bytes 01 02 give 0x0102 = 258 when big_endian is set, and 0x0201 = 513 otherwise.
        words[k] = static_cast<std::uint16_t>(big_endian ? first << 8 | second : second << 8 | first);
    }
    return words;
}

// The grey levels a picture of these words must have: the smallest word
// black, the largest white, linear and rounded in between; PNG rows run from
// the top, image row 1 is the bottom one.
std::vector<std::uint8_t> expected_levels(const std::vector<std::uint16_t>& words) {
    // These are iterators into words, which must hold at least two different values, because range
    // is the divisor below.
    auto [low, high] = std::minmax_element(words.begin(), words.end());
    double range = *high - *low;
    std::vector<std::uint8_t> levels(pixel_count);
    for (int row = 1; row <= image_rows; ++row) {
        for (int column = 1; column <= image_columns; ++column) {
            double word = words[static_cast<std::size_t>((row - 1) * image_columns + column - 1)];
            // Word 0, at row 1 and column 1, goes to level 255 * 384 = 97920, the start of the
            // bottom row. Adding 0.5 before the cast cuts off the fraction rounds to nearest: with
            // low 100 and high 300, the word 200 gives 127.5 + 0.5 = 128.
            levels[static_cast<std::size_t>((image_rows - row) * image_columns + column - 1)] =
                static_cast<std::uint8_t>(255.0 * (word - *low) / range + 0.5);
        }
    }
    return levels;
}

struct DecodedPicture {
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    png_uint_32 format = 0;
    std::vector<std::uint8_t> levels;
};

DecodedPicture decode(const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    DecodedPicture picture;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        ADD_FAILURE() << path << ": " << image.message;
        // The picture is still all zeros and empty here, so the caller's size checks fail too and
        // its loop is never reached.
        return picture;
    }
    picture.width = image.width;
    picture.height = image.height;
    // The file's own format must be saved before the next line replaces it with the format wanted
    // for the output.
    picture.format = image.format;
    image.format = PNG_FORMAT_GRAY;
    // PNG_IMAGE_SIZE depends on image.format, so it must come after the format is set: one byte a
    // pixel for grey.
    picture.levels.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means rows packed without padding, top row first, the layout
    // expected_levels builds.
    if (!png_image_finish_read(&image, nullptr, picture.levels.data(), 0, nullptr)) {
        ADD_FAILURE() << path << ": " << image.message;
    }
    return picture;
}

struct PictureCase {
    const char* picture;
    const char* source;
    bool big_endian;
};

TEST_F(Demo, PicturesDecodeToTheStoredWordsUnderTheContrastRule) {
    // before.png: the stored difference-coded words as they stand, most
    // significant byte first; after.png: the result, least significant first.
    for (const PictureCase& picture_case : {PictureCase{"before.png", "sample.fts", true},
                                            PictureCase{"after.png", "result.fts", false}}) {
        SCOPED_TRACE(picture_case.picture);
        std::string path = work_->file(picture_case.picture);
        EXPECT_NE(pictures_step().standard_output.find("wrote " + path + ": 8-bit grey, 384 x 256"), std::string::npos)
            << pictures_step().standard_output;
        DecodedPicture picture = decode(path);
        EXPECT_EQ(picture.width, static_cast<png_uint_32>(image_columns));
        EXPECT_EQ(picture.height, static_cast<png_uint_32>(image_rows));
        EXPECT_EQ(picture.format, static_cast<png_uint_32>(PNG_FORMAT_GRAY)) << "8-bit grey, no alpha";
        std::vector<std::uint8_t> expected = expected_levels(image_words(work_->file(picture_case.source), picture_case.big_endian));
        // This must stop the test, since the loop indexes both vectors by the size of expected.
        ASSERT_EQ(picture.levels.size(), expected.size());
        std::size_t wrong = 0;
        for (std::size_t k = 0; k < expected.size(); ++k) {
            // Every wrong pixel is counted, but only the first five are reported one by one.
            if (picture.levels[k] != expected[k] && ++wrong <= 5) {
                ADD_FAILURE() << "pixel " << k << ": level " << int(picture.levels[k]) << ", expected " << int(expected[k]);
            }
        }
        EXPECT_EQ(wrong, 0u);
    }
}

}  // namespace
