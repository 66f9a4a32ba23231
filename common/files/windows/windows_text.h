// The 8-bit text of the library on Windows: names, arguments and console
// text are UTF-8, which holds every name the system can give, so that a name
// comes back from the command line, the prompt, the file system and the
// diagnostic as the same bytes. The system's own calls take UTF-16.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace run_time {

// Nothing for bytes that are not UTF-8: such a name names no file.
std::optional<std::wstring> wide_text(std::string_view text);

// For the console: bytes that are not UTF-8 show as U+FFFD.
std::wstring console_characters(std::string_view text);

// A UTF-16 unit that is not part of a character becomes U+FFFD.
std::string utf8_text(std::wstring_view text);

}  // namespace run_time
