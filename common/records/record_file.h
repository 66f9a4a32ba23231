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
#include "file_windows.h"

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
};

struct UnitSlot {
    std::int16_t unit = 0;
    std::unique_ptr<RecordFile> file;  // empty slot when null
};

// The unit that the last statement over the buffered layer found, with its
// record file and the records its handle holds, so that the next statement
// on it finds them with one comparison. Only a change of binding changes
// them, and lets go of it. The held records are of the unit's record
// length (HeldRecords::size), or hold none: only the unit's statements ask
// the layer for places on its handle. Before a unit is found, no record is
// held for any.
struct FoundUnit {
    // Holds no record: its place_to_write misses before it would lengthen
    // a run.
    static inline HeldRecords nothing_held{};

    std::int16_t unit = 0;
    RecordFile* file = nullptr;
    HeldRecords* held = &nothing_held;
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
