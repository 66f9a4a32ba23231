#include "swap_words.h"

void swap_words(const std::uint16_t* source, std::int32_t count, std::uint16_t* destination) {
    for (std::int32_t k = 0; k < count; ++k) {
        std::uint16_t word = source[k];
        destination[k] = static_cast<std::uint16_t>((word << 8) | (word >> 8));
    }
}
