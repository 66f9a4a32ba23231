// What differs between systems in the rules for names: which characters end
// a directory or drive part, which part of a name the device rule looks at,
// which names the system itself opens as devices, which names are absolute,
// and how a name is made absolute (absolute_name, file_name.h). One source
// file for each system defines them.
#pragma once

#include <optional>
#include <string_view>

namespace run_time {

bool is_name_separator(char byte);

// The part of the name whose stem may name a device; nothing when the name
// cannot name one.
std::optional<std::string_view> device_rule_part(std::string_view name);

// The device name, as typed, under which the system itself opens one of its
// devices for the name, when it reads the name so; nothing otherwise.
std::optional<std::string_view> system_device_name(std::string_view name);

// Whether the name stands for the same file whatever the current directory.
bool is_absolute_name(std::string_view name);

}  // namespace run_time
