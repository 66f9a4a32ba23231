// The file services on a POSIX system.
#pragma once

#include <array>

#include "file_services.h"

namespace common {

// The library's cause for a system error code; the only place where errno
// values are interpreted.
FileError posix_error(int error_code);

// The file position that the layer keeps for one of its own handles.
struct KeptPosition {
    bool kept = false;
    std::int64_t offset = 0;
};

// The layer keeps the file position of each handle that it opened or created
// itself and transfers with pread and pwrite at that position, so that moving
// the file pointer costs no system call. A handle that cannot be positioned
// (a pipe or a terminal named as the file) is found out by its first transfer
// and from then on goes through plain read, write and lseek, as do the
// console streams, which the layer did not open: a standard output shared
// with other writers must be written where the system stands.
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

private:
    // Handle numbers from here on keep the system's position (the usual
    // limit of open files is 1024, so the layer's own handles lie below).
    static constexpr std::size_t kept_positions = 1024;

    KeptPosition* kept_position(Handle handle);
    HandleResult keep_position(HandleResult opened);

    std::array<KeptPosition, kept_positions> positions_{};
};

// Prepares the process for the library: a closed standard handle is taken by
// a placeholder that refuses every transfer, so that no file the program
// opens later is given its number; a closed pipe on a console stream, and a
// write past the process's file-size limit, refuse the write instead of
// ending the process.
void prepare_standard_handles();

}  // namespace common
