// The file services on a POSIX system.
#pragma once

#include "file_services.h"

namespace common {

// The library's cause for a system error code; the only place where errno
// values are interpreted.
FileError posix_error(int error_code);

class PosixFileServices final : public FileServices {
public:
    bool exists(const std::string& name) override;
    HandleResult open(const std::string& name, Access access) override;
    HandleResult create(const std::string& name) override;
    CountResult read(Handle handle, std::byte* buffer, std::size_t size) override;
    CountResult write(Handle handle, const std::byte* data, std::size_t size) override;
    OffsetResult seek(Handle handle, std::int64_t offset) override;
    void close(Handle handle) override;
    std::optional<std::string> current_directory() override;
    bool is_terminal(Handle handle) override;
};

// Prepares the process for the library: a closed standard handle is taken by
// a placeholder that refuses every transfer, so that no file the program
// opens later is given its number; a closed pipe on a console stream, and a
// write past the process's file-size limit, refuse the write instead of
// ending the process.
void prepare_standard_handles();

}  // namespace common
