// The course of the statements through the transfer buffer, in pieces, and
// their failures.
#include "statements.h"

namespace run_time {

void fail_statement(const RecordFiles& record_files, ErrorNumber number) {
    const StatementContext& context = record_files.statement;
    std::string_view name = context.file != nullptr ? std::string_view(context.file->name) : std::string_view();
    report_runtime_error(record_files.end, context.kind, name, number);
}

namespace {

// The context of a statement made on a held record is set up only when it
// fails, for the diagnostic to name the statement and the file.
[[noreturn]] void fail_held_statement(RecordFiles& record_files, StatementKind kind, ErrorNumber number) {
    StatementContext& context = record_files.statement;
    context.kind = kind;
    context.file = record_files.units.found.file;
    fail_statement(record_files, number);
}

// Runs the engine over the buffered layer itself when the process has it,
// and over the file services' interface otherwise.
template <class Statement>
int over_files(RecordFiles& record_files, Statement statement) {
    if (record_files.buffered != nullptr) return statement(*record_files.buffered);
    return statement(record_files.files);
}

}  // namespace

// ---- whole statements on held records, and the way to the engine

int take_held_items(RecordFiles& record_files, std::uint64_t at, std::span<const ReadItem> items) {
    const HeldRecords& held = record_files.units.found.file->held;
    RecordInMemory record{held.bytes(at), held.size()};
    if (!take_items(record, items)) {
        fail_held_statement(record_files, StatementKind::READ, ErrorNumber::record_too_short_for_items);
    }
    return 0;
}

int put_held_items(RecordFiles& record_files, std::uint64_t at, std::span<const WriteItem> items) {
    HeldRecords& held = record_files.units.found.file->held;
    RecordInMemory record{held.bytes(at), held.size()};
    bool whole = put_items(record, items);
    if (record.left != 0) std::memset(record.bytes, 0, record.left);
    mark_held_written(record_files, held);
    if (!whole) fail_held_statement(record_files, StatementKind::WRITE, ErrorNumber::items_exceed_record);
    return 0;
}

namespace {

// A unit other than the one found last becomes it, and its record file may
// hold the record.
bool found_anew(UnitTable& units, std::int16_t unit) {
    if (units.found.unit == unit) return false;
    UnitSlot* slot = find_slot(units, unit);
    if (slot == nullptr) return false;
    units.found = {unit, slot->file.get()};
    return true;
}

}  // namespace

int read_record_in_engine(RecordFiles& record_files, std::int16_t unit, std::int32_t record_number,
                          std::span<const ReadItem> items, bool accepts_end_of_file) {
    if (found_anew(record_files.units, unit)) {
        std::uint64_t at = held_place_to_read(record_files.units.found, unit, record_number);
        if (at != HeldRecords::no_offset) return take_held_items(record_files, at, items);
    }
    return over_files(record_files, [&](auto& files) {
        return read_record(record_files, files, unit, record_number, items, accepts_end_of_file);
    });
}

int write_record_in_engine(RecordFiles& record_files, std::int16_t unit, std::int32_t record_number,
                           std::span<const WriteItem> items) {
    if (found_anew(record_files.units, unit)) {
        std::uint64_t at = held_place_to_write(record_files.units.found, unit, record_number);
        if (at != HeldRecords::no_offset) return put_held_items(record_files, at, items);
    }
    return over_files(record_files,
                      [&](auto& files) { return write_record(record_files, files, unit, record_number, items); });
}

int read_one_item_past_held(RecordFiles& record_files, std::int16_t unit, std::int32_t record_number, void* data,
                            std::size_t size, bool accepts_end_of_file) {
    const ReadItem item{data, size};
    return read_record(record_files, unit, record_number, {&item, 1}, accepts_end_of_file);
}

int write_one_item_past_held(RecordFiles& record_files, std::int16_t unit, std::int32_t record_number,
                             const void* data, std::size_t size) {
    const WriteItem item{data, size};
    return write_record(record_files, unit, record_number, {&item, 1});
}

int start_read(RecordFiles& record_files, std::int16_t unit, std::int32_t record_number, bool accepts_end_of_file) {
    return over_files(record_files, [&](auto& files) {
        return start_read(record_files, files, unit, record_number, accepts_end_of_file);
    });
}

int start_write(RecordFiles& record_files, std::int16_t unit, std::int32_t record_number) {
    return over_files(record_files,
                      [&](auto& files) { return start_write(record_files, files, unit, record_number); });
}

int end_write(RecordFiles& record_files) {
    return over_files(record_files, [&](auto& files) { return end_write(record_files, files); });
}

namespace {

// Moves the file pointer only when the record does not start where the file
// stands.
void position(RecordFiles& record_files, std::int64_t offset, ErrorNumber refusal) {
    Handle handle = record_files.statement.file->handle;
    if (offset == record_files.files.position(handle)) return;
    if (record_files.files.seek(handle, offset).error != FileError::none) fail_statement(record_files, refusal);
}

}  // namespace

// ---- reading

void start_read_in_pieces(RecordFiles& record_files, std::int64_t offset) {
    StatementContext& context = record_files.statement;
    context.file->piece_cursor = 0;
    context.file->piece_length = 0;
    context.not_yet_requested = context.file->record_length;
    position(record_files, offset, ErrorNumber::read_refused);
}

namespace {

// Asks the system for the next piece of the record, into target; returns the
// count obtained, 0 at an end of file that the statement accepts.
std::size_t read_piece(RecordFiles& record_files, std::byte* target) {
    StatementContext& context = record_files.statement;
    std::size_t request = std::min(transfer_buffer_size, context.not_yet_requested);
    CountResult read = record_files.files.read(context.file->handle, target, request);
    if (read.error != FileError::none) {
        report_kept_refusal(record_files.end);
        // A pipe whose end for reading could not be opened in place of the
        // unit's handle would wait on the program itself.
        fail_statement(record_files, read.error == FileError::too_many_open_files ? ErrorNumber::too_many_open_files
                                                                                   : ErrorNumber::read_refused);
    }
    // A device may deliver fewer bytes than asked for; what it has not
    // delivered is asked for again.
    context.not_yet_requested -= read.count;
    if (read.count > 0) return read.count;
    if (!context.accepts_end_of_file) fail_statement(record_files, ErrorNumber::end_of_file);
    context.outcome = end_of_file_outcome;
    return 0;
}

}  // namespace

// Moves record bytes into destination (or drops them when it is null). A
// piece that the destination takes whole is read straight into it, which
// moves the same bytes with the same requests as through the buffer.
void take_record_bytes(RecordFiles& record_files, std::byte* destination, std::size_t size) {
    StatementContext& context = record_files.statement;
    RecordFile& file = *context.file;
    while (size > 0) {
        if (file.piece_cursor == file.piece_length) {
            if (context.record_left == 0) fail_statement(record_files, ErrorNumber::record_too_short_for_items);
            bool takes_whole_piece =
                destination != nullptr && size >= std::min(transfer_buffer_size, context.not_yet_requested);
            std::byte* target = takes_whole_piece ? destination : file.buffer.data();
            std::size_t count = read_piece(record_files, target);
            if (count == 0) return;
            if (takes_whole_piece) {
                destination += count;
                context.record_left -= count;
                size -= count;
                continue;
            }
            file.piece_cursor = 0;
            file.piece_length = count;
        }
        std::size_t n = std::min({file.piece_length - file.piece_cursor, size, context.record_left});
        if (destination != nullptr) {
            std::memcpy(destination, file.buffer.data() + file.piece_cursor, n);
            destination += n;
        }
        file.piece_cursor += n;
        context.record_left -= n;
        size -= n;
    }
}

// ---- writing

namespace {

void start_piece(StatementContext& context) {
    RecordFile& file = *context.file;
    file.piece_size = std::min(transfer_buffer_size, context.not_yet_covered);
    file.piece_filled = 0;
    context.not_yet_covered -= file.piece_size;
}

// Hands the piece's bytes, taken from data, to the system. The piece counts
// as written from that moment, so that nothing waits in the buffer after a
// failed write.
void write_piece(RecordFiles& record_files, const std::byte* data) {
    StatementContext& context = record_files.statement;
    RecordFile& file = *context.file;
    std::size_t size = file.piece_size;
    file.piece_filled = 0;
    file.piece_size = 0;
    CountResult written = record_files.files.write(file.handle, data, size);
    if (written.error != FileError::none || written.count < size) {
        report_kept_refusal(record_files.end);
        fail_statement(record_files, write_failure_number(written, size));
    }
    context.record_left -= size;
    start_piece(context);
}

}  // namespace

void start_write_in_pieces(RecordFiles& record_files, std::int64_t offset) {
    StatementContext& context = record_files.statement;
    context.not_yet_covered = context.file->record_length;
    start_piece(context);
    position(record_files, offset, ErrorNumber::write_refused);
}

// Copies record bytes into the pieces, writing out each one that is full; a
// null source gives zero bytes. A piece that the source fills whole is
// written straight from it, which hands the system the same bytes.
void put_record_bytes(RecordFiles& record_files, const std::byte* source, std::size_t size) {
    RecordFile& file = *record_files.statement.file;
    while (size > 0) {
        if (file.piece_size == 0) fail_statement(record_files, ErrorNumber::items_exceed_record);
        std::size_t piece = file.piece_size;
        const std::byte* piece_bytes = source;
        if (source != nullptr && file.piece_filled == 0 && size >= piece) {
            source += piece;
            size -= piece;
        } else {
            std::size_t n = std::min(piece - file.piece_filled, size);
            if (source != nullptr) {
                std::memcpy(file.buffer.data() + file.piece_filled, source, n);
                source += n;
            } else {
                std::memset(file.buffer.data() + file.piece_filled, 0, n);
            }
            file.piece_filled += n;
            size -= n;
            if (file.piece_filled < piece) continue;
            piece_bytes = file.buffer.data();
        }
        write_piece(record_files, piece_bytes);
    }
}

// The record in memory is whole: it counts as written, as each piece of it
// would have been, before the statement fails.
void fail_items_past_record_in_memory(RecordFiles& record_files) {
    const StatementContext& context = record_files.statement;
    record_files.files.mark_written(context.file->handle, context.record_offset, context.file->record_length);
    fail_statement(record_files, ErrorNumber::items_exceed_record);
}

}  // namespace run_time
