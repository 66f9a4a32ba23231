/*
 * Cuts a message into lines of at most 79 bytes and writes each to standard output, its CR LF held
 * back until the next line. write_message gathers the items in the line buffer of the shared
 * ConsoleOutput; whenever that fills, and once more at the end, write_line_out sends a waiting CR
 * LF and then the text. The outcome of the text write decides whether the message stops early.
 */
#include "console_output.h"

#include <algorithm>

namespace run_time {

namespace {

CountResult write_bytes(Console console, std::string_view text) {
    return console.files.write(console.output.handle, reinterpret_cast<const std::byte*>(text.data()), text.size());
}

void start_line(ConsoleOutput& output) {
    output.line_length = 1;
    output.columns_left = console_columns;
}

// A partly stored line, say 30 bytes of 79, is no failure. Nothing stored and no error means a
// full device, unless the line was empty.
LineFailure text_write_failure(const CountResult& result, std::size_t size) {
    if (result.count > 0) return LineFailure::none;
    bool stored_nothing = result.error == FileError::none && size > 0;
    if (result.error == FileError::no_space || stored_nothing) return LineFailure::device_full;
    // A standard output open only for reading refuses the write as a
    // handle without write access does.
    if (result.error == FileError::access_denied || result.error == FileError::lock_violation ||
        result.error == FileError::bad_handle) {
        return LineFailure::access_refused;
    }
    return LineFailure::none;
}

LineFailure write_line_out(Console console) {
    ConsoleOutput& output = console.output;
    write_pending_line_end(console);
    std::string_view text(output.line_text.data() + 1, static_cast<std::size_t>(output.line_length - 1));
    CountResult written = write_bytes(console, text);
    // A line that the file layer did not write, as it keeps a refusal of
    // file bytes, leaves no line end waiting.
    if (written.error == FileError::handing_on_refused) return LineFailure::none;
    output.line_end_pending = true;
    return text_write_failure(written, text.size());
}

// Needs text no longer than columns_left; line_length and columns_left then still add up to 80,
// the size of line_text.
void append(ConsoleOutput& output, std::string_view text) {
    std::copy(text.begin(), text.end(), output.line_text.begin() + output.line_length);
    output.line_length = static_cast<std::int16_t>(output.line_length + text.size());
    output.columns_left = static_cast<std::int16_t>(output.columns_left - text.size());
}

}  // namespace

LineFailure write_message(Console console, std::span<const std::string_view> items) {
    ConsoleOutput& output = console.output;
    start_line(output);
    for (std::string_view text : items) {
        while (!text.empty()) {
            auto columns = static_cast<std::size_t>(output.columns_left);
            // An exact fit is written at once, so columns_left never stays at 0. On a fresh line,
            // 100 bytes give a line of 79 and leave 21; exactly 79 leave an empty last line.
            if (text.size() < columns) {
                append(output, text);
                break;
            }
            append(output, text.substr(0, columns));
            text.remove_prefix(columns);
            if (LineFailure failure = write_line_out(console); failure != LineFailure::none) return failure;
            start_line(output);
        }
    }
    return write_line_out(console);
}

void write_pending_line_end(Console console) {
    if (console.output.line_end_pending) write_bytes(console, "\r\n");
}

void write_console_text(Console console, std::string_view text) {
    write_bytes(console, text);
}

}  // namespace run_time
