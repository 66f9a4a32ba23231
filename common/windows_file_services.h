// The file services on Windows, on the system's wide-character calls.
#pragma once

#include <array>
#include <cstdint>

#include "file_services.h"
#include "file_windows.h"

namespace run_time {

// The library's cause for a Windows error code; the only place where the
// system's error codes are interpreted.
FileError windows_error(std::uint32_t error_code);

// Handles are small numbers: 0, 1 and 2 are the standard handles, the files
// the layer opens take the numbers from 3 on. The layer keeps the file
// position of each file it opened and transfers at that position, so moving
// costs no system call; a handle that is not a disk file (a device, a pipe)
// moves its bytes where it stands and takes a move without moving. A disk
// file that may be read moves its bytes through a window of the file in
// memory (file_windows.h), which is handed to the system before every
// transfer on a standard handle, as on POSIX.
//
// A console takes and gives UTF-16: the layer turns the UTF-8 bytes of the
// library into its characters and back (windows_text.h).
class WindowsFileServices final : public FileServices, private WindowTransfers {
public:
    WindowsFileServices();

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

    // The most files the layer holds open at once.
    static constexpr std::size_t open_file_limit = 64;

private:
    struct OpenFile {
        void* system = nullptr;  // the HANDLE; null when the slot is free
        bool disk = false;
        std::int64_t offset = 0;
        Window* window = nullptr;
        bool may_write = true;
    };

    CountResult read_at(Handle handle, std::int64_t offset, std::byte* buffer, std::size_t size) override;
    CountResult write_at(Handle handle, std::int64_t offset, const std::byte* data, std::size_t size) override;

    OpenFile* open_file(Handle handle);
    void* system_handle(Handle handle);
    HandleResult keep(void* system, Access access);
    CountResult read_from(void* system, const std::int64_t* offset, std::byte* buffer, std::size_t size);
    CountResult write_to(void* system, const std::int64_t* offset, const std::byte* data, std::size_t size);

    std::array<OpenFile, open_file_limit> files_{};
    FileWindows windows_;
};

}  // namespace run_time
