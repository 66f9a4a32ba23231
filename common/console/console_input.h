// The standard-input side of the console: replies to the file-name prompt.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>

#include "file_services.h"

namespace run_time {

// A reply fills at most the work area of the name it gives
// (name_limit, file_name.h, which holds them equal), counted in bytes; at a
// terminal that gives characters, in characters (below).
inline constexpr std::size_t reply_limit = 81;

// What the 79 characters of a reply typed at a terminal are counted in. A
// POSIX terminal, like the MS-DOS console, gives bytes, and each byte is a
// character. A Windows console gives characters, which come in the UTF-8 of
// the library as 1 to 4 bytes each: 79 of them may take up to 316 bytes, and
// none is cut. Start-up chooses for the system it runs on
// (startup_posix.cpp, startup_windows.cpp).
enum class TerminalCount { bytes, characters };

// At a terminal at most 79 characters of a reply count: the most bytes a
// reply then holds is 316, 79 characters of UTF-8 at their longest, which
// is more than the 81 of any other reply.
inline constexpr std::size_t terminal_reply_characters = 79;
inline constexpr std::size_t longest_character = 4;
inline constexpr std::size_t longest_reply = terminal_reply_characters * longest_character;
static_assert(longest_reply >= reply_limit);

// A terminal that gives characters is asked for 81 of them at a time, with
// room for each as the console layer needs it (windows_system_files.h): 3
// bytes for each UTF-16 unit, and one more for a unit that completes a pair.
inline constexpr std::size_t character_request = 3 * reply_limit + 1;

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
    TerminalCount terminal_count = TerminalCount::bytes;
};

// What one reply brought: a line, nothing (an empty read at a terminal), or
// the end of the input, which is also what a read meets when the file layer
// keeps a refusal of written file bytes (FileServices::take_refusal).
struct Reply {
    enum class Kind { line, nothing, end_of_input };
    Kind kind = Kind::end_of_input;
    std::string text;
};

// Reads one reply line of at most 81 characters (79 at a terminal, counted
// as terminal_count says), without its line end.
Reply read_reply(ConsoleInput& input, FileServices& files);

}  // namespace run_time
