// Small helpers that the library tests share: byte patterns and
// whole-record statements on a byte string.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "library.h"

namespace testing_support {

// Bytes that differ from one position to the next and from one 1024-byte
// window to the next.
inline std::string pattern(std::size_t size, unsigned seed = 0) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 256 + seed * 29 + 1) & 0xFF);
    return bytes;
}

// Reads a record into the whole of a string, as one item.
inline int read_whole(std::int16_t unit, std::int32_t record, std::string& into, bool accepts_end_of_file) {
    run_time::ReadItem item{into.data(), into.size()};
    return run_time::read_record(unit, record, std::span(&item, 1), accepts_end_of_file);
}

// Writes the whole of a string to a record, as one item.
inline int write_whole(std::int16_t unit, std::int32_t record, const std::string& from) {
    run_time::WriteItem item{from.data(), from.size()};
    return run_time::write_record(unit, record, std::span(&item, 1));
}

}  // namespace testing_support
