#include "file_name.h"

#include <algorithm>
#include <array>

#include "name_rules.h"

namespace run_time {

namespace {

char lower(char byte) {
    return byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a') : byte;
}

constexpr std::array<std::string_view, 12> device_names = {
    "CON", "USER", "PRN", "COM1", "LPT1", "LPT2", "LPT3", "LPT4", "NUL", "AUX", "ERR", "LINE",
};

}  // namespace

std::string_view final_component(std::string_view name) {
    auto separator = std::find_if(name.rbegin(), name.rend(), is_name_separator);
    return name.substr(static_cast<std::size_t>(name.rend() - separator));
}

std::string_view trim_blanks(std::string_view text) {
    std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    std::size_t last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

std::string name_from_field(std::span<const char> field) {
    std::size_t limit = std::min(field.size(), name_limit);
    std::string_view text(field.data(), limit);
    text = text.substr(0, text.find('\0'));
    return std::string(trim_blanks(text));
}

bool equal_ignoring_case(std::string_view left, std::string_view right) {
    return std::ranges::equal(left, right, [](char a, char b) { return lower(a) == lower(b); });
}

namespace {

// A stem the run-time takes for a device, in any letter case.
bool is_device_name(std::string_view stem) {
    if (stem.size() < 3 || stem.size() > 4) return false;
    return std::ranges::any_of(device_names, [&](std::string_view device) { return equal_ignoring_case(stem, device); });
}

}  // namespace

std::optional<std::string> device_stem(std::string_view name) {
    if (equal_ignoring_case(name, "USER")) return std::string("CON");
    if (std::optional<std::string_view> part = device_rule_part(name)) {
        std::string_view stem = part->substr(0, part->rfind('.'));
        if (is_device_name(stem)) return std::string(stem);
    }
    // A spelling the rule above takes for a file may still reach the device
    // when the system opens it as one; the rule's own answer comes first so
    // that its name shown stays.
    std::optional<std::string_view> device = system_device_name(name);
    if (device && is_device_name(*device)) return std::string(*device);
    return std::nullopt;
}

bool same_file(std::string_view left, std::string_view right, const std::optional<std::string>& current_directory) {
    if (!equal_ignoring_case(final_component(left), final_component(right))) return false;
    // Absolute names need no current directory.
    if (!current_directory && !(is_absolute_name(left) && is_absolute_name(right))) {
        return equal_ignoring_case(left, right);
    }
    std::string_view directory = current_directory ? std::string_view(*current_directory) : std::string_view();
    return equal_ignoring_case(absolute_name(left, directory), absolute_name(right, directory));
}

}  // namespace run_time
