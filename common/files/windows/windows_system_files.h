// The system's file calls on Windows, on its wide-character calls: CreateFile,
// ReadFile and WriteFile at an offset or where the handle stands, with every
// system error code turned into the layer's causes in one place.
//
// A console takes and gives UTF-16: its transfers turn the UTF-8 bytes of
// the library into its characters and back (windows_text.h). A read of a
// console asks for (size - 1) / 3 characters, which always fit in size bytes
// whole, and leaves the rest of a typed line in the console for the next
// read; it needs room for one character (4 bytes).
#pragma once

#include <cstdint>

#include "system_files.h"

namespace run_time {

// The layer's cause for a Windows error code; the only place where the
// system's error codes are interpreted.
FileError windows_error(std::uint32_t error_code);

class WindowsSystemFiles final : public SystemFiles {
public:
    bool exists(const std::string& name) override;
    SystemOpened open(const std::string& name, Access access) override;
    SystemOpened create(const std::string& name) override;
    SystemOpened standard_stream(Handle which) override;
    CountResult read_at(SystemHandle handle, std::int64_t offset, std::byte* buffer, std::size_t size) override;
    CountResult write_at(SystemHandle handle, std::int64_t offset, const std::byte* data, std::size_t size) override;
    CountResult read(SystemHandle handle, std::byte* buffer, std::size_t size) override;
    CountResult write(SystemHandle handle, const std::byte* data, std::size_t size) override;
    SystemOpened reopen_pipe_end(SystemHandle handle, const std::string& name, Access access) override;
    void close(SystemHandle handle) override;
    std::optional<std::string> current_directory() override;
    bool is_terminal(SystemHandle handle) override;
    std::optional<std::size_t> bytes_waiting(SystemHandle handle) override;
};

}  // namespace run_time
