/*
 * Checks swap_words against byte orders worked out independently, either written as constants or
 * computed by reversed. The cases go from single words to a whole block, then to counts below one,
 * in-place use and unaligned starts. Words outside the count hold known values, so a write beyond
 * the range shows up as a changed word.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "swap_words.h"

namespace {

// The two bytes of a word in the other order, computed from the bytes.
std::uint16_t reversed(std::uint16_t word) {
    auto low = static_cast<std::uint16_t>(word & 0x00FF);
    auto high = static_cast<std::uint16_t>((word >> 8) & 0x00FF);
    // For 0x1234 the low byte 0x34 becomes 0x3400 and the high byte adds 0x12, giving 0x3412.
    return static_cast<std::uint16_t>(low * 256 + high);
}

TEST(SwapWords, ExchangesTheBytesOfEachWord) {
    struct Case {
        std::uint16_t word;
        std::uint16_t swapped;
    };
    const Case cases[] = {
        {0x1234, 0x3412}, {0x00FF, 0xFF00}, {0xFF00, 0x00FF}, {0xFFFF, 0xFFFF},
        {0x0000, 0x0000}, {0x0001, 0x0100}, {0x8000, 0x0080}, {0xABCD, 0xCDAB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        // The preset value differs from every expected result, so a call that stores nothing fails
        // each case.
        std::uint16_t destination = 0x5A5A;
        swap_words(&c.word, 1, &destination);
        EXPECT_EQ(destination, c.swapped);
    }
}

TEST(SwapWords, ConvertsAWholeBlockWordByWord) {
    std::vector<std::uint16_t> source(1440);
    // The odd multiplier makes all 1440 words differ modulo 65536, so a word taken from the wrong
    // index is noticed; word 0 is 0x0011 and word 1 is 0x9E48.
    for (std::size_t k = 0; k < source.size(); ++k) source[k] = static_cast<std::uint16_t>(k * 40503u + 17u);
    std::vector<std::uint16_t> destination(source.size() + 1, 0x7777);
    swap_words(source.data(), 1440, destination.data());
    for (std::size_t k = 0; k < source.size(); ++k) {
        ASSERT_EQ(destination[k], reversed(source[k])) << "word " << k;
    }
    EXPECT_EQ(destination[1440], 0x7777) << "the word after the count is not touched";
}

TEST(SwapWords, ACountBelowOneLeavesTheDestinationUnchanged) {
    // INT32_MIN is included because it has no positive counterpart and would become a huge count
    // if taken as unsigned.
    for (std::int32_t count : {0, -1, -1440, INT32_MIN}) {
        SCOPED_TRACE(count);
        const std::array<std::uint16_t, 3> source{0x1234, 0x5678, 0x9ABC};
        std::array<std::uint16_t, 3> destination{0x1111, 0x2222, 0x3333};
        swap_words(source.data(), count, destination.data());
        EXPECT_EQ(destination, (std::array<std::uint16_t, 3>{0x1111, 0x2222, 0x3333}));
    }
}

TEST(SwapWords, WorksInPlaceAndTwiceGivesBackTheOriginal) {
    const std::array<std::uint16_t, 5> original{0x1234, 0x00FF, 0xFFFF, 0x0000, 0xA55A};
    std::array<std::uint16_t, 5> words = original;
    // Source and destination are the same array here, so a word must be read before its place is
    // overwritten.
    swap_words(words.data(), 5, words.data());
    EXPECT_EQ(words, (std::array<std::uint16_t, 5>{0x3412, 0xFF00, 0xFFFF, 0x0000, 0x5AA5}));
    swap_words(words.data(), 5, words.data());
    EXPECT_EQ(words, original);
}

// Every count from one word to a few groups of words past the vector width,
// and a block, into another array and in place, starting at an odd word so
// that no start is aligned for the vector unit: each word is converted and
// nothing on either side is touched.
TEST(SwapWords, EveryCountIsConvertedWordByWordAtAnyStart) {
    constexpr std::size_t margin = 3;
    std::vector<std::int32_t> counts(40);
    for (std::size_t k = 0; k < counts.size(); ++k) counts[k] = static_cast<std::int32_t>(k + 1);
    counts.insert(counts.end(), {1439, 1440});
    for (bool in_place : {false, true}) {
        for (std::int32_t count : counts) {
            SCOPED_TRACE(::testing::Message() << "count " << count << (in_place ? ", in place" : ""));
            // The margins lie on both sides: count 1 gives 7 words, of which only index 3 may
            // change.
            const auto size = static_cast<std::size_t>(count) + 2 * margin;
            std::vector<std::uint16_t> source(size);
            for (std::size_t k = 0; k < size; ++k) source[k] = static_cast<std::uint16_t>(k * 40503u + 17u);
            // In place, the destination starts as a copy, so source keeps the unswapped words that
            // the expected values are computed from.
            std::vector<std::uint16_t> destination = in_place ? source : std::vector<std::uint16_t>(size, 0x7777);
            const std::vector<std::uint16_t> before = in_place ? source : destination;
            std::uint16_t* target = destination.data() + margin;
            swap_words(in_place ? target : source.data() + margin, count, target);
            for (std::size_t k = 0; k < size; ++k) {
                bool converted = k >= margin && k < margin + static_cast<std::size_t>(count);
                ASSERT_EQ(destination[k], converted ? reversed(source[k]) : before[k]) << "word " << k;
            }
        }
    }
}

TEST(SwapWords, OnlyTheFirstCountWordsAreConverted) {
    const std::array<std::uint16_t, 4> source{0x0102, 0x0304, 0x0506, 0x0708};
    // The zeros are the untouched state that the last two words must still have afterwards.
    std::array<std::uint16_t, 4> destination{};
    swap_words(source.data(), 2, destination.data());
    EXPECT_EQ(destination, (std::array<std::uint16_t, 4>{0x0201, 0x0403, 0x0000, 0x0000}));
}

}  // namespace
