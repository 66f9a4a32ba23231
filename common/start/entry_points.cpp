// The entry points of library.h: each hands its call the part of the process
// context it works on, and nothing more.
#include "diagnostics.h"
#include "library.h"
#include "startup.h"
#include "statements.h"

namespace run_time {

// Needs start_process to have run, because process_context dereferences the optional without a
// check. The extra first argument selects the working overload instead of calling this one again.
// next_argument_index is not passed, so fetching an argument does not move it.
void get_argument(std::int16_t n, std::span<char> field, std::int16_t& status) {
    get_argument(process_context().command_line, n, field, status);
}

void write_message(std::span<const std::string_view> items) {
    ProcessContext& context = process_context();
    // The inner call completes before check_console_outcome judges its outcome; context.end gives
    // that check the means to end the program.
    check_console_outcome(context.end, context.console_output, write_message(context.console, items));
}

// The span only points at the caller's list, whose array lives until the full call expression
// ends, so the items must not be kept beyond it.
void write_message(std::initializer_list<std::string_view> items) {
    write_message(std::span<const std::string_view>(items.begin(), items.size()));
}

void open_unit(std::int16_t unit, std::span<const char> name_field, std::int32_t record_length) {
    open_unit(process_context().record_files, unit, name_field, record_length);
}

int read_record(std::int16_t unit, std::int32_t record_number, std::span<const ReadItem> items,
                bool accepts_end_of_file) {
    return read_record(process_context().record_files, unit, record_number, items, accepts_end_of_file);
}

int write_record(std::int16_t unit, std::int32_t record_number, std::span<const WriteItem> items) {
    return write_record(process_context().record_files, unit, record_number, items);
}

int read_record(std::int16_t unit, std::int32_t record_number, void* data, std::size_t size,
                bool accepts_end_of_file) {
    return read_record(process_context().record_files, unit, record_number, data, size, accepts_end_of_file);
}

int write_record(std::int16_t unit, std::int32_t record_number, const void* data, std::size_t size) {
    return write_record(process_context().record_files, unit, record_number, data, size);
}

// A read in steps: start_read, then read_item for the items, then end_read. The later two name no
// unit and depend on the state reached through record_files, so the order must hold.
int start_read(std::int16_t unit, std::int32_t record_number, bool accepts_end_of_file) {
    return start_read(process_context().record_files, unit, record_number, accepts_end_of_file);
}

int read_item(void* data, std::size_t size) {
    return read_item(process_context().record_files, data, size);
}

int end_read() {
    return end_read(process_context().record_files);
}

// Writing keeps the same order, as only start_write is given the unit and record number.
int start_write(std::int16_t unit, std::int32_t record_number) {
    return start_write(process_context().record_files, unit, record_number);
}

int write_item(const void* data, std::size_t size) {
    return write_item(process_context().record_files, data, size);
}

int end_write() {
    return end_write(process_context().record_files);
}

void close_unit(std::int16_t unit) {
    close_unit(process_context().record_files, unit);
}

}  // namespace run_time
