// Windows of files in memory beneath the file layer: reads are served from a
// window, writes go into it, and its written bytes reach the system in one
// large transfer when the window moves, when the file's writing handle is
// closed, and whenever the layer flushes every window (before the console
// is used, and so before every progress line, prompt and diagnostic).
//
// One window serves every handle of one file, so that a file reached
// through two names (a hard or symbolic link) reads what was written
// through the other. Only handles that may read use windows: a window is
// filled from the file before bytes are written into it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "file_services.h"

namespace run_time {

// The system's positioned transfers, with which a window moves its bytes.
class WindowTransfers {
public:
    // One read request at offset.
    virtual CountResult read_at(Handle handle, std::int64_t offset, std::byte* buffer, std::size_t size) = 0;
    // Hands all of the bytes to the system, or reports how many it stored
    // before it refused the rest or stored no more.
    virtual CountResult write_at(Handle handle, std::int64_t offset, const std::byte* data, std::size_t size) = 0;

protected:
    ~WindowTransfers() = default;
};

// Which file a handle reaches, whatever the name it was opened with.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

inline constexpr std::size_t file_window_size = std::size_t{512} * 1024;

// A stretch of one file in memory. The bytes from valid_begin to valid_end
// hold the file's content as the program sees it; those from dirty_begin to
// dirty_end were written and not yet handed to the system. Offsets within
// the window count from base.
struct Window {
    FileIdentity file;
    int users = 0;
    std::unique_ptr<std::byte[]> bytes;  // made at the first transfer
    bool loaded = false;
    std::int64_t base = 0;
    std::size_t valid_begin = 0;
    std::size_t valid_end = 0;
    // The file ends at valid_end: a read there meets its end.
    bool ends_at_valid_end = false;
    std::size_t dirty_begin = 0;
    std::size_t dirty_end = 0;
    Handle writer = -1;
};

class FileWindows {
public:
    FileWindows(WindowTransfers& system, std::size_t window_size = file_window_size);
    FileWindows(const FileWindows&) = delete;
    FileWindows& operator=(const FileWindows&) = delete;

    // Called with the handle and the outcome of a transfer of written bytes
    // that the system refused or took only in part; once only.
    void on_write_failure(DeferredWriteFailure handler);

    // The window of the file, shared with its other handles; null when no
    // window is free (the handle then goes to the system directly).
    Window* attach(const FileIdentity& file);
    // Before the handle is closed: its written bytes go to the system.
    void detach(Window* window, Handle handle);

    CountResult read(Window& window, Handle handle, std::int64_t offset, std::byte* buffer, std::size_t size);
    CountResult write(Window& window, Handle handle, std::int64_t offset, const std::byte* data, std::size_t size);

    // The window's memory for the bytes from offset on, when it holds all of
    // them (for writing: when they can all be put there, which marks them
    // written); null otherwise. The window moves there first if it must.
    std::byte* bytes_in_memory(Window& window, Handle handle, std::int64_t offset, std::size_t size,
                               bool for_writing) {
        std::byte* bytes = bytes_held(window, handle, offset, size, for_writing);
        return bytes != nullptr ? bytes : bytes_after_move(window, handle, offset, size, for_writing);
    }

    // The same without moving the window or handing anything on: null when
    // it does not hold them, or when bytes written earlier must go first.
    std::byte* bytes_held(Window& window, Handle handle, std::int64_t offset, std::size_t size, bool for_writing) {
        // Offsets before the window wrap to large values and miss. Bytes
        // written may also extend what the window holds, up to its end.
        auto within = static_cast<std::uint64_t>(offset - window.base);
        std::size_t end = for_writing ? window_size_ : window.valid_end;
        if (!window.loaded || within < window.valid_begin || within > window.valid_end || size > end - within) {
            return nullptr;
        }
        if (for_writing) {
            if (!in_write_order(window, within)) return nullptr;
            mark_written(window, handle, within, size);
        }
        return window.bytes.get() + within;
    }

    // Hands the written bytes of every window to the system.
    void flush_all();

    // After another writer may have changed the files: every window is
    // filled again from its file before it is used. Written bytes must have
    // been handed on first.
    void forget_contents();

private:
    static constexpr std::size_t window_slots = 32;

    bool holds(const Window& window, std::int64_t offset) const;
    bool move(Window& window, Handle handle, std::int64_t offset);
    void flush(Window& window);
    std::byte* bytes_after_move(Window& window, Handle handle, std::int64_t offset, std::size_t size,
                                bool for_writing);

    // Written bytes wait in one window at a time, each write after the ones
    // before it in the file, so that they reach the system in the order in
    // which they were written: a refusal then leaves the file as it would be
    // had each write gone to the system at once.
    bool in_write_order(const Window& window, std::size_t within) const {
        return written_ == nullptr || (written_ == &window && within >= window.dirty_end);
    }
    void hand_on_earlier_writes(Window& window, std::size_t within) {
        if (!in_write_order(window, within)) flush(*written_);
    }

    // The written bytes join those not yet handed on; the bytes between them
    // hold the file's content, so the window hands them on in one transfer.
    void mark_written(Window& window, Handle handle, std::size_t within, std::size_t size) {
        written_ = &window;
        if (within + size > window.valid_end) window.valid_end = within + size;
        if (window.dirty_begin == window.dirty_end) {
            window.dirty_begin = within;
            window.dirty_end = within + size;
        } else {
            if (within < window.dirty_begin) window.dirty_begin = within;
            if (within + size > window.dirty_end) window.dirty_end = within + size;
        }
        window.writer = handle;
    }

    WindowTransfers& system_;
    std::size_t window_size_;
    DeferredWriteFailure failure_handler_ = nullptr;
    bool failure_reported_ = false;
    std::array<Window, window_slots> windows_;
    Window* written_ = nullptr;  // the window whose written bytes wait
};

}  // namespace run_time
