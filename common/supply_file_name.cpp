/*
 * Finds a name for a unit in the next unused command-line argument, or asks on the console when
 * none is left or that argument is blank. The shared runtime state keeps the place in the argument
 * list between calls.
 */
#include "supply_file_name.h"

#include <algorithm>

#include "console.h"
#include "diagnostics.h"
#include "file_name.h"
#include "runtime.h"

namespace common {

namespace {

constexpr std::size_t argument_limit = 80;

void write_prompt(std::int16_t unit) {
    write_console_text("File name missing or blank - please enter file name\r\nUNIT " + std::to_string(unit) + "? ");
}

}  // namespace

std::string supply_file_name(std::int16_t unit) {
    Runtime& state = runtime();
    if (state.next_argument_index < state.command_line.count) {
        const std::string& argument = state.command_line.entries[static_cast<std::size_t>(state.next_argument_index)];
        // Moves on before the blank test, so a blank argument is used up too.
        ++state.next_argument_index;
        // The cut comes before the trim: 80 blanks followed by a name count as blank.
        std::string_view name = trim_blanks(std::string_view(argument).substr(0, argument_limit));
        if (!name.empty()) return std::string(name);
    } else {
        write_pending_line_end();
    }
    for (;;) {
        write_prompt(unit);
        Reply reply = read_reply(state.console_input, *state.files);
        if (reply.kind == Reply::Kind::end_of_input) {
            report_runtime_error(StatementKind::OPEN, "", ErrorNumber::end_of_file);
        }
        std::string_view name = trim_blanks(reply.text);
        if (!name.empty()) return std::string(name);
    }
}

}  // namespace common
