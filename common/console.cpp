/*
 * Messages are gathered into a line buffer held in the console's output state and written through
 * its file services one line at a time. A line's CR LF is held back until the next line goes out,
 * or until the pending line end is asked for separately. Plain console text bypasses both the
 * buffer and the pending line end.
 */
#include "console.h"

#include <algorithm>

#include "diagnostics.h"

namespace run_time {

namespace {

CountResult write_bytes(Console console, std::string_view text) {
    return console.files.write(console.output.handle, reinterpret_cast<const std::byte*>(text.data()), text.size());
}

// The length is the index of the next free byte and starts at 1, so the text is length - 1 bytes
// from index 1.
void start_line(ConsoleOutput& output) {
    output.line_length = 1;
    output.columns_left = console_columns;
}

// Only a full device and a refused access end the program; any other
// trouble with the console, and a line written only in part, leave the run
// going.
void check_text_write(Console console, const CountResult& result, std::size_t size) {
    if (result.count > 0) return;
    // An empty line also gives a count of 0, which is no sign of a full device.
    bool stored_nothing = result.error == FileError::none && size > 0;
    if (result.error == FileError::no_space || stored_nothing) {
        report_runtime_error(console.end, StatementKind::WRITE, console.output.name, ErrorNumber::disk_full);
    }
    if (result.error == FileError::access_denied || result.error == FileError::lock_violation) {
        report_runtime_error(console.end, StatementKind::WRITE, console.output.name, ErrorNumber::write_refused);
    }
}

void write_line_out(Console console) {
    ConsoleOutput& output = console.output;
    if (output.line_end_pending) write_bytes(console, "\r\n");
    std::string_view text(output.line_text.data() + 1, static_cast<std::size_t>(output.line_length - 1));
    CountResult result = write_bytes(console, text);
    output.line_end_pending = true;
    check_text_write(console, result, text.size());
}

// No bounds check here: the caller passes at most columns_left bytes.
void append(ConsoleOutput& output, std::string_view text) {
    std::copy(text.begin(), text.end(), output.line_text.begin() + output.line_length);
    output.line_length = static_cast<std::int16_t>(output.line_length + text.size());
    output.columns_left = static_cast<std::int16_t>(output.columns_left - text.size());
}

}  // namespace

void write_message(Console console, std::span<const std::string_view> items) {
    ConsoleOutput& output = console.output;
    start_line(output);
    for (std::string_view text : items) {
        while (!text.empty()) {
            auto columns = static_cast<std::size_t>(output.columns_left);
            // Strictly less: a text that exactly fills the line sends it out at once, and the
            // closing write then adds an empty line. With 10 columns left, 25 bytes split into 10
            // and 15.
            if (text.size() < columns) {
                append(output, text);
                break;
            }
            append(output, text.substr(0, columns));
            text.remove_prefix(columns);
            write_line_out(console);
            start_line(output);
        }
    }
    write_line_out(console);
}

void write_pending_line_end(Console console) {
    if (console.output.line_end_pending) write_bytes(console, "\r\n");
}

// The result is dropped, so a failed write goes unreported.
void write_console_text(Console console, std::string_view text) {
    write_bytes(console, text);
}

}  // namespace run_time
