// The read and write statements: one engine with two courses, and before
// them the records held of the unit found last. A record that the file
// layer holds whole in memory is moved there by the statement itself; any
// other goes through the record file's transfer buffer in pieces of at most
// 1024 bytes, one request a piece. Both courses share the item loop, the
// checks and the outcome, and give the same bytes.
//
// The engine is a template over the file layer's type: over the buffered
// layer, a final class, the compiler sees the common case of a statement
// whole; the tests run the same code over a fake. A whole statement on a
// record that the layer holds for the unit found last (RecordFile::held)
// takes neither the engine nor the statement context: it compares the
// record's offset, copies its items and returns.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "diagnostics.h"
#include "held_records.h"
#include "library.h"
#include "record_files.h"

namespace run_time {

// ---- the parts of the statements kept out of line

[[noreturn]] void fail_statement(const RecordFiles& record_files, ErrorNumber number);
void start_read_in_pieces(RecordFiles& record_files, std::int64_t offset);
void take_record_bytes(RecordFiles& record_files, std::byte* destination, std::size_t size);
void start_write_in_pieces(RecordFiles& record_files, std::int64_t offset);
void put_record_bytes(RecordFiles& record_files, const std::byte* source, std::size_t size);
[[noreturn]] void fail_items_past_record_in_memory(RecordFiles& record_files);

// ---- both courses

inline RecordFile& start_statement(RecordFiles& record_files, StatementKind kind, std::int16_t unit,
                                   bool accepts_end_of_file) {
    StatementContext& context = record_files.statement;
    context.kind = kind;
    context.file = nullptr;
    context.accepts_end_of_file = accepts_end_of_file;
    context.record_bytes = nullptr;
    context.outcome = 0;
    UnitSlot* slot = find_slot(record_files.units, unit);
    if (slot == nullptr) fail_statement(record_files, ErrorNumber::file_not_found);
    context.file = slot->file.get();
    context.record_left = context.file->record_length;
    // The unit becomes the one found last; what was held for another is
    // forgotten with it.
    FoundUnit& found = record_files.units.found;
    if (found.unit != unit || found.file != context.file) found = {unit, context.file};
    return *context.file;
}

// The record's offset before the record number is checked: a number below
// one gives an offset before the file.
inline std::int64_t unchecked_offset(std::int32_t record_number, std::size_t record_length) {
    return (std::int64_t{record_number} - 1) * static_cast<std::int64_t>(record_length);
}

inline std::int64_t record_offset(const RecordFiles& record_files, std::int32_t record_number) {
    if (record_number < 1) fail_statement(record_files, ErrorNumber::record_number_below_one);
    return unchecked_offset(record_number, record_files.statement.file->record_length);
}

// Items of a few bytes (a pixel) are copied with a fixed size, so that the
// copy is one load and one store; false, with nothing copied, for an item
// of another size.
inline bool copy_few_bytes(std::byte* to, const std::byte* from, std::size_t size) {
    if (size == 2) {
        std::memcpy(to, from, 2);
    } else if (size == 4) {
        std::memcpy(to, from, 4);
    } else if (size == 8) {
        std::memcpy(to, from, 8);
    } else {
        return false;
    }
    return true;
}

inline void copy_item(std::byte* to, const std::byte* from, std::size_t size) {
    if (!copy_few_bytes(to, from, size)) std::memcpy(to, from, size);
}

// A record in memory: where the next item's bytes lie, and how many of the
// record's bytes are left from there. An item moves as many bytes as are
// left, at most; false when that is fewer than the item has.
struct RecordInMemory {
    std::byte* bytes;
    std::size_t left;
};

inline bool take_item(RecordInMemory& record, std::byte* data, std::size_t size) {
    std::size_t n = std::min(size, record.left);
    copy_item(data, record.bytes, n);
    record.bytes += n;
    record.left -= n;
    return n == size;
}

inline bool put_item(RecordInMemory& record, const std::byte* data, std::size_t size) {
    std::size_t n = std::min(size, record.left);
    copy_item(record.bytes, data, n);
    record.bytes += n;
    record.left -= n;
    return n == size;
}

// Every item of a whole statement in turn, from or into the record in
// memory; false at the first that the record cannot take whole.
inline bool take_items(RecordInMemory& record, std::span<const ReadItem> items) {
    for (const ReadItem& item : items) {
        if (!take_item(record, static_cast<std::byte*>(item.data), item.size * item.count)) return false;
    }
    return true;
}

inline bool put_items(RecordInMemory& record, std::span<const WriteItem> items) {
    for (const WriteItem& item : items) {
        if (!put_item(record, static_cast<const std::byte*>(item.data), item.size * item.count)) return false;
    }
    return true;
}

// The record's place in memory, when the file layer holds it; the course in
// pieces otherwise. Written bytes that the layer hands on to make room may
// be refused: the statement then ends as their own write would have. After
// a place to read, the record file holds what the layer holds for it; after
// a place to write, once the record counts as written (end_write_in_memory).
template <class Files>
inline std::byte* place_record(RecordFiles& record_files, Files& files, std::int64_t offset, bool for_writing) {
    StatementContext& context = record_files.statement;
    RecordFile& file = *context.file;
    std::byte* bytes = files.bytes_in_memory(file.handle, offset, file.record_length, for_writing);
    if (bytes == nullptr) {
        report_kept_refusal(record_files.end);
    } else if (!for_writing) {
        file.held = files.held_records(file.handle, file.record_length);
    }
    context.record_bytes = bytes;
    context.record_offset = offset;
    return bytes;
}

// ---- reading

template <class Files>
inline int start_read(RecordFiles& record_files, Files& files, std::int16_t unit, std::int32_t record_number,
               bool accepts_end_of_file) {
    start_statement(record_files, StatementKind::READ, unit, accepts_end_of_file);
    std::int64_t offset = record_offset(record_files, record_number);
    if (place_record(record_files, files, offset, false) == nullptr) start_read_in_pieces(record_files, offset);
    return record_files.statement.outcome;
}

inline int read_item(RecordFiles& record_files, void* data, std::size_t size) {
    StatementContext& context = record_files.statement;
    if (context.outcome != 0) return context.outcome;
    if (context.record_bytes == nullptr) {
        take_record_bytes(record_files, static_cast<std::byte*>(data), size);
        return context.outcome;
    }
    RecordInMemory record{context.record_bytes, context.record_left};
    bool whole = take_item(record, static_cast<std::byte*>(data), size);
    context.record_bytes = record.bytes;
    context.record_left = record.left;
    if (!whole) fail_statement(record_files, ErrorNumber::record_too_short_for_items);
    return 0;
}

// The rest of the record, when the items took fewer bytes, is dropped; in
// pieces it is read all the same, and may meet the end of the file.
inline int end_read(RecordFiles& record_files) {
    StatementContext& context = record_files.statement;
    if (context.outcome == 0 && context.record_bytes == nullptr) {
        take_record_bytes(record_files, nullptr, context.record_left);
    }
    return context.outcome;
}

// The whole statement keeps its place in a record in memory to itself, and
// hands it to the context only when an item fails.
template <class Files>
inline int read_record(RecordFiles& record_files, Files& files, std::int16_t unit, std::int32_t record_number,
                       std::span<const ReadItem> items, bool accepts_end_of_file) {
    start_read(record_files, files, unit, record_number, accepts_end_of_file);
    StatementContext& context = record_files.statement;
    if (context.record_bytes == nullptr) {
        for (const ReadItem& item : items) read_item(record_files, item.data, item.size * item.count);
        return end_read(record_files);
    }
    RecordInMemory record{context.record_bytes, context.record_left};
    if (!take_items(record, items)) fail_statement(record_files, ErrorNumber::record_too_short_for_items);
    return 0;
}

// ---- writing

template <class Files>
inline int start_write(RecordFiles& record_files, Files& files, std::int16_t unit, std::int32_t record_number) {
    start_statement(record_files, StatementKind::WRITE, unit, false);
    std::int64_t offset = record_offset(record_files, record_number);
    if (place_record(record_files, files, offset, true) == nullptr) start_write_in_pieces(record_files, offset);
    return 0;
}

inline int write_item(RecordFiles& record_files, const void* data, std::size_t size) {
    StatementContext& context = record_files.statement;
    if (context.record_bytes == nullptr) {
        put_record_bytes(record_files, static_cast<const std::byte*>(data), size);
        return context.outcome;
    }
    RecordInMemory record{context.record_bytes, context.record_left};
    bool whole = put_item(record, static_cast<const std::byte*>(data), size);
    context.record_bytes = record.bytes;
    context.record_left = record.left;
    if (!whole) fail_items_past_record_in_memory(record_files);
    return 0;
}

// A record the items did not fill is padded with zero bytes. In memory, the
// record counts as written once it is whole, and the unit found holds what
// the layer holds for it from then on.
template <class Files>
inline void end_write_in_memory(RecordFiles& record_files, Files& files, const RecordInMemory& record) {
    RecordFile& file = *record_files.statement.file;
    if (record.left != 0) std::memset(record.bytes, 0, record.left);
    files.mark_written(file.handle, record_files.statement.record_offset, file.record_length);
    file.held = files.held_records(file.handle, file.record_length);
}

template <class Files>
inline int end_write(RecordFiles& record_files, Files& files) {
    StatementContext& context = record_files.statement;
    if (context.record_bytes == nullptr) {
        put_record_bytes(record_files, nullptr, context.record_left - context.file->piece_filled);
        return context.outcome;
    }
    end_write_in_memory(record_files, files, {context.record_bytes, context.record_left});
    return 0;
}

template <class Files>
inline int write_record(RecordFiles& record_files, Files& files, std::int16_t unit, std::int32_t record_number,
                        std::span<const WriteItem> items) {
    start_write(record_files, files, unit, record_number);
    StatementContext& context = record_files.statement;
    if (context.record_bytes == nullptr) {
        for (const WriteItem& item : items) write_item(record_files, item.data, item.size * item.count);
        return end_write(record_files, files);
    }
    RecordInMemory record{context.record_bytes, context.record_left};
    if (!put_items(record, items)) fail_items_past_record_in_memory(record_files);
    end_write_in_memory(record_files, files, record);
    return 0;
}

// ---- whole statements on the records held for the unit found last

// Where the record lies among the records held for the unit found last, when
// the statement is on that unit; no_offset otherwise.
inline std::uint64_t held_place_to_read(const FoundUnit& found, std::int16_t unit, std::int32_t record_number) {
    if (found.unit != unit) return HeldRecords::no_offset;
    const HeldRecords& held = found.file->held;
    return held.place_to_read(unchecked_offset(record_number, held.size()));
}

inline std::uint64_t held_place_to_write(const FoundUnit& found, std::int16_t unit, std::int32_t record_number) {
    if (found.unit != unit) return HeldRecords::no_offset;
    const HeldRecords& held = found.file->held;
    return held.place_to_write(unchecked_offset(record_number, held.size()));
}

// One item of a few bytes, the common case, copied between the held record
// at `at` and the program's variable in line; false, with nothing copied,
// for any other item. A read's item may take fewer bytes than the record
// has; a write's fills it.
inline bool take_one_held_item(const HeldRecords& held, std::uint64_t at, std::byte* data, std::size_t size) {
    return size <= held.size() && copy_few_bytes(data, held.bytes(at), size);
}

inline bool put_one_held_item(const HeldRecords& held, std::uint64_t at, const std::byte* data, std::size_t size) {
    return size == held.size() && copy_few_bytes(held.bytes(at), data, size);
}

// The held record filled at its place to write counts as written.
inline void mark_held_written(RecordFiles& record_files, HeldRecords& held) {
    if (record_files.buffered != nullptr) {
        record_files.buffered->mark_held_written(held);
    } else {
        record_files.files.mark_held_written(held);
    }
}

// The rest of a whole statement on the held record at `at`, beyond one item
// of a few bytes: several items, one of many bytes, or items that need more
// than the record has or hold more than it takes, which end the statement
// with its diagnostic. A record written is padded with zero bytes, and
// counts as written before such items end it. The statement's outcome, 0.
int take_held_items(RecordFiles& record_files, std::uint64_t at, std::span<const ReadItem> items);
int put_held_items(RecordFiles& record_files, std::uint64_t at, std::span<const WriteItem> items);

// Beyond the held records, the engine makes the statement; out of line, so
// that a statement on a held record saves no registers for it.
[[gnu::noinline]] int read_record_in_engine(RecordFiles& record_files, std::int16_t unit, std::int32_t record_number,
                                            std::span<const ReadItem> items, bool accepts_end_of_file);
[[gnu::noinline]] int write_record_in_engine(RecordFiles& record_files, std::int16_t unit,
                                             std::int32_t record_number, std::span<const WriteItem> items);

// A statement of one item given as its data and size keeps the item in
// registers: only a statement that goes past the held records builds a list
// of one item, out of line, with the statement's own arguments in their
// places, on its way to the same course.
[[gnu::noinline]] int read_one_item_past_held(RecordFiles& record_files, std::int16_t unit,
                                              std::int32_t record_number, void* data, std::size_t size,
                                              bool accepts_end_of_file);
[[gnu::noinline]] int write_one_item_past_held(RecordFiles& record_files, std::int16_t unit,
                                               std::int32_t record_number, const void* data, std::size_t size);

// ---- the statements as a program makes them (library.h)

inline int read_record(RecordFiles& record_files, std::int16_t unit, std::int32_t record_number,
                       std::span<const ReadItem> items, bool accepts_end_of_file) {
    std::uint64_t at = held_place_to_read(record_files.units.found, unit, record_number);
    if (at != HeldRecords::no_offset) return take_held_items(record_files, at, items);
    return read_record_in_engine(record_files, unit, record_number, items, accepts_end_of_file);
}

inline int write_record(RecordFiles& record_files, std::int16_t unit, std::int32_t record_number,
                        std::span<const WriteItem> items) {
    std::uint64_t at = held_place_to_write(record_files.units.found, unit, record_number);
    if (at != HeldRecords::no_offset) return put_held_items(record_files, at, items);
    return write_record_in_engine(record_files, unit, record_number, items);
}

inline int read_record(RecordFiles& record_files, std::int16_t unit, std::int32_t record_number, void* data,
                       std::size_t size, bool accepts_end_of_file) {
    const FoundUnit& found = record_files.units.found;
    std::uint64_t at = held_place_to_read(found, unit, record_number);
    if (at != HeldRecords::no_offset && take_one_held_item(found.file->held, at, static_cast<std::byte*>(data), size)) {
        return 0;
    }
    return read_one_item_past_held(record_files, unit, record_number, data, size, accepts_end_of_file);
}

inline int write_record(RecordFiles& record_files, std::int16_t unit, std::int32_t record_number, const void* data,
                        std::size_t size) {
    FoundUnit& found = record_files.units.found;
    std::uint64_t at = held_place_to_write(found, unit, record_number);
    if (at != HeldRecords::no_offset &&
        put_one_held_item(found.file->held, at, static_cast<const std::byte*>(data), size)) {
        mark_held_written(record_files, found.file->held);
        return 0;
    }
    return write_one_item_past_held(record_files, unit, record_number, data, size);
}

int start_read(RecordFiles& record_files, std::int16_t unit, std::int32_t record_number, bool accepts_end_of_file);
int start_write(RecordFiles& record_files, std::int16_t unit, std::int32_t record_number);
int end_write(RecordFiles& record_files);

}  // namespace run_time
