// Small image files with results worked out independently of the programs,
// for the tests that run installed, packaged or freshly built copies of
// blkswap and rowmask.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "child_process.h"

namespace testing_support {

inline ChildOptions in_directory(const std::string& directory) {
    ChildOptions options;
    options.working_directory = directory;
    return options;
}

constexpr std::size_t header_block_size = 2880;
constexpr int image_columns = 384;
constexpr int image_rows = 256;
constexpr std::size_t image_end = header_block_size + 2u * image_columns * image_rows;

// A header block, two data blocks whose byte k is k mod 251 (so neighbouring
// bytes differ) and 100 bytes of an incomplete block.
inline std::string blkswap_input() {
    std::string bytes;
    for (std::size_t k = 0; k < header_block_size; ++k) bytes.push_back(static_cast<char>('A' + k % 26));
    for (std::size_t k = 0; k < 2 * header_block_size; ++k) bytes.push_back(static_cast<char>(k % 251));
    bytes.append(100, '\x7f');
    return bytes;
}

// The header block unchanged, the bytes of each pair in the data blocks
// exchanged, the incomplete block dropped.
inline std::string blkswap_expected() {
    std::string bytes = blkswap_input().substr(0, 3 * header_block_size);
    for (std::size_t k = header_block_size; k < bytes.size(); k += 2) std::swap(bytes[k], bytes[k + 1]);
    return bytes;
}

inline std::string blkswap_console(const std::string& input_field, const std::string& output_field) {
    return "transformation " + input_field + "-> " + output_field + " en cours...\r\nOK Transformation terminee\r\n";
}

inline const char* const rowmask_console = "application du masque sur l'image\r\nmasque en cours...\r\nOK!\r\n";

inline void put_word(std::string& bytes, int column, int row, std::uint16_t value) {
    std::size_t offset = header_block_size + 2u * static_cast<std::size_t>((row - 1) * image_columns + column - 1);
    bytes[offset] = static_cast<char>(value & 0xFF);
    bytes[offset + 1] = static_cast<char>(value >> 8);
}

// Row r (r >= 2) holds 1000 r in column 1 and 7 r in every later column, so
// after rowmask column c holds 1000 r + 7 r (c - 1) modulo 65536, which wraps
// in the lower rows. Row 1 and 40 bytes after the image must stay as they are.
inline std::string rowmask_image(bool accumulated) {
    std::string bytes(header_block_size, 'H');
    bytes.resize(image_end + 40, '\x5a');
    for (int column = 1; column <= image_columns; ++column) put_word(bytes, column, 1, static_cast<std::uint16_t>(0xA000 + column));
    for (int row = 2; row <= image_rows; ++row) {
        for (int column = 1; column <= image_columns; ++column) {
            unsigned value = column == 1 ? 1000u * row : 7u * row;
            if (accumulated) value = 1000u * row + 7u * row * (column - 1);
            put_word(bytes, column, row, static_cast<std::uint16_t>(value));
        }
    }
    return bytes;
}

}  // namespace testing_support
