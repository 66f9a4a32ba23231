/*
 * Produces repeatable input bytes and works out the expected output files by plain arithmetic on
 * byte strings. One mapping from pixel index to byte offset drives both the accumulation and the
 * count of pixels that fit.
 */
#include "reference_results.h"

#include <algorithm>

namespace testing_support {

std::string pseudo_random_bytes(std::size_t size, std::uint32_t seed) {
    std::string bytes(size, '\0');
    // Adding 1 lets seed 0 start from 1; the shifts and XORs would keep a zero state at zero.
    std::uint32_t state = seed * 2654435761u + 1;
    for (char& byte : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}

std::string swapped_blocks(const std::string& input) {
    std::size_t blocks = input.size() / block_size;
    if (blocks == 0) return {};
    std::string output = input.substr(0, blocks * block_size);
    for (std::size_t offset = block_size; offset < output.size(); offset += 2) std::swap(output[offset], output[offset + 1]);
    return output;
}

// Index 0 gives offset 3650, and index 383, the first of the next row, gives 4418.
std::size_t updated_pixel_offset(std::size_t k) {
    std::size_t row = 1 + k / (image_columns - 1);     // counted from 0
    std::size_t column = 1 + k % (image_columns - 1);  // counted from 0
    return block_size + 2 * (row * image_columns + column);
}

namespace {

unsigned pixel(const std::string& file, std::size_t offset) {
    return static_cast<unsigned char>(file[offset]) | static_cast<unsigned char>(file[offset + 1]) << 8;
}

}  // namespace

std::string accumulated(const std::string& file, std::size_t pixels) {
    std::string result = file;
    std::size_t count = std::min(pixels, pixels_within(file.size()));
    for (std::size_t k = 0; k < count; ++k) {
        std::size_t offset = updated_pixel_offset(k);
        // Reads from result, not file, so sums carry along a row: 1000, 7, 7 becomes 1000, 1007,
        // 1014.
        unsigned sum = (pixel(result, offset) + pixel(result, offset - 2)) & 0xFFFF;
        result[offset] = static_cast<char>(sum & 0xFF);
        result[offset + 1] = static_cast<char>(sum >> 8);
    }
    return result;
}

std::size_t pixels_within(std::size_t file_size) {
    // Offsets rise with k, so the first pixel that does not fit ends the count.
    std::size_t k = 0;
    while (k < updated_pixels && updated_pixel_offset(k) + 2 <= file_size) ++k;
    return k;
}

}  // namespace testing_support
