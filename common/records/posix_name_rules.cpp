// The name rules of a POSIX system: only "/" separates directories, and a
// name with a directory part names a file, whatever its stem.
#include <vector>

#include "file_name.h"
#include "name_rules.h"

namespace run_time {

bool is_name_separator(char byte) {
    return byte == '/';
}

bool is_absolute_name(std::string_view name) {
    return name.starts_with('/');
}

std::optional<std::string_view> device_rule_part(std::string_view name) {
    if (name.find('/') != std::string_view::npos) return std::nullopt;
    return name;
}

// A POSIX system opens a device only through a file that stands for it.
std::optional<std::string_view> system_device_name(std::string_view) {
    return std::nullopt;
}

std::string absolute_name(std::string_view name, std::string_view current_directory) {
    std::string joined = name.starts_with('/') ? std::string(name) : std::string(current_directory) + "/" + std::string(name);
    std::vector<std::string_view> components;
    std::string_view rest = joined;
    while (!rest.empty()) {
        std::size_t separator = rest.find('/');
        std::string_view component = rest.substr(0, separator);
        rest = separator == std::string_view::npos ? std::string_view() : rest.substr(separator + 1);
        if (component.empty() || component == ".") continue;
        if (component == "..") {
            if (!components.empty()) components.pop_back();
            continue;
        }
        components.push_back(component);
    }
    std::string absolute;
    for (std::string_view component : components) {
        absolute += '/';
        absolute += component;
    }
    return absolute.empty() ? "/" : absolute;
}

}  // namespace run_time
