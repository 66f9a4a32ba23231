#include "swap_words.h"

#include <array>
#include <cstring>

namespace {

// The words of one 16-byte vector register, the width that the vector units
// of current processors share. A group copied in whole before it is written
// back has a fixed count of words that alias nothing, which the compiler
// converts with vector instructions at -O2 already, with no test of overlap;
// the copy also keeps the word-by-word result when source and destination are
// the same array.
constexpr std::int32_t group_words = 8;

std::uint16_t swapped(std::uint16_t word) {
    return static_cast<std::uint16_t>((word << 8) | (word >> 8));
}

void swap_group(const std::uint16_t* source, std::uint16_t* destination) {
    std::array<std::uint16_t, group_words> words;
    std::memcpy(words.data(), source, sizeof words);
    for (std::uint16_t& word : words) word = swapped(word);
    std::memcpy(destination, words.data(), sizeof words);
}

}  // namespace

void swap_words(const std::uint16_t* source, std::int32_t count, std::uint16_t* destination) {
    std::int32_t k = 0;
    for (; count - k >= group_words; k += group_words) swap_group(source + k, destination + k);
    for (; k < count; ++k) destination[k] = swapped(source[k]);
}
