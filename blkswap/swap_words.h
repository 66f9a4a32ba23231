#pragma once

#include <cstdint>

// Exchanges the two bytes of each of the first count words of source into
// destination; source and destination are the same array or do not overlap.
// A count below 1 touches nothing.
void swap_words(const std::uint16_t* source, std::int32_t count, std::uint16_t* destination);
