// The standard-output side of the console: progress messages as whole lines.
// A failure is returned to the caller, which ends the run with it.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "file_services.h"

namespace run_time {

inline constexpr std::int16_t console_columns = 79;

struct ConsoleOutput {
    Handle handle = standard_output;
    std::string_view name = "CON";
    // The control byte at index 0 is never written out.
    std::array<char, 1 + console_columns> line_text{' '};
    std::int16_t line_length = 1;
    std::int16_t columns_left = console_columns;
    // Every written line leaves its CR LF to be written just before the next
    // line, before a file-name prompt, or at the end of the program.
    bool line_end_pending = false;
};

// The console's state with the file services it writes through.
struct Console {
    ConsoleOutput& output;
    FileServices& files;
};

// Of a line's own failures, only a full device and a refused access end the
// run; any other, and a line written only in part, leave it going. Written
// file bytes that the file layer hands on before a line, and that the
// system refuses, are the file layer's to keep (FileServices::take_refusal):
// no line is written after them.
enum class LineFailure { none, device_full, access_refused };

// Lays the items out as one message of console lines of at most 79 bytes and
// writes them to standard output; the failure of a line, after which no
// later line is written.
LineFailure write_message(Console console, std::span<const std::string_view> items);

// Writes CR LF when a line is waiting for its line end; the line stays marked
// as waiting. Its own failure is ignored.
void write_pending_line_end(Console console);

// Writes text to standard output outside any message line; its own failure
// is ignored.
void write_console_text(Console console, std::string_view text);

}  // namespace run_time
