// The name rules on Windows: "\" and "/" both separate directories, a name
// may begin with a drive ("C:") or a share ("\\server\share"), and the
// system takes a device name in any directory, so the device rule looks at
// the final component; the system also takes more spellings of a device
// than that rule does (system_device_name).
#include <vector>

#include "file_name.h"
#include "name_rules.h"

namespace run_time {

namespace {

bool is_directory_separator(char byte) {
    return byte == '\\' || byte == '/';
}

bool is_letter(char byte) {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
}

std::size_t end_of_component(std::string_view name, std::size_t from) {
    while (from < name.size() && !is_directory_separator(name[from])) ++from;
    return from;
}

// The length of the drive ("C:") or share ("\\server\share") a name begins
// with; 0 when it has none.
std::size_t drive_length(std::string_view name) {
    if (name.size() >= 2 && is_letter(name[0]) && name[1] == ':') return 2;
    if (name.size() >= 2 && is_directory_separator(name[0]) && is_directory_separator(name[1])) {
        std::size_t server_end = end_of_component(name, 2);
        return server_end < name.size() ? end_of_component(name, server_end + 1) : server_end;
    }
    return 0;
}

// The path below its drive that a name stands for: a name without a drive
// hangs from the current directory, or from the root of its drive when it
// begins with a separator; "C:x" hangs from the current directory when that
// lies on drive C, else from the root of C.
std::string path_below_drive(std::string_view drive, std::string_view rest, std::string_view current_directory) {
    std::string_view current_drive = current_directory.substr(0, drive_length(current_directory));
    std::string_view current_rest = current_directory.substr(current_drive.size());
    if (!rest.empty() && is_directory_separator(rest.front())) return std::string(rest);
    if (drive.empty() || (drive.size() == 2 && equal_ignoring_case(drive, current_drive))) {
        return std::string(current_rest) + "\\" + std::string(rest);
    }
    return std::string(rest);
}

}  // namespace

bool is_name_separator(char byte) {
    return is_directory_separator(byte) || byte == ':';
}

// A drive and a path from its root (C:\x), or a share.
bool is_absolute_name(std::string_view name) {
    std::size_t drive = drive_length(name);
    if (drive == 0) return false;
    return drive > 2 || (name.size() > drive && is_directory_separator(name[drive]));
}

std::optional<std::string_view> device_rule_part(std::string_view name) {
    return final_component(name);
}

// The system reads a device name in the last component of a name (after the
// last separator, or after the drive of a name like "C:nul"): it ends at the
// first period or colon, and blanks before that end are dropped, so "nul:",
// "nul .x" and "NUL.a.b" all open NUL, while " nul" and "nul x" are files. A
// name that begins with a share ("\\server\share\nul") it never reads so.
std::optional<std::string_view> system_device_name(std::string_view name) {
    if (name.size() >= 2 && is_directory_separator(name[0]) && is_directory_separator(name[1])) return std::nullopt;
    std::size_t start = 0;
    if (std::size_t separator = name.find_last_of("\\/"); separator != std::string_view::npos) {
        start = separator + 1;
    } else if (name.size() >= 2 && name[1] == ':') {
        start = 2;
    }
    std::string_view device = name.substr(start);
    device = device.substr(0, device.find_first_of(".:"));
    device = device.substr(0, device.find_last_not_of(' ') + 1);
    for (std::string_view known : {"CON", "PRN", "AUX", "NUL"}) {
        if (equal_ignoring_case(device, known)) return device;
    }
    bool numbered = device.size() == 4 && device[3] >= '1' && device[3] <= '9' &&
                    (equal_ignoring_case(device.substr(0, 3), "COM") || equal_ignoring_case(device.substr(0, 3), "LPT"));
    if (numbered) return device;
    return std::nullopt;
}

std::string absolute_name(std::string_view name, std::string_view current_directory) {
    std::string_view drive = name.substr(0, drive_length(name));
    if (drive.empty()) drive = current_directory.substr(0, drive_length(current_directory));
    std::string path = path_below_drive(name.substr(0, drive_length(name)), name.substr(drive_length(name)),
                                        current_directory);
    std::vector<std::string_view> components;
    std::string_view rest = path;
    while (!rest.empty()) {
        std::size_t separator = end_of_component(rest, 0);
        std::string_view component = rest.substr(0, separator);
        rest = separator == rest.size() ? std::string_view() : rest.substr(separator + 1);
        if (component.empty() || component == ".") continue;
        if (component == "..") {
            if (!components.empty()) components.pop_back();
            continue;
        }
        components.push_back(component);
    }
    std::string absolute(drive);
    for (std::string_view component : components) {
        absolute += '\\';
        absolute += component;
    }
    return components.empty() ? absolute + "\\" : absolute;
}

}  // namespace run_time
