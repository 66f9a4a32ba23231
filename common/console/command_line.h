// The program's argument list and the fetching of single arguments into
// fixed-length text fields.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace run_time {

// Entry 0 is the program path, entries 1 on are the arguments in order.
struct CommandLine {
    std::int16_t count = 1;
    std::vector<std::string> entries{std::string()};
};

// The argument vector handed over by the system, already split.
CommandLine command_line_from_vector(int argc, const char* const* argv);

// Splits a raw command tail, ended by CR, NUL or the end of the view, into
// the arguments that follow the program path.
CommandLine split_command_tail(std::string program_path, std::string_view tail);

// Fills the field with the first field.size() bytes of entry n, blank-padded,
// and sets status to the entry's whole length. For an entry that does not
// exist, status is -1 and the field is left as it was.
void get_argument(const CommandLine& line, std::int16_t n, std::span<char> field, std::int16_t& status);

}  // namespace run_time
