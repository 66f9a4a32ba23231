// The demo's sample image and its check.
//
//   demo_image make DIR   writes DIR/sample.fts: a header block and a 384 x 256
//                         picture whose rows 2 to 256 are stored as differences
//                         from the left neighbour, most significant byte first
//   demo_image check DIR  compares DIR/result.fts (after blkswap and rowmask)
//                         with the picture and prints one line
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr int columns = 384;
constexpr int rows = 256;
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

std::string header_block() {
    const char* cards[] = {
        "SIMPLE  =                    T / file does conform to FITS standard",
        "BITPIX  =                   16 / number of bits per data pixel",
        "NAXIS   =                    2 / number of data axes",
        "NAXIS1  =                  384 / length of data axis 1",
        "NAXIS2  =                  256 / length of data axis 2",
        "COMMENT rows 2 to 256 hold differences from the left neighbour",
        "END",
    };
    std::string header;
    for (const char* card : cards) {
        std::string line(card);
        line.resize(80, ' ');
        header += line;
    }
    header.resize(block, ' ');
    return header;
}

std::uint16_t stored(int column, int row) {
    if (row == 1 || column == 1) return picture(column, row);
    return static_cast<std::uint16_t>(picture(column, row) - picture(column - 1, row));
}

int make(const std::string& directory) {
    std::string bytes = header_block();
    for (int row = 1; row <= rows; ++row) {
        for (int column = 1; column <= columns; ++column) {
            std::uint16_t value = stored(column, row);
            bytes.push_back(static_cast<char>(value >> 8));
            bytes.push_back(static_cast<char>(value & 0xFF));
        }
    }
    // The data fill whole blocks, as a FITS file's do.
    bytes.resize((bytes.size() + block - 1) / block * block, '\0');
    std::ofstream(directory + "/sample.fts", std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    std::printf("made %s/sample.fts: %zu bytes, a %d x %d picture stored as row differences, big-endian\n",
                directory.c_str(), bytes.size(), columns, rows);
    return 0;
}

int check(const std::string& directory) {
    std::ifstream stream(directory + "/result.fts", std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    if (bytes.size() < block + 2u * columns * rows) {
        std::printf("result.fts is too short: %zu bytes\n", bytes.size());
        return 1;
    }
    int wrong = 0;
    for (int row = 1; row <= rows; ++row) {
        for (int column = 1; column <= columns; ++column) {
            std::size_t offset = block + 2u * static_cast<std::size_t>((row - 1) * columns + column - 1);
            auto value = static_cast<std::uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
            if (value != picture(column, row)) ++wrong;
        }
    }
    if (wrong == 0) {
        std::printf("check: result.fts holds the picture, all %d pixels right\n", columns * rows);
        return 0;
    }
    std::printf("check: %d of %d pixels differ from the picture\n", wrong, columns * rows);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::string command = argc > 1 ? argv[1] : "";
    if (argc == 3 && command == "make") return make(argv[2]);
    if (argc == 3 && command == "check") return check(argv[2]);
    std::fprintf(stderr, "usage: demo_image make|check DIR\n");
    return 2;
}
