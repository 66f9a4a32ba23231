// Direct-access record files: files of fixed-length records bound to unit
// numbers, read and written by record number.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "diagnostics.h"
#include "file_services.h"

namespace common {

inline constexpr std::size_t transfer_buffer_size = 1024;
inline constexpr std::int32_t max_record_length = 65530;
inline constexpr std::size_t unit_slots = 20;

struct RecordFile {
    std::string name;
    Handle handle = -1;
    std::uint16_t record_length = 0;
    Access access_granted = Access::read_write;
    std::array<std::byte, transfer_buffer_size> buffer;
    // Reading: the bytes obtained by the last fill, and the next one to move.
    // Writing: the size of the window being filled, and how much of it is.
    std::size_t buffer_cursor = 0;
    std::size_t buffer_length = 0;
    std::int64_t file_position = 0;
    std::int32_t record_number = 1;
    bool end_of_file_met = false;
};

struct UnitSlot {
    std::int16_t unit = 0;
    std::unique_ptr<RecordFile> file;  // empty slot when null
};

struct UnitTable {
    std::array<UnitSlot, unit_slots> slots;
};

// The read or write statement in progress, from its start call to its end call.
struct StatementContext {
    StatementKind kind = StatementKind::OPEN;
    RecordFile* file = nullptr;
    bool accepts_end_of_file = false;
    std::size_t record_left = 0;
    // Reading: record bytes not yet asked of the system. Writing: record
    // bytes for which no window has been set up yet.
    std::size_t not_yet_transferred = 0;
    int outcome = 0;
};

inline constexpr int end_of_file_outcome = -1;

// An item of a read or write statement: count elements of size bytes each,
// one after the other in memory, so that an array in index order is one
// item descriptor however many elements it holds.
struct ReadItem {
    void* data;
    std::size_t size;
    std::size_t count = 1;
};

struct WriteItem {
    const void* data;
    std::size_t size;
    std::size_t count = 1;
};

// The record number after this one. Past the last one it wraps to a
// negative number, as a 32-bit counter does, which the statements refuse.
inline std::int32_t next_record_number(std::int32_t record_number) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(record_number) + 1u);
}

// Binds the unit to the named file: an existing file is opened, read-write,
// else read-only, else write-only, and never shortened; a missing one is
// created empty. An empty name is supplied by supply_file_name.
void open_unit(std::int16_t unit, std::span<const char> name_field, std::int32_t record_length);

// A read statement in the item-by-item shape. Each call returns the
// statement's outcome so far: 0, or -1 once it has met an end of file that
// it accepts.
int start_read(std::int16_t unit, std::int32_t record_number, bool accepts_end_of_file);
int read_item(void* data, std::size_t size);
int end_read();

int start_write(std::int16_t unit, std::int32_t record_number);
int write_item(const void* data, std::size_t size);
int end_write();

// The same statements with the whole item list in one call.
int read_record(std::int16_t unit, std::int32_t record_number, std::span<const ReadItem> items,
                bool accepts_end_of_file);
int write_record(std::int16_t unit, std::int32_t record_number, std::span<const WriteItem> items);

// Ends the binding; the file remains. A unit that is not bound is left alone.
void close_unit(std::int16_t unit);

// Closes every bound unit in slot order, as at the end of the program.
void close_all_bound_units();

}  // namespace common
