#include "record_file.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "file_name.h"

namespace run_time {

namespace {

// ---- the unit table

UnitSlot* find_slot(UnitTable& units, std::int16_t unit) {
    for (UnitSlot& slot : units.slots) {
        if (slot.file && slot.unit == unit) return &slot;
    }
    return nullptr;
}

UnitSlot* first_empty_slot(UnitTable& units) {
    for (UnitSlot& slot : units.slots) {
        if (!slot.file) return &slot;
    }
    return nullptr;
}

void release(UnitSlot& slot, FileServices& files) {
    files.close(slot.file->handle);
    slot.file.reset();
}

// ---- opening

[[noreturn]] void fail_open(const RecordFiles& record_files, std::string_view name, ErrorNumber number) {
    report_runtime_error(record_files.end, StatementKind::OPEN, name, number);
}

ErrorNumber open_failure_number(FileError cause) {
    switch (cause) {
    case FileError::access_denied:
    case FileError::sharing_violation:
    case FileError::lock_violation:
    case FileError::no_space:  // a directory that can take no new entry
        return ErrorNumber::access_denied;
    case FileError::file_exists:
        return ErrorNumber::file_exists;
    case FileError::not_found:
    case FileError::path_not_found:
        return ErrorNumber::file_not_found;
    case FileError::too_many_open_files:
        return ErrorNumber::too_many_open_files;
    default:
        return ErrorNumber::invalid_access;
    }
}

void check_not_bound_elsewhere(RecordFiles& record_files, std::int16_t unit, const std::string& name) {
    std::optional<std::string> directory;
    bool directory_asked = false;
    for (const UnitSlot& slot : record_files.units.slots) {
        if (!slot.file || slot.unit == unit) continue;
        if (!equal_ignoring_case(final_component(slot.file->name), final_component(name))) continue;
        if (!directory_asked) {
            directory = record_files.files.current_directory();
            directory_asked = true;
        }
        if (same_file(slot.file->name, name, directory)) {
            fail_open(record_files, name, ErrorNumber::bound_to_another_unit);
        }
    }
}

// One open attempt with the given access. A missing file is created; a file
// that appears between the existence test and the attempt is not ours to take.
HandleResult attempt_open(FileServices& files, const std::string& name, bool exists, Access access) {
    HandleResult opened = files.open(name, access);
    if (exists) return opened;
    if (opened.error == FileError::none) {
        files.close(opened.handle);
        return {FileError::file_exists, -1};
    }
    if (opened.error != FileError::not_found) return opened;
    HandleResult created = files.create(name);
    if (created.error != FileError::none || access == Access::read_write) return created;
    files.close(created.handle);
    return files.open(name, access);
}

struct OpenedFile {
    HandleResult result;
    Access access;
};

OpenedFile open_with_fallbacks(FileServices& files, const std::string& name) {
    bool exists = files.exists(name);
    OpenedFile opened{};
    for (Access access : {Access::read_write, Access::read, Access::write}) {
        opened = {attempt_open(files, name, exists, access), access};
        if (opened.result.error == FileError::none) break;
    }
    return opened;
}

// The open from its record length on, for a name that is not empty.
void bind_unit(RecordFiles& record_files, std::int16_t unit, const std::string& name, std::int32_t record_length) {
    if (record_length < 1 || record_length > max_record_length) {
        fail_open(record_files, name, ErrorNumber::record_length_out_of_range);
    }
    if (std::optional<std::string> device = device_stem(name)) {
        fail_open(record_files, *device, ErrorNumber::names_a_device);
    }
    check_not_bound_elsewhere(record_files, unit, name);
    auto file = std::make_unique<RecordFile>();
    file->name = name;
    // A unit opened again while bound gives up its old file first.
    UnitSlot* slot = find_slot(record_files.units, unit);
    if (slot != nullptr) release(*slot, record_files.files);
    OpenedFile opened = open_with_fallbacks(record_files.files, name);
    if (opened.result.error != FileError::none) {
        fail_open(record_files, name, open_failure_number(opened.result.error));
    }
    file->handle = opened.result.handle;
    file->access_granted = opened.access;
    file->record_length = static_cast<std::uint16_t>(record_length);
    if (slot == nullptr) slot = first_empty_slot(record_files.units);
    if (slot == nullptr) {
        record_files.files.close(file->handle);
        fail_open(record_files, name, ErrorNumber::no_free_unit_slot);
    }
    slot->unit = unit;
    slot->file = std::move(file);
}

// ---- the statements

[[noreturn]] void fail_statement(const RecordFiles& record_files, ErrorNumber number) {
    const StatementContext& context = record_files.statement;
    std::string_view name = context.file ? std::string_view(context.file->name) : std::string_view();
    report_runtime_error(record_files.end, context.kind, name, number);
}

RecordFile& bound_file(RecordFiles& record_files, std::int16_t unit) {
    UnitSlot* slot = find_slot(record_files.units, unit);
    if (slot == nullptr) fail_statement(record_files, ErrorNumber::file_not_found);
    return *slot->file;
}

// Moves the file pointer only when the record does not start where the file
// stands.
void position(RecordFiles& record_files, std::int32_t record_number, ErrorNumber refusal) {
    RecordFile& file = *record_files.statement.file;
    if (record_number < 1) fail_statement(record_files, ErrorNumber::record_number_below_one);
    std::int64_t offset = static_cast<std::int64_t>(record_number - 1) * file.record_length;
    if (offset != record_files.files.position(file.handle)) {
        if (record_files.files.seek(file.handle, offset).error != FileError::none) {
            fail_statement(record_files, refusal);
        }
    }
    file.record_number = record_number;
}

void start_statement(RecordFiles& record_files, StatementKind kind, std::int16_t unit, bool accepts_end_of_file) {
    StatementContext& context = record_files.statement;
    context = StatementContext{};
    context.kind = kind;
    context.accepts_end_of_file = accepts_end_of_file;
    context.file = &bound_file(record_files, unit);
    context.file->end_of_file_met = false;
}

// ---- reading

// Asks the system for the next piece of the record, into target; returns the
// count obtained, 0 at an end of file that the statement accepts.
std::size_t read_piece(RecordFiles& record_files, std::byte* target) {
    StatementContext& context = record_files.statement;
    RecordFile& file = *context.file;
    std::size_t request = std::min(transfer_buffer_size, context.not_yet_requested);
    CountResult result = record_files.files.read(file.handle, target, request);
    if (result.error != FileError::none) fail_statement(record_files, ErrorNumber::read_refused);
    // A device may deliver fewer bytes than asked for; what it has not
    // delivered is asked for again.
    context.not_yet_requested -= result.count;
    if (result.count > 0) return result.count;
    file.end_of_file_met = true;
    if (!context.accepts_end_of_file) fail_statement(record_files, ErrorNumber::end_of_file);
    context.outcome = end_of_file_outcome;
    return 0;
}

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

void start_window(StatementContext& context) {
    RecordFile& file = *context.file;
    file.window_size = std::min(transfer_buffer_size, context.not_yet_covered);
    file.window_filled = 0;
    context.not_yet_covered -= file.window_size;
}

// Hands the window's bytes, taken from data, to the system. The window counts
// as written from that moment, so that nothing waits in the buffer after a
// failed write.
void write_window(RecordFiles& record_files, const std::byte* data) {
    StatementContext& context = record_files.statement;
    RecordFile& file = *context.file;
    std::size_t size = file.window_size;
    file.window_filled = 0;
    file.window_size = 0;
    CountResult result = record_files.files.write(file.handle, data, size);
    if (result.error != FileError::none || result.count < size) {
        fail_statement(record_files, write_failure_number(result, size));
    }
    context.record_left -= size;
    start_window(context);
}

// Copies record bytes into the windows, writing out each one that is full;
// a null source gives zero bytes. A window that the source fills whole is
// written straight from it, which hands the system the same bytes.
void put_record_bytes(RecordFiles& record_files, const std::byte* source, std::size_t size) {
    RecordFile& file = *record_files.statement.file;
    while (size > 0) {
        if (file.window_size == 0) fail_statement(record_files, ErrorNumber::items_exceed_record);
        std::size_t window = file.window_size;
        const std::byte* window_bytes = source;
        if (source != nullptr && file.window_filled == 0 && size >= window) {
            source += window;
            size -= window;
        } else {
            std::size_t n = std::min(window - file.window_filled, size);
            if (source != nullptr) {
                std::memcpy(file.buffer.data() + file.window_filled, source, n);
                source += n;
            } else {
                std::memset(file.buffer.data() + file.window_filled, 0, n);
            }
            file.window_filled += n;
            size -= n;
            if (file.window_filled < window) continue;
            window_bytes = file.buffer.data();
        }
        write_window(record_files, window_bytes);
    }
}

// ---- records the file layer holds in memory

// Where the file layer holds the whole record in memory, a statement with
// one item moves its bytes there itself: the same bytes, the same outcome,
// and the handle stands after the record, as the requests would have left
// it. No failure of the statement is met on this way (a refusal of bytes
// written earlier, when the window moves, is reported as their own write's),
// so no statement context is set up; false sends the statement the usual
// way, which meets every failure of its own.
std::byte* record_in_memory(RecordFiles& record_files, RecordFile& file, std::int32_t record_number,
                            bool for_writing) {
    if (record_number < 1) return nullptr;
    std::int64_t offset = static_cast<std::int64_t>(record_number - 1) * file.record_length;
    std::byte* bytes = record_files.files.bytes_in_memory(file.handle, offset, file.record_length, for_writing);
    if (bytes != nullptr) {
        file.end_of_file_met = false;
        file.record_number = next_record_number(record_number);
    }
    return bytes;
}

// Items of a few bytes (a pixel) are copied here, without a call.
void copy_item(void* to, const void* from, std::size_t size) {
    if (size > 8) {
        std::memcpy(to, from, size);
        return;
    }
    auto* target = static_cast<std::byte*>(to);
    const auto* source = static_cast<const std::byte*>(from);
    for (std::size_t k = 0; k < size; ++k) target[k] = source[k];
}

bool read_in_memory(RecordFiles& record_files, std::int16_t unit, std::int32_t record_number,
                    std::span<const ReadItem> items) {
    if (items.size() != 1) return false;
    UnitSlot* slot = find_slot(record_files.units, unit);
    if (slot == nullptr) return false;
    RecordFile& file = *slot->file;
    std::size_t size = items[0].size * items[0].count;
    if (size > file.record_length) return false;
    std::byte* record = record_in_memory(record_files, file, record_number, false);
    if (record == nullptr) return false;
    copy_item(items[0].data, record, size);
    return true;
}

bool write_in_memory(RecordFiles& record_files, std::int16_t unit, std::int32_t record_number,
                     std::span<const WriteItem> items) {
    if (items.size() != 1) return false;
    UnitSlot* slot = find_slot(record_files.units, unit);
    if (slot == nullptr) return false;
    RecordFile& file = *slot->file;
    std::size_t size = items[0].size * items[0].count;
    if (size != file.record_length) return false;
    std::byte* record = record_in_memory(record_files, file, record_number, true);
    if (record == nullptr) return false;
    copy_item(record, items[0].data, size);
    return true;
}

}  // namespace

void open_unit(RecordFiles& record_files, std::int16_t unit, std::span<const char> name_field,
               std::int32_t record_length) {
    StatementContext& context = record_files.statement;
    context = StatementContext{};
    context.kind = StatementKind::OPEN;
    // Memory may run out wherever the open needs some: for the record file
    // and its name, and for the names it compares. The open then fails as a
    // whole.
    std::string name;
    try {
        name = name_from_field(name_field);
        if (name.empty()) name = supply_file_name(record_files.names, unit);
        bind_unit(record_files, unit, name, record_length);
    } catch (const std::bad_alloc&) {
        fail_open(record_files, name, ErrorNumber::no_memory);
    }
}

int start_read(RecordFiles& record_files, std::int16_t unit, std::int32_t record_number, bool accepts_end_of_file) {
    start_statement(record_files, StatementKind::READ, unit, accepts_end_of_file);
    StatementContext& context = record_files.statement;
    RecordFile& file = *context.file;
    file.piece_cursor = 0;
    file.piece_length = 0;
    position(record_files, record_number, ErrorNumber::read_refused);
    context.record_left = file.record_length;
    context.not_yet_requested = file.record_length;
    return context.outcome;
}

int read_item(RecordFiles& record_files, void* data, std::size_t size) {
    if (record_files.statement.outcome == 0) take_record_bytes(record_files, static_cast<std::byte*>(data), size);
    return record_files.statement.outcome;
}

int end_read(RecordFiles& record_files) {
    StatementContext& context = record_files.statement;
    if (context.outcome == 0) take_record_bytes(record_files, nullptr, context.record_left);
    if (context.outcome == 0) context.file->record_number = next_record_number(context.file->record_number);
    return context.outcome;
}

int start_write(RecordFiles& record_files, std::int16_t unit, std::int32_t record_number) {
    start_statement(record_files, StatementKind::WRITE, unit, false);
    StatementContext& context = record_files.statement;
    RecordFile& file = *context.file;
    context.record_left = file.record_length;
    context.not_yet_covered = file.record_length;
    start_window(context);
    position(record_files, record_number, ErrorNumber::write_refused);
    return context.outcome;
}

int write_item(RecordFiles& record_files, const void* data, std::size_t size) {
    put_record_bytes(record_files, static_cast<const std::byte*>(data), size);
    return record_files.statement.outcome;
}

int end_write(RecordFiles& record_files) {
    StatementContext& context = record_files.statement;
    put_record_bytes(record_files, nullptr, context.record_left - context.file->window_filled);
    context.file->record_number = next_record_number(context.file->record_number);
    return context.outcome;
}

namespace {

// The statements' usual course, kept out of line so that a record found in
// memory costs no more than its own few steps.
[[gnu::noinline]] int read_record_in_pieces(RecordFiles& record_files, std::int16_t unit, std::int32_t record_number,
                                            std::span<const ReadItem> items, bool accepts_end_of_file) {
    start_read(record_files, unit, record_number, accepts_end_of_file);
    for (const ReadItem& item : items) read_item(record_files, item.data, item.size * item.count);
    return end_read(record_files);
}

[[gnu::noinline]] int write_record_in_pieces(RecordFiles& record_files, std::int16_t unit, std::int32_t record_number,
                                             std::span<const WriteItem> items) {
    start_write(record_files, unit, record_number);
    for (const WriteItem& item : items) write_item(record_files, item.data, item.size * item.count);
    return end_write(record_files);
}

}  // namespace

int read_record(RecordFiles& record_files, std::int16_t unit, std::int32_t record_number,
                std::span<const ReadItem> items, bool accepts_end_of_file) {
    if (read_in_memory(record_files, unit, record_number, items)) return 0;
    return read_record_in_pieces(record_files, unit, record_number, items, accepts_end_of_file);
}

int write_record(RecordFiles& record_files, std::int16_t unit, std::int32_t record_number,
                 std::span<const WriteItem> items) {
    if (write_in_memory(record_files, unit, record_number, items)) return 0;
    return write_record_in_pieces(record_files, unit, record_number, items);
}

void close_unit(RecordFiles& record_files, std::int16_t unit) {
    StatementContext& context = record_files.statement;
    context = StatementContext{};
    context.kind = StatementKind::CLOSE;
    UnitSlot* slot = find_slot(record_files.units, unit);
    if (slot != nullptr) release(*slot, record_files.files);
}

ErrorNumber write_failure_number(const CountResult& result, std::size_t size) {
    if (result.error == FileError::no_space) return ErrorNumber::disk_full;
    if (result.error != FileError::none) return ErrorNumber::write_refused;
    return result.count < size ? ErrorNumber::disk_full : ErrorNumber::write_refused;
}

const RecordFile* file_of_handle(const UnitTable& units, Handle handle) {
    for (const UnitSlot& slot : units.slots) {
        if (slot.file && slot.file->handle == handle) return slot.file.get();
    }
    return nullptr;
}

void unbind_all_units(UnitTable& units, FileServices& files) {
    for (UnitSlot& slot : units.slots) {
        if (slot.file) release(slot, files);
    }
}

}  // namespace run_time
