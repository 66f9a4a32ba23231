// Windows of files in memory: reads are served from a window, writes go into
// it, and its written bytes reach the system in one transfer when the window
// moves, when the handle that wrote them is closed, and whenever the layer
// hands every window on (before every transfer that does not go through a
// window: the console, a pipe, a handle that may only write).
//
// One window serves every handle of one file, so that a file reached through
// two names (a hard or symbolic link) reads what was written through the
// other. Only handles that may read use windows: a window is filled from the
// file before bytes are written into it.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

#include "file_services.h"
#include "system_files.h"

namespace run_time {

inline constexpr std::size_t file_window_size = std::size_t{512} * 1024;

// A window's memory starts on a page boundary: the kernel copies whole pages
// between it and the file's cache faster than pages cut at an offset.
inline constexpr std::align_val_t window_alignment{4096};

struct WindowMemoryRelease {
    void operator()(std::byte* bytes) const noexcept { ::operator delete[](bytes, window_alignment); }
};

// A handle of the buffered layer with the system's handle beneath it: the
// one names the writer of a refused transfer, the other makes the transfer.
struct WindowUser {
    Handle handle = -1;
    SystemHandle system = -1;
};

// Bytes from begin to end that write statements put in a window and that
// have not been handed to the system yet.
struct WrittenRun {
    std::size_t begin = 0;
    std::size_t end = 0;
};

// A stretch of one file in memory. The bytes from valid_begin to valid_end
// hold the file's content as the program sees it; the written runs, in
// ascending order with gaps between them, are the bytes written and not yet
// handed to the system. Bytes that were only read are never handed on: the
// file may have changed under them. Offsets within the window count from
// base.
struct Window {
    // Runs waiting at once; a write that would start one more hands them on
    // first.
    static constexpr std::size_t written_run_limit = 64;

    FileIdentity file;
    int users = 0;
    std::unique_ptr<std::byte[], WindowMemoryRelease> bytes;
    bool loaded = false;
    std::int64_t base = 0;
    std::size_t valid_begin = 0;
    std::size_t valid_end = 0;
    // The file ends at valid_end: a read there meets its end.
    bool ends_at_valid_end = false;
    std::array<WrittenRun, written_run_limit> written{};
    std::size_t written_runs = 0;
    WindowUser writer;

    // Where the bytes written last end.
    std::size_t written_end() const { return written_runs == 0 ? 0 : written[written_runs - 1].end; }
};

// What a window holds for one of its handles, for records of one size (the
// size of the place the layer gave the handle last), as a statement may use
// it without a call of the layer: a record that lies whole among the bytes
// the window holds is read there, and one that starts where the handle's
// last written run ends, and fits in the window, is written there and
// lengthens that run. The layer that keeps it empties it before anything
// may change what it describes. A record moved here leaves the handle where
// it stands: a transfer on it is always positioned first.
struct HeldRecords {
    static constexpr std::uint64_t no_offset = UINT64_MAX;

    // Offsets count from the window's base, begin, and bytes is its memory:
    // a record may be read at those before read_starts, and written where
    // last_run ends when that lies before write_starts.
    std::byte* bytes = nullptr;
    std::int64_t begin = 0;
    std::size_t size = 0;
    std::uint64_t read_starts = 0;
    std::uint64_t write_starts = 0;
    Window* window = nullptr;
    WrittenRun* last_run = nullptr;

    // Where the record of size bytes at offset lies among the held bytes;
    // no_offset when it is not held. Offsets before the held bytes wrap to
    // large values and miss.
    std::uint64_t place_to_read(std::int64_t offset) const {
        auto at = static_cast<std::uint64_t>(offset - begin);
        return at < read_starts ? at : no_offset;
    }

    // The same for a record to write, which lengthens the handle's last
    // written run at once: the statement fills it whole, with its items and
    // zero bytes, or fails with it full.
    std::uint64_t place_to_write(std::int64_t offset) {
        auto at = static_cast<std::uint64_t>(offset - begin);
        if (at >= write_starts || at != last_run->end) return no_offset;
        last_run->end += size;
        // A record among those held for reading lies within the file already.
        if (at >= read_starts) window->valid_end = std::max(window->valid_end, last_run->end);
        return at;
    }
};

class FileWindows {
public:
    explicit FileWindows(SystemFiles& system, std::size_t window_size = file_window_size);
    FileWindows(const FileWindows&) = delete;
    FileWindows& operator=(const FileWindows&) = delete;

