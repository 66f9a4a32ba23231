// The rules for the name a unit is opened with.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace run_time {

// The name a unit is opened with lives in a work area of 81 characters. A
// name field and a reply to the file-name prompt may fill it; a
// command-line argument taken for an empty name is cut at one character
// fewer.
inline constexpr std::size_t name_limit = 81;
inline constexpr std::size_t argument_limit = name_limit - 1;

// The name held in a fixed-length field: at most 81 characters, up to the
// first zero character, without blanks at either end.
std::string name_from_field(std::span<const char> field);

// Removes blanks (code 32 only) at both ends.
std::string_view trim_blanks(std::string_view text);

bool equal_ignoring_case(std::string_view left, std::string_view right);

// For a name that names a device (its stem, the part before the last period,
// is one of the reserved device names), the stem; otherwise nothing. USER
// stands for CON.
std::optional<std::string> device_stem(std::string_view name);

// The part of a name after its last separator ("/"; on Windows also "\\"
// and the ":" of a drive).
std::string_view final_component(std::string_view name);

// Whether two names name the same file: the same final component, and the
// same absolute form, without regard to letter case. A name that cannot be
// made absolute (no current directory) is compared as it stands.
bool same_file(std::string_view left, std::string_view right, const std::optional<std::string>& current_directory);

// The name with the current directory in front when it is relative, and its
// "." and ".." components resolved.
std::string absolute_name(std::string_view name, std::string_view current_directory);

}  // namespace run_time
