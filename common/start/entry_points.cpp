// The entry points of library.h: each hands its call the part of the process
// context it works on. The statements run over the buffered layer itself
// when the process has it, and over the file services' interface otherwise.
#include "diagnostics.h"
#include "library.h"
#include "startup.h"
#include "statements.h"

namespace run_time {

void get_argument(std::int16_t n, std::span<char> field, std::int16_t& status) {
    get_argument(process_context().command_line, n, field, status);
}

void write_message(std::span<const std::string_view> items) {
    ProcessContext& context = process_context();
    check_console_outcome(context.end, context.console_output, write_message(context.console, items));
}

void write_message(std::initializer_list<std::string_view> items) {
    write_message(std::span<const std::string_view>(items.begin(), items.size()));
}

void open_unit(std::int16_t unit, std::span<const char> name_field, std::int32_t record_length) {
    open_unit(process_context().record_files, unit, name_field, record_length);
}

namespace {

// Beyond the common case, out of line, so that the entry points save no
// registers for it: over the buffered layer, a unit other than the one
// found last is found and may hold the record; the engine makes the rest.
[[gnu::noinline]] int read_record_in_engine(ProcessContext& context, std::int16_t unit, std::int32_t record_number,
                                            std::span<const ReadItem> items, bool accepts_end_of_file) {
    if (context.buffered == nullptr) {
        return read_record(context.record_files, context.files, unit, record_number, items, accepts_end_of_file);
    }
    if (remember_unit(context.units, *context.buffered, unit)) {
        std::uint64_t at = held_place_to_read(context.units.found, unit, record_number);
        if (at != HeldRecords::no_offset) return take_from_held(context.record_files, context.units.found, at, items);
    }
    return read_record(context.record_files, *context.buffered, unit, record_number, items, accepts_end_of_file);
}

[[gnu::noinline]] int write_record_in_engine(ProcessContext& context, std::int16_t unit, std::int32_t record_number,
                                             std::span<const WriteItem> items) {
    if (context.buffered == nullptr) return write_record(context.record_files, context.files, unit, record_number, items);
    if (remember_unit(context.units, *context.buffered, unit)) {
        std::uint64_t at = held_place_to_write(context.units.found, unit, record_number);
        if (at != HeldRecords::no_offset) return put_into_held(context.record_files, context.units.found, at, items);
    }
    return write_record(context.record_files, *context.buffered, unit, record_number, items);
}

// The rest of a one-item statement, out of line for the same reason, with
// the entry point's own arguments in their places and where the held
// records put the record (no_offset when they do not hold it): the item
// list is built here, so that the entry points keep the item in registers.
[[gnu::noinline]] int read_item_past_held(std::int16_t unit, std::int32_t record_number, void* data, std::size_t size,
                                          bool accepts_end_of_file, std::uint64_t at) {
    ProcessContext& context = process_context();
    const ReadItem item{data, size};
    if (at == HeldRecords::no_offset) {
        return read_record_in_engine(context, unit, record_number, {&item, 1}, accepts_end_of_file);
    }
    return take_from_held(context.record_files, context.units.found, at, {&item, 1});
}

[[gnu::noinline]] int write_item_past_held(std::int16_t unit, std::int32_t record_number, const void* data,
                                           std::size_t size, std::uint64_t at) {
    ProcessContext& context = process_context();
    const WriteItem item{data, size};
    if (at == HeldRecords::no_offset) return write_record_in_engine(context, unit, record_number, {&item, 1});
    return put_into_held(context.record_files, context.units.found, at, {&item, 1});
}

}  // namespace

int read_record(std::int16_t unit, std::int32_t record_number, std::span<const ReadItem> items,
                bool accepts_end_of_file) {
    ProcessContext& context = process_context();
    std::uint64_t at = held_place_to_read(context.units.found, unit, record_number);
    if (at == HeldRecords::no_offset) return read_record_in_engine(context, unit, record_number, items, accepts_end_of_file);
    return take_from_held(context.record_files, context.units.found, at, items);
}

int write_record(std::int16_t unit, std::int32_t record_number, std::span<const WriteItem> items) {
    ProcessContext& context = process_context();
    std::uint64_t at = held_place_to_write(context.units.found, unit, record_number);
    if (at == HeldRecords::no_offset) return write_record_in_engine(context, unit, record_number, items);
    return put_into_held(context.record_files, context.units.found, at, items);
}

int read_record(std::int16_t unit, std::int32_t record_number, void* data, std::size_t size,
                bool accepts_end_of_file) {
    const FoundUnit& found = process_context().units.found;
    std::uint64_t at = held_place_to_read(found, unit, record_number);
    if (at != HeldRecords::no_offset && take_one_held_item(found, at, static_cast<std::byte*>(data), size)) return 0;
    return read_item_past_held(unit, record_number, data, size, accepts_end_of_file, at);
}

int write_record(std::int16_t unit, std::int32_t record_number, const void* data, std::size_t size) {
    const FoundUnit& found = process_context().units.found;
    std::uint64_t at = held_place_to_write(found, unit, record_number);
    if (at != HeldRecords::no_offset && put_one_held_item(found, at, static_cast<const std::byte*>(data), size)) return 0;
    return write_item_past_held(unit, record_number, data, size, at);
}

int start_read(std::int16_t unit, std::int32_t record_number, bool accepts_end_of_file) {
    ProcessContext& context = process_context();
    if (context.buffered != nullptr) {
        return start_read(context.record_files, *context.buffered, unit, record_number, accepts_end_of_file);
    }
    return start_read(context.record_files, context.files, unit, record_number, accepts_end_of_file);
}

int read_item(void* data, std::size_t size) {
    return read_item(process_context().record_files, data, size);
}

int end_read() {
    return end_read(process_context().record_files);
}

int start_write(std::int16_t unit, std::int32_t record_number) {
    ProcessContext& context = process_context();
    if (context.buffered != nullptr) return start_write(context.record_files, *context.buffered, unit, record_number);
    return start_write(context.record_files, context.files, unit, record_number);
}

int write_item(const void* data, std::size_t size) {
    return write_item(process_context().record_files, data, size);
}

int end_write() {
    ProcessContext& context = process_context();
    if (context.buffered != nullptr) return end_write(context.record_files, *context.buffered);
    return end_write(context.record_files, context.files);
}

void close_unit(std::int16_t unit) {
    close_unit(process_context().record_files, unit);
}

}  // namespace run_time