    // The window of the file, shared with its other handles; null when no
    // window is free or its memory cannot be had (the handle then goes to
    // the system directly).
    Window* attach(const FileIdentity& file);
    // Before the handle is closed: the bytes it wrote go to the system, and
    // at the file's last handle the window's memory is given back.
    WriteRefusal detach(Window& window, Handle handle);

    TransferResult read(Window& window, WindowUser user, std::int64_t offset, std::byte* buffer, std::size_t size);
    TransferResult write(Window& window, WindowUser user, std::int64_t offset, const std::byte* data,
                         std::size_t size);

    // The window's memory for the bytes from offset on, when it holds all of
    // them without moving and without handing anything on first (for
    // writing: when they can all be put there in the order of the writes);
    // null otherwise.
    std::byte* bytes_held(const Window& window, std::int64_t offset, std::size_t size, bool for_writing) const {
        // Offsets before the window wrap to large values and miss. Bytes
        // written may also extend what the window holds, up to its end.
        auto within = static_cast<std::uint64_t>(offset - window.base);
        std::size_t end = for_writing ? window_size_ : window.valid_end;
        if (!window.loaded || within < window.valid_begin || within > window.valid_end || size > end - within) {
            return nullptr;
        }
        if (for_writing && !in_write_order(window, within)) return nullptr;
        return window.bytes.get() + within;
    }

    // The same, moving the window there first, or handing on the bytes
    // written earlier, when it must.
    RecordPlace bytes_in_memory(Window& window, WindowUser user, std::int64_t offset, std::size_t size,
                                bool for_writing) {
        if (std::byte* bytes = bytes_held(window, offset, size, for_writing)) return {bytes, {}};
        return bytes_after_move(window, user, offset, size, for_writing);
    }

    // The bytes put at the place that bytes_in_memory gave count as written.
    void mark_written(Window& window, WindowUser user, std::int64_t offset, std::size_t size) {
        mark_written_within(window, user, static_cast<std::size_t>(offset - window.base), size);
    }

    // The records of the size that the window holds for the handle as it
    // stands; a handle that may not write is given none to write.
    HeldRecords held(Window& window, Handle handle, std::size_t size, bool may_write);

    // Hands the written bytes of every window to the system.
    WriteRefusal hand_on_written();

    // After a write that went past the windows to the file: its window is
    // filled again from the file before it is used. Written bytes must have
    // been handed on first.
    void forget(const FileIdentity& file);
    // The same for every file, when the file written is not known.
    void forget_all();

private:
    static constexpr std::size_t window_slots = 32;

    bool holds(const Window& window, std::int64_t offset) const;
    TransferResult move(Window& window, WindowUser user, std::int64_t offset);
    WriteRefusal flush(Window& window);
    RecordPlace bytes_after_move(Window& window, WindowUser user, std::int64_t offset, std::size_t size,
                                 bool for_writing);

    // Written bytes wait in one window at a time, each write after the ones
    // before it in the file, so that they reach the system in the order in
    // which they were written: a refusal then leaves the file as it would be
    // had each write gone to the system at once. A write that would start a
    // run beyond the limit waits for the runs before it to be handed on.
    bool in_write_order(const Window& window, std::size_t within) const {
        if (written_ == nullptr) return true;
        if (written_ != &window) return false;
        std::size_t end = window.written_end();
        return within == end || (within > end && window.written_runs < Window::written_run_limit);
    }
    WriteRefusal hand_on_earlier_writes(const Window& window, std::size_t within) {
        return in_write_order(window, within) ? WriteRefusal{} : flush(*written_);
    }

    // The written bytes, which in_write_order has let in, lengthen the last
    // run when they follow it and start a run of their own otherwise.
    void mark_written_within(Window& window, WindowUser user, std::size_t within, std::size_t size) {
        if (size == 0) return;
        written_ = &window;
        if (within + size > window.valid_end) window.valid_end = within + size;
        if (window.written_runs > 0 && window.written[window.written_runs - 1].end == within) {
            window.written[window.written_runs - 1].end = within + size;
        } else {
            window.written[window.written_runs++] = {within, within + size};
        }
        window.writer = user;
    }

    SystemFiles& system_;
    std::size_t window_size_;
    std::array<Window, window_slots> windows_;
    Window* written_ = nullptr;  // the window whose written bytes wait
};

}  // namespace run_time
