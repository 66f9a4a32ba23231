// The open statement: the name, the checks on it, the same-file test, the
// open attempts and the binding.
#include <new>

#include "diagnostics.h"
#include "file_name.h"
#include "record_files.h"

namespace run_time {

namespace {

[[noreturn]] void fail_open(const RecordFiles& record_files, std::string_view name, ErrorNumber number) {
    report_runtime_error(record_files.end, StatementKind::OPEN, name, number);
}

UnitSlot* first_empty_slot(UnitTable& units) {
    for (UnitSlot& slot : units.slots) {
        if (!slot.file) return &slot;
    }
    return nullptr;
}

// The handle of an open attempt has written nothing of its own; whatever
// its close hands on is reported as any refusal is.
void close_attempt(const RecordFiles& record_files, Handle handle) {
    record_files.files.close(handle);
    report_kept_refusal(record_files.end);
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

// Names that pass the name test may still reach one file: a link, a
// directory the name test could not find, a spelling the system takes for
// another. The system's identity of the opened file decides; the input is
// then never overwritten through its second name.
void check_not_open_elsewhere(RecordFiles& record_files, std::int16_t unit, Handle handle, const std::string& name) {
    std::optional<FileIdentity> opened = record_files.files.identity(handle);
    if (!opened) return;
    for (const UnitSlot& slot : record_files.units.slots) {
        if (!slot.file || slot.unit == unit) continue;
        if (record_files.files.identity(slot.file->handle) == opened) {
            close_attempt(record_files, handle);
            fail_open(record_files, name, ErrorNumber::bound_to_another_unit);
        }
    }
}

// One open attempt with the given access. A missing file is created; a file
// that appears between the existence test and the attempt is not ours to take.
HandleResult attempt_open(const RecordFiles& record_files, const std::string& name, bool exists, Access access) {
    FileServices& files = record_files.files;
    HandleResult opened = files.open(name, access);
    if (exists) return opened;
    if (opened.error == FileError::none) {
        close_attempt(record_files, opened.handle);
        return {FileError::file_exists, -1};
    }
    if (opened.error != FileError::not_found) return opened;
    HandleResult created = files.create(name);
    if (created.error == FileError::handing_on_refused) report_kept_refusal(record_files.end);
    if (created.error != FileError::none || access == Access::read_write) return created;
    close_attempt(record_files, created.handle);
    return files.open(name, access);
}

HandleResult open_with_fallbacks(const RecordFiles& record_files, const std::string& name) {
    bool exists = record_files.files.exists(name);
    HandleResult opened{};
    for (Access access : {Access::read_write, Access::read, Access::write}) {
        opened = attempt_open(record_files, name, exists, access);
        if (opened.error == FileError::none) break;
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
    if (slot != nullptr) {
        if (std::optional<RuntimeError> refusal = unbind(record_files.units, *slot, record_files.files)) {
            report_runtime_error(record_files.end, refusal->kind(), refusal->name(), refusal->number());
        }
    }
    HandleResult opened = open_with_fallbacks(record_files, name);
    if (opened.error != FileError::none) fail_open(record_files, name, open_failure_number(opened.error));
    check_not_open_elsewhere(record_files, unit, opened.handle, name);
    file->handle = opened.handle;
    file->record_length = static_cast<std::uint16_t>(record_length);
    if (slot == nullptr) slot = first_empty_slot(record_files.units);
    if (slot == nullptr) {
        close_attempt(record_files, file->handle);
        fail_open(record_files, name, ErrorNumber::no_free_unit_slot);
    }
    slot->unit = unit;
    slot->file = std::move(file);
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

}  // namespace run_time
