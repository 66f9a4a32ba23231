// The bindings of units to files: closing one, closing them all at the end,
// and finding the unit of a handle.
#include "diagnostics.h"
#include "record_files.h"

namespace run_time {

// The result is empty when no bound slot has the handle.
std::string_view name_of_handle(const UnitTable& units, Handle handle) {
    for (const UnitSlot& slot : units.slots) {
        if (slot.file && slot.file->handle == handle) return slot.file->name;
    }
    return {};
}

// The slot must hold a file, since its handle is used unchecked. The slot is left empty whether or
// not the close succeeds.
std::optional<RuntimeError> unbind(UnitTable& units, UnitSlot& slot, FileServices& files) {
    // The unit found last points at its file without owning it, so it is forgotten before that
    // file is destroyed on return; a later statement would otherwise look for held records through
    // a dead pointer.
    units.found = {};
    std::unique_ptr<RecordFile> file = std::move(slot.file);
    FileError closed = files.close(file->handle);
    std::optional<WriteRefusal> refusal = files.take_refusal();
    // A refused write outranks the close's own error, and may concern another unit's file.
    if (!refusal) {
        if (closed == FileError::none) return std::nullopt;
        return RuntimeError(StatementKind::CLOSE, file->name, open_failure_number(closed));
    }
    // The slot is empty already: the unit being closed is named by its file.
    std::string_view name = refusal->handle == file->handle ? std::string_view(file->name)
                                                            : name_of_handle(units, refusal->handle);
    return RuntimeError(StatementKind::WRITE, name, write_failure_number(refusal->result, refusal->size));
}

void close_unit(RecordFiles& record_files, std::int16_t unit) {
    StatementContext& context = record_files.statement;
    // The reset also drops the context's pointer to a file that may be about to go.
    context = StatementContext{};
    context.kind = StatementKind::CLOSE;
    UnitSlot* slot = find_slot(record_files.units, unit);
    // Closing a unit that has no slot does nothing.
    if (slot == nullptr) return;
    if (std::optional<RuntimeError> refusal = unbind(record_files.units, *slot, record_files.files)) {
        report_runtime_error(record_files.end, refusal->kind(), refusal->name(), refusal->number());
    }
}

std::optional<RuntimeError> unbind_all_units(UnitTable& units, FileServices& files) {
    std::optional<RuntimeError> first;
    for (UnitSlot& slot : units.slots) {
        if (!slot.file) continue;
        std::optional<RuntimeError> refusal = unbind(units, slot, files);
        // A failure does not stop the loop: if three closes give none, A and B, all three units
        // are unbound and A is returned.
        if (!first) first = refusal;
    }
    return first;
}

}  // namespace run_time
