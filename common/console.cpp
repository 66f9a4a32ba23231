#include "console.h"

#include <algorithm>

#include "diagnostics.h"
#include "runtime.h"

namespace common {

namespace {

CountResult write_bytes(std::string_view text) {
    Handle handle = runtime().console.handle;
    return runtime().files->write(handle, reinterpret_cast<const std::byte*>(text.data()), text.size());
}

void start_line(ConsoleOutput& console) {
    console.line_length = 1;
    console.columns_left = console_columns;
}

// Only a full device and a refused access end the program; any other
// trouble with the console, and a line written only in part, leave the run
// going.
void check_text_write(const CountResult& result, std::size_t size, const ConsoleOutput& console) {
    if (result.count > 0) return;
    bool stored_nothing = result.error == FileError::none && size > 0;
    if (result.error == FileError::no_space || stored_nothing) {
        report_runtime_error(StatementKind::WRITE, console.name, ErrorNumber::disk_full);
    }
    if (result.error == FileError::access_denied || result.error == FileError::lock_violation) {
        report_runtime_error(StatementKind::WRITE, console.name, ErrorNumber::write_refused);
    }
}

void write_line_out(ConsoleOutput& console) {
    if (console.line_end_pending) write_bytes("\r\n");
    std::string_view text(console.line_text.data() + 1, static_cast<std::size_t>(console.line_length - 1));
    CountResult result = write_bytes(text);
    console.line_end_pending = true;
    check_text_write(result, text.size(), console);
}

void append(ConsoleOutput& console, std::string_view text) {
    std::copy(text.begin(), text.end(), console.line_text.begin() + console.line_length);
    console.line_length = static_cast<std::int16_t>(console.line_length + text.size());
    console.columns_left = static_cast<std::int16_t>(console.columns_left - text.size());
}

}  // namespace

void write_message(std::span<const std::string_view> items) {
    ConsoleOutput& console = runtime().console;
    start_line(console);
    for (std::string_view text : items) {
        while (!text.empty()) {
            auto columns = static_cast<std::size_t>(console.columns_left);
            if (text.size() < columns) {
                append(console, text);
                break;
            }
            append(console, text.substr(0, columns));
            text.remove_prefix(columns);
            write_line_out(console);
            start_line(console);
        }
    }
    write_line_out(console);
}

void write_message(std::initializer_list<std::string_view> items) {
    write_message(std::span<const std::string_view>(items.begin(), items.size()));
}

void write_pending_line_end() {
    if (runtime().console.line_end_pending) write_bytes("\r\n");
}

void write_console_text(std::string_view text) {
    write_bytes(text);
}

}  // namespace common
