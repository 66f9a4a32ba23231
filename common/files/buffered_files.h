// The buffered layer: the file services the programs run on, written once
// over any system's thin calls (system_files.h). It owns the handle table
// (the position of each handle, whether it can be positioned, its access and
// its window), the windows of files in memory (file_windows.h), and the rules
// that keep them true to the file: the written bytes go to the system before
// any transfer that does not go through a window, and a window is filled
// again after such a transfer has written its file.
//
// Handles are small numbers: 0, 1 and 2 are the standard streams, the files
// the layer opens take the numbers from 3 on.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "file_services.h"
#include "file_windows.h"
#include "system_files.h"

namespace run_time {

class BufferedFiles final : public FileServices {
public:
    // The programs' layer is made at compile time (startup_posix.cpp,
    // startup_windows.cpp): start-up runs no constructor for it.
    explicit constexpr BufferedFiles(SystemFiles& system, std::size_t window_size = file_window_size) noexcept
        : system_(system), windows_(system, window_size) {}

    bool exists(const std::string& name) override;
    HandleResult open(const std::string& name, Access access) override;
    HandleResult create(const std::string& name) override;
    CountResult read(Handle handle, std::byte* buffer, std::size_t size) override;
    CountResult write(Handle handle, const std::byte* data, std::size_t size) override;
    OffsetResult seek(Handle handle, std::int64_t offset) override;
    std::int64_t position(Handle handle) override;
    std::optional<FileIdentity> identity(Handle handle) override;
    FileError close(Handle handle) override;
    void hand_on_written() override;
    std::optional<WriteRefusal> take_refusal() override { return windows_.take_refusal(); }
    std::optional<std::string> current_directory() override;
    bool is_terminal(Handle handle) override;
    std::optional<std::size_t> bytes_waiting(Handle handle) override;

    // A record that the window holds is found without a further call.
    std::byte* bytes_in_memory(Handle handle, std::int64_t offset, std::size_t size, bool for_writing) override {
        OpenHandle* open = kept(handle);
        if (open == nullptr || open->window == nullptr || (for_writing && open->access != Access::read_write)) {
            return nullptr;
        }
        std::byte* bytes = windows_.bytes_in_memory(*open->window, {handle, open->system}, offset, size, for_writing);
        if (bytes == nullptr) return nullptr;
        open->offset = offset + static_cast<std::int64_t>(size);
        return bytes;
    }

    void mark_written(Handle handle, std::int64_t offset, std::size_t size) override;

    // What the window holds for the handle, an open one, for records of the
    // size; nothing for a handle without a window.
    HeldRecords held_records(Handle handle, std::size_t size) override {
        const OpenHandle* open = kept(handle);
        if (open == nullptr || open->window == nullptr) return {};
        return windows_.held(*open->window, handle, size, open->access == Access::read_write);
    }

    void mark_held_written(HeldRecords& held) override { windows_.mark_held_written(held); }

    // The system's handle beneath an open handle, for a caller that must
    // reach the file itself; -1 when the handle is not open.
    SystemHandle system_handle(Handle handle) {
        OpenHandle* open = described(handle);
        return open != nullptr ? open->system : -1;
    }

    // The most handles open at once, the standard streams included.
    static constexpr std::size_t handle_limit = 64;

private:
    struct OpenHandle {
        bool in_use = false;
        SystemHandle system = -1;
        // A handle that cannot be positioned moves its bytes where the
        // system stands; its offset only counts them.
        bool positioned = false;
        std::int64_t offset = 0;
        Access access = Access::read_write;
        std::optional<FileIdentity> identity;
        Window* window = nullptr;
        // A fifo keeps its end when its unit is closed (kept_pipe_ends_). One
        // opened for reading and writing is the program's own other end
        // until its first read gives up the writing side, or its close the
        // reading side when it holds bytes that it wrote and nobody read;
        // its name opens the end that takes its place.
        bool fifo = false;
        bool own_other_end = false;
        bool written_unread = false;
        // A fifo's name; no other handle keeps one.
        std::optional<std::string> name;
    };
    // The end of a fifo whose unit was closed, kept until the same pipe is
    // opened again or the program ends: the writer on the other side is not
    // refused, nor the reader shown the pipe's end, between two opens.
    struct KeptPipeEnd {
        FileIdentity identity;
        SystemHandle system = -1;
        bool own_other_end = false;
    };

    OpenHandle* kept(Handle handle) {
        if (handle < 0 || static_cast<std::size_t>(handle) >= handle_limit) return nullptr;
        OpenHandle& open = handles_[static_cast<std::size_t>(handle)];
        return open.in_use ? &open : nullptr;
    }
    OpenHandle* described(Handle handle);
    HandleResult keep(const SystemOpened& opened, const std::string& name);
    void take_kept_pipe_end(OpenHandle& open);
    bool keep_pipe_end(const OpenHandle& closing);
    FileError give_up_other_end(OpenHandle& open, Access side);
    CountResult write_past_windows(OpenHandle& open, Handle handle, const std::byte* data, std::size_t size);

    SystemFiles& system_;
    FileWindows windows_;
    std::array<OpenHandle, handle_limit> handles_{};
    std::array<std::optional<KeptPipeEnd>, handle_limit> kept_pipe_ends_{};
};

}  // namespace run_time
