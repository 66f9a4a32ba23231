// The demo's sample image, its check and its pictures.
//
//   demo_image make DIR      writes DIR/sample.fts with cfitsio: a standard
//                            FITS file (BITPIX 16, 384 x 256, one header
//                            block) whose rows 2 to 256 hold differences from
//                            the left neighbour
//   demo_image check DIR     compares DIR/result.fts (after blkswap and
//                            rowmask) with the picture and prints one line
//   demo_image pictures DIR  writes DIR/before.png from sample.fts and
//                            DIR/after.png from result.fts
#include <fitsio.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr int columns = 384;
constexpr int rows = 256;
constexpr std::size_t pixel_count = static_cast<std::size_t>(columns) * rows;
constexpr std::size_t block = 2880;

// Rings around the centre over a slope: smooth, so that the differences are
// small, and easy to recognise.
std::uint16_t picture(int column, int row) {
    double dx = column - columns / 2.0;
    double dy = row - rows / 2.0;
    double radius = std::sqrt(dx * dx + dy * dy);
    double value = 20000.0 + 15000.0 * std::cos(radius / 9.0) + 60.0 * column;
    return static_cast<std::uint16_t>(value);
}

std::uint16_t stored(int column, int row) {
    if (row == 1 || column == 1) return picture(column, row);
    return static_cast<std::uint16_t>(picture(column, row) - picture(column - 1, row));
}

bool report_fits_error(int status, const std::string& path) {
    if (status == 0) return false;
    char text[FLEN_STATUS];
    fits_get_errstatus(status, text);
    std::printf("cfitsio failed on %s: %s\n", path.c_str(), text);
    return true;
}

// BITPIX 16 holds signed words; each stored difference is written as the
// signed word with the same 16 bits (no BZERO), so the file holds exactly
// the words the difference coding makes, most significant byte first.
int make(const std::string& directory) {
    std::string path = directory + "/sample.fts";
    std::filesystem::remove(path);
    std::vector<short> words;
    words.reserve(pixel_count);
    for (int row = 1; row <= rows; ++row) {
        for (int column = 1; column <= columns; ++column) words.push_back(static_cast<std::int16_t>(stored(column, row)));
    }
    fitsfile* file = nullptr;
    int status = 0;
    long axes[2] = {columns, rows};
    // The disk-file calls take the name as it is, brackets and all.
    fits_create_diskfile(&file, path.c_str(), &status);
    fits_create_img(file, SHORT_IMG, 2, axes, &status);
    fits_write_comment(file, "rows 2 to 256 hold differences from the left neighbour", &status);
    fits_write_img(file, TSHORT, 1, static_cast<LONGLONG>(words.size()), words.data(), &status);
    LONGLONG header_start = 0, data_start = 0, data_end = 0;
    fits_get_hduaddrll(file, &header_start, &data_start, &data_end, &status);
    fits_close_file(file, &status);
    if (report_fits_error(status, path)) return 1;
    // blkswap keeps exactly one block as the header.
    if (data_start != static_cast<LONGLONG>(block)) {
        std::printf("%s: the data start at byte %lld, not after one header block\n", path.c_str(), data_start);
        return 1;
    }
    std::printf("made %s with cfitsio: %lld bytes, BITPIX 16, %d x %d, one header block,\n"
                "  rows stored as differences from the left neighbour, big-endian\n",
                path.c_str(), static_cast<long long>(std::filesystem::file_size(path)), columns, rows);
    return 0;
}

// The image's words as they stand in the file after the header block.
enum class ByteOrder { big_endian, little_endian };

bool read_words(const std::string& path, ByteOrder order, std::vector<std::uint16_t>& words) {
    std::ifstream stream(path, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    if (bytes.size() < block + 2 * pixel_count) {
        std::printf("%s is too short: %zu bytes\n", path.c_str(), bytes.size());
        return false;
    }
    words.resize(pixel_count);
    for (std::size_t k = 0; k < pixel_count; ++k) {
        unsigned first = bytes[block + 2 * k], second = bytes[block + 2 * k + 1];
        words[k] = static_cast<std::uint16_t>(order == ByteOrder::big_endian ? first << 8 | second : second << 8 | first);
    }
    return true;
}

int check(const std::string& directory) {
    std::vector<std::uint16_t> words;
    if (!read_words(directory + "/result.fts", ByteOrder::little_endian, words)) return 1;
    int wrong = 0;
    for (int row = 1; row <= rows; ++row) {
        for (int column = 1; column <= columns; ++column) {
            if (words[static_cast<std::size_t>((row - 1) * columns + column - 1)] != picture(column, row)) ++wrong;
        }
    }
    if (wrong == 0) {
        std::printf("check: result.fts holds the picture, all %d pixels right\n", columns * rows);
        return 0;
    }
    std::printf("check: %d of %d pixels differ from the picture\n", wrong, columns * rows);
    return 1;
}

// Contrast: linear from the image's smallest word (black, 0) to its largest
// (white, 255), rounded to the nearest level; row 1 at the bottom, as FITS
// viewers show it.
bool write_picture(const std::vector<std::uint16_t>& words, const std::string& path) {
    auto [low, high] = std::minmax_element(words.begin(), words.end());
    std::uint32_t minimum = *low, range = *high - *low;
    std::vector<png_byte> levels(pixel_count);
    for (int row = 1; row <= rows; ++row) {
        for (int column = 1; column <= columns; ++column) {
            std::uint32_t offset = words[static_cast<std::size_t>((row - 1) * columns + column - 1)] - minimum;
            std::uint32_t level = range == 0 ? 0 : (510 * offset + range) / (2 * range);
            levels[static_cast<std::size_t>((rows - row) * columns + column - 1)] = static_cast<png_byte>(level);
        }
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = columns;
    image.height = rows;
    image.format = PNG_FORMAT_GRAY;
    if (!png_image_write_to_file(&image, path.c_str(), 0, levels.data(), columns, nullptr)) {
        std::printf("cannot write %s: %s\n", path.c_str(), image.message);
        return false;
    }
    std::printf("wrote %s: 8-bit grey, %d x %d, word %u black, word %u white\n", path.c_str(), columns, rows,
                static_cast<unsigned>(*low), static_cast<unsigned>(*high));
    return true;
}

int pictures(const std::string& directory) {
    std::vector<std::uint16_t> before, after;
    if (!read_words(directory + "/sample.fts", ByteOrder::big_endian, before)) return 1;
    if (!read_words(directory + "/result.fts", ByteOrder::little_endian, after)) return 1;
    std::printf("contrast: linear from the image's smallest 16-bit word (black) to its largest (white),\n"
                "  rounded to the nearest of 256 levels; row 1 at the bottom\n");
    if (!write_picture(before, directory + "/before.png")) return 1;
    std::printf("  the stored words of sample.fts read raw, big-endian: the row differences\n");
    if (!write_picture(after, directory + "/after.png")) return 1;
    std::printf("  the words of result.fts, little-endian, after blkswap and rowmask: the picture\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string command = argc > 1 ? argv[1] : "";
    if (argc == 3 && command == "make") return make(argv[2]);
    if (argc == 3 && command == "check") return check(argv[2]);
    if (argc == 3 && command == "pictures") return pictures(argv[2]);
    std::fprintf(stderr, "usage: demo_image make|check|pictures DIR\n");
    return 2;
}
