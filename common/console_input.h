// The standard-input side of the console: replies to the file-name prompt.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>

#include "file_name.h"
#include "file_services.h"

namespace run_time {

// A reply fills at most the work area of the name it gives.
inline constexpr std::size_t reply_limit = name_limit;

// Input that is not a terminal is read in blocks; what a reply leaves over
// stays here for the next prompt.
struct ConsoleInput {
    Handle handle = standard_input;
    std::array<std::byte, 512> buffer{};
    std::size_t cursor = 0;
    std::size_t length = 0;
    bool ended = false;
};

// What one reply brought: a line, nothing (an empty read at a terminal), or
// the end of the input.
struct Reply {
    enum class Kind { line, nothing, end_of_input };
    Kind kind = Kind::end_of_input;
    std::string text;
};

// Reads one reply line of at most 81 characters (79 at a terminal), without
// its line end.
Reply read_reply(ConsoleInput& input, FileServices& files);

}  // namespace run_time
