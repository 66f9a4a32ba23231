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

std::uint16_t read_pixel(std::int32_t record) {
    StoredPixel stored{};
    run_time::ReadItem item{stored.data(), stored.size()};
    run_time::read_record(image_unit, record, {&item, 1}, false);
    return static_cast<std::uint16_t>(stored[0] | stored[1] << 8);
}

void write_pixel(std::int32_t record, std::uint16_t value) {
    StoredPixel stored{static_cast<unsigned char>(value & 0xFF), static_cast<unsigned char>(value >> 8)};
    run_time::WriteItem item{stored.data(), stored.size()};
    run_time::write_record(image_unit, record, {&item, 1});
}

}  // namespace

void accumulate_rows(const run_time::NameField& name) {
    run_time::write_message({"masque en cours..."});
    run_time::open_unit(image_unit, name, pixel_length);
    for (std::int16_t row = 2; row <= rows; ++row) {
        for (std::int16_t column = 2; column <= columns; ++column) {
            std::int32_t record = pixel_record(column, row);
            std::uint16_t current = read_pixel(record);
            // The left neighbour of column 3 on was rewritten one pixel ago.
            std::uint16_t left = read_pixel(record - 1);
            write_pixel(record, static_cast<std::uint16_t>(current + left));
        }
    }
    run_time::write_message({"OK!"});
    run_time::close_unit(image_unit);
}
