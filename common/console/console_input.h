// The standard-input side of the console: replies to the file-name prompt.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>

#include "file_services.h"

namespace run_time {

// A reply fills at most the work area of the name it gives
// (name_limit, file_name.h, which holds them equal).
inline constexpr std::size_t reply_limit = 81;

// Input that is not a terminal is read in blocks; what a reply leaves over
// stays here for the next prompt.
struct ConsoleInput {
    Handle handle = standard_input;
    std::array<std::byte, 512> buffer{};
    std::size_t cursor = 0;
    std::size_t length = 0;
    bool ended = false;
    // The last reply ended with a CR: the byte after it is its LF, whatever
    // it is, and is dropped when the next reply is read, so that no reply
    // waits for a byte that has not come yet.
    bool drops_next_byte = false;
};

// What one reply brought: a line, nothing (an empty read at a terminal), or
// the end of the input; or, before anything was read, the refusal of
// written file bytes that went to the system first.
struct Reply {
    enum class Kind { line, nothing, end_of_input, handing_on_refused };
    Kind kind = Kind::end_of_input;
    std::string text;
    WriteRefusal handed_on;
};

// Reads one reply line of at most 81 characters (79 at a terminal), without
// its line end.
Reply read_reply(ConsoleInput& input, FileServices& files);

}  // namespace run_time
