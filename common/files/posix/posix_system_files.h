// The system's file calls on POSIX: open, pread and pwrite, read and write,
// with the calls a signal interrupts or a non-blocking handle puts off made
// again, and every errno turned into the layer's causes in one place.
#pragma once

#include "system_files.h"

namespace run_time {

// The layer's cause for a system error code; the only place where errno
// values are interpreted.
FileError posix_error(int error_code);

class PosixSystemFiles final : public SystemFiles {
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
