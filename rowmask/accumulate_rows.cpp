#include "accumulate_rows.h"

#include <array>
#include <cstdint>

#include "library.h"

namespace {

constexpr std::int16_t image_unit = 1;
constexpr std::int32_t pixel_length = 2;
constexpr std::int16_t columns = 384;
constexpr std::int16_t rows = 256;
constexpr std::int32_t header_records = 1440;

// The record of pixel (column, row), both counted from 1, after the header.
std::int32_t pixel_record(std::int16_t column, std::int16_t row) {
    return std::int32_t{columns} * (row - 1) + column + header_records;
}

// A pixel is stored least significant byte first, whatever the processor.
using StoredPixel = std::array<unsigned char, pixel_length>;

std::uint16_t decoded(const StoredPixel& stored) {
    return static_cast<std::uint16_t>(stored[0] | stored[1] << 8);
}

StoredPixel encoded(std::uint16_t value) {
    return {static_cast<unsigned char>(value & 0xFF), static_cast<unsigned char>(value >> 8)};
}

}  // namespace

void accumulate_rows(const run_time::NameField& name) {
    run_time::write_message({"masque en cours..."});
    run_time::open_unit(image_unit, name, pixel_length);
    StoredPixel current{};
    StoredPixel left{};
    StoredPixel sum{};
    for (std::int16_t row = 2; row <= rows; ++row) {
        for (std::int16_t column = 2; column <= columns; ++column) {
            std::int32_t record = pixel_record(column, row);
            run_time::read_record(image_unit, record, current.data(), current.size(), false);
            // The left neighbour of column 3 on was rewritten one pixel ago.
            run_time::read_record(image_unit, record - 1, left.data(), left.size(), false);
            sum = encoded(static_cast<std::uint16_t>(decoded(current) + decoded(left)));
            run_time::write_record(image_unit, record, sum.data(), sum.size());
        }
    }
    run_time::write_message({"OK!"});
    run_time::close_unit(image_unit);
}
