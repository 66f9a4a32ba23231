/*
 * Keeps the one context of the process and passes each library call on to the function of the same
 * name that takes its part of that context. start_process fills the context and must run before
 * any other function here, since they all dereference it unchecked. Later calls share its units,
 * statement and console state, so what one leaves there the next one finds.
 */
#include "startup.h"

#include <optional>

#include "library.h"

namespace run_time {

namespace {

std::optional<ProcessContext> context;

// Bytes that a write statement handed over and that the file layer passed on
// later, refused: the run ends as that write would have ended it.
void report_deferred_write_failure(Handle handle, const CountResult& result, std::size_t size) {
    // The failure arrives with a handle only, so the unit table is searched for the name; a handle
    // that no unit holds is reported with an empty name.
    const RecordFile* file = file_of_handle(context->units, handle);
    std::string_view name = file != nullptr ? std::string_view(file->name) : std::string_view();
    report_runtime_error(context->end, StatementKind::WRITE, name, write_failure_number(result, size));
}

}  // namespace

// Members are built in the order of their declaration, so console must stay declared before
// record_files, whose NameSupply takes it.
ProcessContext::ProcessContext(CommandLine line, FileServices& file_services, ExitFunction exit)
    : files(file_services),
      end{&file_services, exit, close_all_units},
      command_line(std::move(line)),
      console{console_output, file_services, end},
      record_files{units, statement, file_services, end,
                   NameSupply{command_line, next_argument_index, console, console_input}} {}

void start_process(CommandLine command_line, FileServices& files, ExitFunction exit) {
    // Builds the context in place, as it cannot be copied, and destroys an earlier one first. The
    // handler registered next reads the context, so this step comes before it.
    context.emplace(std::move(command_line), files, exit);
    files.on_deferred_write_failure(report_deferred_write_failure);
}

ProcessContext& process_context() {
    return *context;
}

void close_all_units() {
    unbind_all_units(context->units, context->files);
    write_pending_line_end(context->console);
}

// ---- the entry points of library.h

void get_argument(std::int16_t n, std::span<char> field, std::int16_t& status) {
    get_argument(context->command_line, n, field, status);
}

void write_message(std::span<const std::string_view> items) {
    write_message(context->console, items);
}

void write_message(std::initializer_list<std::string_view> items) {
    // The span only points at the list's array, which lasts until the caller's full expression
    // ends.
    write_message(context->console, std::span<const std::string_view>(items.begin(), items.size()));
}

void open_unit(std::int16_t unit, std::span<const char> name_field, std::int32_t record_length) {
    open_unit(context->record_files, unit, name_field, record_length);
}

int read_record(std::int16_t unit, std::int32_t record_number, std::span<const ReadItem> items,
                bool accepts_end_of_file) {
    return read_record(context->record_files, unit, record_number, items, accepts_end_of_file);
}

int write_record(std::int16_t unit, std::int32_t record_number, std::span<const WriteItem> items) {
    return write_record(context->record_files, unit, record_number, items);
}

int start_read(std::int16_t unit, std::int32_t record_number, bool accepts_end_of_file) {
    return start_read(context->record_files, unit, record_number, accepts_end_of_file);
}

// No unit is passed: the statement begun by start_read is found through the context, so the calls
// must come in the order start_read, read_item, end_read.
int read_item(void* data, std::size_t size) {
    return read_item(context->record_files, data, size);
}

int end_read() {
    return end_read(context->record_files);
}

int start_write(std::int16_t unit, std::int32_t record_number) {
    return start_write(context->record_files, unit, record_number);
}

int write_item(const void* data, std::size_t size) {
    return write_item(context->record_files, data, size);
}

int end_write() {
    return end_write(context->record_files);
}

void close_unit(std::int16_t unit) {
    close_unit(context->record_files, unit);
}
}  // namespace run_time
