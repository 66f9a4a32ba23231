// Test files for the two programs and what the programs should make of them,
// computed here independently of the programs' own code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace testing_support {

inline constexpr std::size_t block_size = 2880;
inline constexpr std::size_t image_columns = 384;
inline constexpr std::size_t image_rows = 256;
inline constexpr std::size_t image_end = block_size + 2 * image_columns * image_rows;  // 199,488
// Pixels that rowmask rewrites: columns 2 to 384 of rows 2 to 256.
inline constexpr std::size_t updated_pixels = (image_columns - 1) * (image_rows - 1);  // 97,665

// Bytes that look random, the same for the same seed.
std::string pseudo_random_bytes(std::size_t size, std::uint32_t seed);

// The file blkswap makes of input: its header block, then every later
// complete block with the two bytes of each word exchanged.
std::string swapped_blocks(const std::string& input);

// The byte offset of the k-th pixel that rowmask rewrites (k from 0), in the
// order in which it rewrites them.
std::size_t updated_pixel_offset(std::size_t k);

// The file after rowmask has rewritten its first pixels: each of them holds
// the sum, modulo 65,536, of itself and its already rewritten left
// neighbour; the others are as in file. Stops at a pixel that the file does
// not hold whole.
std::string accumulated(const std::string& file, std::size_t pixels = updated_pixels);

// The number of pixels that rowmask could rewrite before it met the end of a
// file of this size.
std::size_t pixels_within(std::size_t file_size);

}  // namespace testing_support
