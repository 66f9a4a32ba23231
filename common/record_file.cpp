#include "record_file.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "file_name.h"
#include "runtime.h"
#include "supply_file_name.h"

namespace common {

namespace {

FileServices& files() {
    return *runtime().files;
}

// ---- the unit table

UnitSlot* find_slot(std::int16_t unit) {
    for (UnitSlot& slot : runtime().units.slots) {
        if (slot.file && slot.unit == unit) return &slot;
    }
    return nullptr;
}

UnitSlot* first_empty_slot() {
    for (UnitSlot& slot : runtime().units.slots) {
        if (!slot.file) return &slot;
    }
    return nullptr;
}

void release(UnitSlot& slot) {
    files().close(slot.file->handle);
    slot.file.reset();
}

// ---- opening

[[noreturn]] void fail_open(std::string_view name, ErrorNumber number) {
    report_runtime_error(StatementKind::OPEN, name, number);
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

void check_not_bound_elsewhere(std::int16_t unit, const std::string& name) {
    std::optional<std::string> directory;
    bool directory_asked = false;
    for (const UnitSlot& slot : runtime().units.slots) {
        if (!slot.file || slot.unit == unit) continue;
        if (!equal_ignoring_case(final_component(slot.file->name), final_component(name))) continue;
        if (!directory_asked) {
            directory = files().current_directory();
            directory_asked = true;
        }
        if (same_file(slot.file->name, name, directory)) fail_open(name, ErrorNumber::bound_to_another_unit);
    }
}

// One open attempt with the given access. A missing file is created; a file
// that appears between the existence test and the attempt is not ours to take.
HandleResult attempt_open(const std::string& name, bool exists, Access access) {
    HandleResult opened = files().open(name, access);
    if (exists) return opened;
    if (opened.error == FileError::none) {
        files().close(opened.handle);
        return {FileError::file_exists, -1};
    }
    if (opened.error != FileError::not_found) return opened;
    HandleResult created = files().create(name);
    if (created.error != FileError::none || access == Access::read_write) return created;
    files().close(created.handle);
    return files().open(name, access);
}

struct OpenedFile {
    HandleResult result;
    Access access;
};

OpenedFile open_with_fallbacks(const std::string& name) {
    bool exists = files().exists(name);
    OpenedFile opened{};
    for (Access access : {Access::read_write, Access::read, Access::write}) {
        opened = {attempt_open(name, exists, access), access};
        if (opened.result.error == FileError::none) break;
    }
    return opened;
}

// The open from its record length on, for a name that is not empty.
void bind_unit(std::int16_t unit, const std::string& name, std::int32_t record_length) {
    if (record_length < 1 || record_length > max_record_length) {
        fail_open(name, ErrorNumber::record_length_out_of_range);
    }
    if (std::optional<std::string> device = device_name(name)) fail_open(*device, ErrorNumber::device_name);
    check_not_bound_elsewhere(unit, name);
    auto file = std::make_unique<RecordFile>();
    file->name = name;
    // A unit opened again while bound gives up its old file first.
    UnitSlot* slot = find_slot(unit);
    if (slot != nullptr) release(*slot);
    OpenedFile opened = open_with_fallbacks(name);
    if (opened.result.error != FileError::none) fail_open(name, open_failure_number(opened.result.error));
    file->handle = opened.result.handle;
    file->access_granted = opened.access;
    file->record_length = static_cast<std::uint16_t>(record_length);
    if (slot == nullptr) slot = first_empty_slot();
    if (slot == nullptr) {
        files().close(file->handle);
        fail_open(name, ErrorNumber::no_free_unit_slot);
    }
    slot->unit = unit;
    slot->file = std::move(file);
}

// ---- the statements

StatementContext& statement() {
    return runtime().statement;
}

[[noreturn]] void fail_statement(ErrorNumber number) {
    const StatementContext& context = statement();
    report_runtime_error(context.kind, context.file ? std::string_view(context.file->name) : std::string_view(), number);
}

RecordFile& bound_file(std::int16_t unit) {
    UnitSlot* slot = find_slot(unit);
    if (slot == nullptr) fail_statement(ErrorNumber::file_not_found);
    return *slot->file;
}

// Moves the file pointer only when the record does not start where the file
// stands. A file that cannot be positioned (a pipe, a terminal) is taken to
// stand wherever it is asked to.
void position(RecordFile& file, std::int32_t record_number, ErrorNumber refusal) {
    if (record_number < 1) fail_statement(ErrorNumber::record_number_below_one);
    std::int64_t offset = static_cast<std::int64_t>(record_number - 1) * file.record_length;
    if (offset != file.file_position) {
        OffsetResult moved = files().seek(file.handle, offset);
        if (moved.error == FileError::not_seekable) {
            moved.offset = offset;
        } else if (moved.error != FileError::none) {
            fail_statement(refusal);
        }
        file.file_position = moved.offset;
    }
    file.record_number = record_number;
}

void start_statement(StatementKind kind, std::int16_t unit, bool accepts_end_of_file) {
    StatementContext& context = statement();
    context = StatementContext{};
    context.kind = kind;
    context.accepts_end_of_file = accepts_end_of_file;
    context.file = &bound_file(unit);
    context.file->end_of_file_met = false;
}

// ---- reading

// Asks the system for the next piece of the record, into target; returns the
// count obtained, 0 at an end of file that the statement accepts.
std::size_t read_piece(StatementContext& context, std::byte* target) {
    RecordFile& file = *context.file;
    std::size_t request = std::min(transfer_buffer_size, context.not_yet_transferred);
    CountResult result = files().read(file.handle, target, request);
    if (result.error != FileError::none) fail_statement(ErrorNumber::read_refused);
    // A device may deliver fewer bytes than asked for; what it has not
    // delivered is asked for again.
    context.not_yet_transferred -= result.count;
    file.file_position += static_cast<std::int64_t>(result.count);
    if (result.count > 0) return result.count;
    file.end_of_file_met = true;
    if (!context.accepts_end_of_file) fail_statement(ErrorNumber::end_of_file);
    context.outcome = end_of_file_outcome;
    return 0;
}

// Moves record bytes into destination (or drops them when it is null). A
// piece that the destination takes whole is read straight into it, which
// moves the same bytes with the same requests as through the buffer.
void take_record_bytes(StatementContext& context, std::byte* destination, std::size_t size) {
    RecordFile& file = *context.file;
    while (size > 0) {
        if (file.buffer_cursor == file.buffer_length) {
            if (context.record_left == 0) fail_statement(ErrorNumber::record_too_short_for_items);
            bool takes_whole_piece =
                destination != nullptr && size >= std::min(transfer_buffer_size, context.not_yet_transferred);
            std::byte* target = takes_whole_piece ? destination : file.buffer.data();
            std::size_t count = read_piece(context, target);
            if (count == 0) return;
            if (takes_whole_piece) {
                destination += count;
                context.record_left -= count;
                size -= count;
                continue;
            }
            file.buffer_cursor = 0;
            file.buffer_length = count;
        }
        std::size_t n = std::min({file.buffer_length - file.buffer_cursor, size, context.record_left});
        if (destination != nullptr) {
            std::memcpy(destination, file.buffer.data() + file.buffer_cursor, n);
            destination += n;
        }
        file.buffer_cursor += n;
        context.record_left -= n;
        size -= n;
    }
}

// ---- writing

void start_window(StatementContext& context) {
    RecordFile& file = *context.file;
    file.buffer_length = std::min(transfer_buffer_size, context.not_yet_transferred);
    file.buffer_cursor = 0;
    context.not_yet_transferred -= file.buffer_length;
}

// Hands the window's bytes, taken from data, to the system. The window counts
// as written from that moment, so that nothing waits in the buffer after a
// failed write.
void write_window(StatementContext& context, const std::byte* data) {
    RecordFile& file = *context.file;
    std::size_t size = file.buffer_length;
    file.buffer_cursor = 0;
    file.buffer_length = 0;
    CountResult result = files().write(file.handle, data, size);
    if (result.error == FileError::no_space) fail_statement(ErrorNumber::disk_full);
    if (result.error != FileError::none) fail_statement(ErrorNumber::write_refused);
    if (result.count < size) fail_statement(ErrorNumber::disk_full);
    file.file_position += static_cast<std::int64_t>(size);
    context.record_left -= size;
    start_window(context);
}

// Copies record bytes into the windows, writing out each one that is full;
// a null source gives zero bytes. A window that the source fills whole is
// written straight from it, which hands the system the same bytes.
void put_record_bytes(StatementContext& context, const std::byte* source, std::size_t size) {
    RecordFile& file = *context.file;
    while (size > 0) {
        if (file.buffer_length == 0) fail_statement(ErrorNumber::items_exceed_record);
        std::size_t window = file.buffer_length;
        const std::byte* window_bytes = source;
        if (source != nullptr && file.buffer_cursor == 0 && size >= window) {
            source += window;
            size -= window;
        } else {
            std::size_t n = std::min(window - file.buffer_cursor, size);
            if (source != nullptr) {
                std::memcpy(file.buffer.data() + file.buffer_cursor, source, n);
                source += n;
            } else {
                std::memset(file.buffer.data() + file.buffer_cursor, 0, n);
            }
            file.buffer_cursor += n;
            size -= n;
            if (file.buffer_cursor < window) continue;
            window_bytes = file.buffer.data();
        }
        write_window(context, window_bytes);
    }
}

}  // namespace

void open_unit(std::int16_t unit, std::span<const char> name_field, std::int32_t record_length) {
    StatementContext& context = statement();
    context = StatementContext{};
    context.kind = StatementKind::OPEN;
    // Memory may run out wherever the open needs some: for the record file
    // and its name, and for the names it compares. The open then fails as a
    // whole.
    std::string name;
    try {
        name = name_from_field(name_field);
        if (name.empty()) name = supply_file_name(unit);
        bind_unit(unit, name, record_length);
    } catch (const std::bad_alloc&) {
        fail_open(name, ErrorNumber::no_memory);
    }
}

int start_read(std::int16_t unit, std::int32_t record_number, bool accepts_end_of_file) {
    start_statement(StatementKind::READ, unit, accepts_end_of_file);
    StatementContext& context = statement();
    RecordFile& file = *context.file;
    file.buffer_cursor = 0;
    file.buffer_length = 0;
    position(file, record_number, ErrorNumber::read_refused);
    context.record_left = file.record_length;
    context.not_yet_transferred = file.record_length;
    return context.outcome;
}

int read_item(void* data, std::size_t size) {
    StatementContext& context = statement();
    if (context.outcome == 0) take_record_bytes(context, static_cast<std::byte*>(data), size);
    return context.outcome;
}

int end_read() {
    StatementContext& context = statement();
    if (context.outcome == 0) take_record_bytes(context, nullptr, context.record_left);
    if (context.outcome == 0) context.file->record_number = next_record_number(context.file->record_number);
    return context.outcome;
}

int start_write(std::int16_t unit, std::int32_t record_number) {
    start_statement(StatementKind::WRITE, unit, false);
    StatementContext& context = statement();
    RecordFile& file = *context.file;
    context.record_left = file.record_length;
    context.not_yet_transferred = file.record_length;
    start_window(context);
    position(file, record_number, ErrorNumber::write_refused);
    return context.outcome;
}

int write_item(const void* data, std::size_t size) {
    put_record_bytes(statement(), static_cast<const std::byte*>(data), size);
    return statement().outcome;
}

int end_write() {
    StatementContext& context = statement();
    put_record_bytes(context, nullptr, context.record_left - context.file->buffer_cursor);
    context.file->record_number = next_record_number(context.file->record_number);
    return context.outcome;
}

int read_record(std::int16_t unit, std::int32_t record_number, std::span<const ReadItem> items,
                bool accepts_end_of_file) {
    start_read(unit, record_number, accepts_end_of_file);
    for (const ReadItem& item : items) read_item(item.data, item.size * item.count);
    return end_read();
}

int write_record(std::int16_t unit, std::int32_t record_number, std::span<const WriteItem> items) {
    start_write(unit, record_number);
    for (const WriteItem& item : items) write_item(item.data, item.size * item.count);
    return end_write();
}

void close_unit(std::int16_t unit) {
    StatementContext& context = statement();
    context = StatementContext{};
    context.kind = StatementKind::CLOSE;
    UnitSlot* slot = find_slot(unit);
    if (slot != nullptr) release(*slot);
}

void close_all_bound_units() {
    for (UnitSlot& slot : runtime().units.slots) {
        if (slot.file) close_unit(slot.unit);
    }
}

}  // namespace common
