// Direct-access record files: files of fixed-length records bound to unit
// numbers, read and written by record number. This file holds their state:
// each bound file, the table of bindings and the statement in progress.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "file_services.h"
#include "held_records.h"

namespace run_time {

inline constexpr std::size_t transfer_buffer_size = 1024;
inline constexpr std::int32_t max_record_length = 65530;
inline constexpr std::size_t unit_slots = 20;

// The file statement a diagnostic names.
enum class StatementKind { CLOSE, WRITE, OPEN, READ };

// A file bound to a unit. Its position is the file layer's
// (FileServices::position): the statements ask it where the handle stands.
struct RecordFile {
    std::string name;
    Handle handle = -1;
    std::uint16_t record_length = 0;
    std::array<std::byte, transfer_buffer_size> buffer;
    // Reading: the piece the last request obtained, and the next byte of it
    // to move.
    std::size_t piece_length = 0;
    std::size_t piece_cursor = 0;
    // Writing: the piece of the record being filled, and how much of it is.
    std::size_t piece_size = 0;
    std::size_t piece_filled = 0;
    // What the file layer held in memory of the file, for records of its
    // length, when it last gave one of its statements a place, so that the
    // next statement on the unit finds a record there with one comparison.
    // The held records tell themselves whether they are still true.
    HeldRecords held;
};

struct UnitSlot {
    std::int16_t unit = 0;
    std::unique_ptr<RecordFile> file;  // empty slot when null
};

// The unit that the last statement found and its record file, so that the
// next statement on it needs no search of the slots. A change of binding
// forgets it. Before a unit is found, no unit number matches.
struct FoundUnit {
    static constexpr std::int32_t no_unit = INT32_MIN;

    std::int32_t unit = no_unit;
    RecordFile* file = nullptr;
};

struct UnitTable {
    std::array<UnitSlot, unit_slots> slots;
    FoundUnit found;
};

// The read or write statement in progress, from its start call to its end
// call. A record that the file layer holds in memory is moved there
// (record_bytes, the next byte to move); any other goes through the
// transfer buffer in pieces.
struct StatementContext {
    StatementKind kind = StatementKind::OPEN;
    RecordFile* file = nullptr;
    bool accepts_end_of_file = false;
    std::size_t record_left = 0;
    std::byte* record_bytes = nullptr;
    std::int64_t record_offset = 0;
    // Reading in pieces: record bytes not yet asked of the system.
    std::size_t not_yet_requested = 0;
    // Writing in pieces: record bytes for which no piece has been set up yet.
    std::size_t not_yet_covered = 0;
    int outcome = 0;
};

inline UnitSlot* find_slot(UnitTable& units, std::int16_t unit) {
    for (UnitSlot& slot : units.slots) {
        if (slot.file && slot.unit == unit) return &slot;
    }
    return nullptr;
}

// The name of the unit bound to the handle; empty when none is.
std::string_view name_of_handle(const UnitTable& units, Handle handle);

}  // namespace run_time
