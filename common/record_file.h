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
#include "library.h"
#include "program_end.h"
#include "supply_file_name.h"

namespace run_time {

inline constexpr std::size_t transfer_buffer_size = 1024;
inline constexpr std::int32_t max_record_length = 65530;
inline constexpr std::size_t unit_slots = 20;

// The file position is the file layer's (FileServices::position): the
// record file asks it where the handle stands.
struct RecordFile {
    std::string name;
    Handle handle = -1;
    std::uint16_t record_length = 0;
    Access access_granted = Access::read_write;
    std::array<std::byte, transfer_buffer_size> buffer;
    // Reading: the piece the last request obtained, and the next byte of it
    // to move.
    std::size_t piece_length = 0;
    std::size_t piece_cursor = 0;
    // Writing: the window of the record being filled, and how much of it is.
    std::size_t window_size = 0;
    std::size_t window_filled = 0;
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
    // Reading: record bytes not yet asked of the system.
    std::size_t not_yet_requested = 0;
    // Writing: record bytes for which no window has been set up yet.
    std::size_t not_yet_covered = 0;
    int outcome = 0;
};

// What the statements work on: the bindings and the statement in progress,
// the file services, the end of the program for a failure, and the
// empty-name rule.
struct RecordFiles {
    UnitTable& units;
    StatementContext& statement;
    FileServices& files;
    const ProgramEnd& end;
    NameSupply names;
};

void open_unit(RecordFiles& record_files, std::int16_t unit, std::span<const char> name_field,
               std::int32_t record_length);

int start_read(RecordFiles& record_files, std::int16_t unit, std::int32_t record_number, bool accepts_end_of_file);
int read_item(RecordFiles& record_files, void* data, std::size_t size);
int end_read(RecordFiles& record_files);

int start_write(RecordFiles& record_files, std::int16_t unit, std::int32_t record_number);
int write_item(RecordFiles& record_files, const void* data, std::size_t size);
int end_write(RecordFiles& record_files);

int read_record(RecordFiles& record_files, std::int16_t unit, std::int32_t record_number,
                std::span<const ReadItem> items, bool accepts_end_of_file);
int write_record(RecordFiles& record_files, std::int16_t unit, std::int32_t record_number,
                 std::span<const WriteItem> items);

void close_unit(RecordFiles& record_files, std::int16_t unit);

// The number with which a write ends when the system refused some of its
// bytes, or stored fewer of them than it was handed.
ErrorNumber write_failure_number(const CountResult& result, std::size_t size);

// The unit bound to the handle, if any.
const RecordFile* file_of_handle(const UnitTable& units, Handle handle);

// Closes every bound unit in slot order and frees its slot, as at the end
// of the program; no statement is started for it.
void unbind_all_units(UnitTable& units, FileServices& files);

}  // namespace run_time
