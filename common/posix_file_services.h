// The file services on a POSIX system.
#pragma once

#include <array>
#include <sys/stat.h>

#include "file_services.h"
#include "file_windows.h"

namespace run_time {

// The library's cause for a system error code; the only place where errno
// values are interpreted.
FileError posix_error(int error_code);

// The layer keeps the file position of each handle that it opened or created
// itself and transfers with pread and pwrite at that position, so that moving
// the file pointer costs no system call. A handle that cannot be positioned
// (a pipe or a terminal named as the file) is found out by its first transfer
// and from then on moves its bytes with plain read and write where the
// system stands, as do the console streams, which the layer did not open: a
// standard output shared with other writers must be written where the
// system stands.
//
// A regular file opened for reading moves its bytes through a window of the
// file in memory (file_windows.h); the windows are handed to the system
// before every transfer on a handle the layer did not open, so the console
// never shows a line before the file bytes written ahead of it.
class PosixFileServices final : public FileServices, private WindowTransfers {
public:
    PosixFileServices();

    bool exists(const std::string& name) override;
    HandleResult open(const std::string& name, Access access) override;
    HandleResult create(const std::string& name) override;
    CountResult read(Handle handle, std::byte* buffer, std::size_t size) override;
    CountResult write(Handle handle, const std::byte* data, std::size_t size) override;
    OffsetResult seek(Handle handle, std::int64_t offset) override;
    std::int64_t position(Handle handle) override;
    void close(Handle handle) override;
    std::optional<std::string> current_directory() override;
    bool is_terminal(Handle handle) override;
    void on_deferred_write_failure(DeferredWriteFailure handler) override;
    std::byte* bytes_in_memory(Handle handle, std::int64_t offset, std::size_t size, bool for_writing) override;

private:
    // The position of a handle the layer opened. For a handle that cannot be
    // positioned it only counts the bytes moved since the last move.
    struct KeptPosition {
        bool kept = false;
        bool positioned = true;
        std::int64_t offset = 0;
        Window* window = nullptr;
        bool may_write = true;
        // Whether the handle's access has been asked of the system since
        // the open; until then the window is not used.
        bool access_known = false;
    };

    CountResult read_at(Handle handle, std::int64_t offset, std::byte* buffer, std::size_t size) override;
    CountResult write_at(Handle handle, std::int64_t offset, const std::byte* data, std::size_t size) override;
    void attach_window(Handle handle, const struct stat& status);
    Window* usable_window(Handle handle, KeptPosition& position);
    CountResult write_to_system(KeptPosition* position, Handle handle, const std::byte* data, std::size_t size);
    std::byte* bytes_after_move(KeptPosition& position, Handle handle, std::int64_t offset, std::size_t size,
                                bool for_writing);

    KeptPosition* kept_position(Handle handle);
    HandleResult keep_position(HandleResult opened);

    // Handle numbers from here on keep the system's position (the usual
    // limit of open files is 1024, so the layer's own handles lie below).
    static constexpr std::size_t kept_positions = 1024;

    std::array<KeptPosition, kept_positions> positions_{};
    FileWindows windows_;
};

}  // namespace run_time
