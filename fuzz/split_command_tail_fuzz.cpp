// split_command_tail on any bytes: no argument holds a terminator; a tail
// without double quotes splits at blanks and tabs alone; and arguments
// written back as a quoted tail split into the same arguments again.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "command_line.h"
#include "fuzz_check.h"

namespace {

bool separator(char byte) {
    return byte == ' ' || byte == '\t';
}

// The tail up to its terminator (CR or NUL).
std::string_view effective(std::string_view tail) {
    std::size_t end = tail.find_first_of(std::string_view("\r\0", 2));
    return end == std::string_view::npos ? tail : tail.substr(0, end);
}

std::vector<std::string> split_at_blanks(std::string_view tail) {
    std::vector<std::string> arguments;
    std::string current;
    bool in_argument = false;
    for (char byte : tail) {
        if (separator(byte)) {
            if (in_argument) arguments.push_back(current);
            current.clear();
            in_argument = false;
        } else {
            current += byte;
            in_argument = true;
        }
    }
    if (in_argument) arguments.push_back(current);
    return arguments;
}

// Each argument in double quotes; backslashes doubled where they come
// before a double quote, and a double quote of the argument escaped.
std::string quoted_tail(const std::vector<std::string>& arguments) {
    std::string tail;
    for (const std::string& argument : arguments) {
        if (!tail.empty()) tail += ' ';
        tail += '"';
        std::size_t backslashes = 0;
        for (char byte : argument) {
            if (byte == '\\') {
                ++backslashes;
                continue;
            }
            if (byte == '"') {
                tail.append(2 * backslashes + 1, '\\');
            } else {
                tail.append(backslashes, '\\');
            }
            tail += byte;
            backslashes = 0;
        }
        tail.append(2 * backslashes, '\\');
        tail += '"';
    }
    return tail;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view tail(reinterpret_cast<const char*>(data), size);
    run_time::CommandLine line = run_time::split_command_tail("prog", tail);
    // The count is a 16-bit number; the entries beyond it are never asked for.
    FUZZ_CHECK(line.count >= 1 && static_cast<std::size_t>(line.count) == std::min<std::size_t>(line.entries.size(), 32767),
               "count %d for %zu entries", line.count, line.entries.size());
    FUZZ_CHECK(line.entries[0] == "prog", "entry 0 is %s", line.entries[0].c_str());
    std::vector<std::string> arguments(line.entries.begin() + 1, line.entries.end());
    for (const std::string& argument : arguments) {
        FUZZ_CHECK(argument.find_first_of(std::string_view("\r\0", 2)) == std::string::npos,
                   "an argument holds a terminator");
    }

    std::string_view body = effective(tail);
    if (body.find('"') == std::string_view::npos) {
        FUZZ_CHECK(arguments == split_at_blanks(body), "a tail without quotes split into %zu arguments",
                   arguments.size());
    }

    run_time::CommandLine again = run_time::split_command_tail("prog", quoted_tail(arguments));
    FUZZ_CHECK(std::vector<std::string>(again.entries.begin() + 1, again.entries.end()) == arguments,
               "the quoted arguments split into %zu arguments instead of %zu", again.entries.size() - 1,
               arguments.size());
    return 0;
}
