#include "supply_file_name.h"

#include "diagnostics.h"
#include "file_name.h"

namespace run_time {

static_assert(reply_limit == name_limit, "a reply fills the name work area");

namespace {

void write_prompt(NameSupply supply, std::int16_t unit) {
    write_console_text(supply.console,
                       "File name missing or blank - please enter file name\r\nUNIT " + std::to_string(unit) + "? ");
    report_kept_refusal(supply.end);
}

}  // namespace

std::string supply_file_name(NameSupply supply, std::int16_t unit) {
    if (supply.next_argument_index < supply.command_line.count) {
        const std::string& argument =
            supply.command_line.entries[static_cast<std::size_t>(supply.next_argument_index)];
        ++supply.next_argument_index;
        std::string_view name = trim_blanks(std::string_view(argument).substr(0, argument_limit));
        if (!name.empty()) return std::string(name);
    } else {
        write_pending_line_end(supply.console);
        report_kept_refusal(supply.end);
    }
    for (;;) {
        write_prompt(supply, unit);
        Reply reply = read_reply(supply.input, supply.console.files);
        report_kept_refusal(supply.end);
        if (reply.kind == Reply::Kind::end_of_input) {
            report_runtime_error(supply.end, StatementKind::OPEN, "", ErrorNumber::end_of_file);
        }
        // A reply is taken as a name field is: up to its first zero
        // character, then trimmed, so that the open, the same-file test and
        // the diagnostic all see the name up to that character. It is not
        // cut again: the reader kept it within the work area, counted in
        // bytes, or in the characters of a console that gives characters,
        // whose 79 may take more than 81 bytes of UTF-8 and would otherwise
        // be cut inside one.
        std::string_view text = reply.text;
        std::string name(trim_blanks(text.substr(0, text.find('\0'))));
        if (!name.empty()) return name;
    }
}

}  // namespace run_time
