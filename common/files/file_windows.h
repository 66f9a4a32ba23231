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
//
// The bytes written to a pipe are gathered here too, and wait as a window's
// written bytes do, in their place in the order of the writes.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>

#include "file_services.h"
#include "held_records.h"
#include "system_files.h"

namespace run_time {

inline constexpr std::size_t file_window_size = std::size_t{512} * 1024;
// A pipe takes its bytes soonest in pieces of a few pages: its reader takes
// each while the next is written, where larger pieces make the two wait on
// the pipe in turn.
inline constexpr std::size_t pipe_gathering_size = std::size_t{8} * 1024;

// A window's memory starts on a page boundary: the kernel copies whole pages
// between it and the file's cache faster than pages cut at an offset. It is
// taken as ordinary memory a page longer and aligned within.
inline constexpr std::size_t window_alignment = 4096;

// A handle of the buffered layer with the system's handle beneath it: the
// one names the writer of a refused transfer, the other makes the transfer.
struct WindowUser {
    Handle handle = -1;
    SystemHandle system = -1;
};

// Bytes from begin to end that write statements put in a window and that
// have not been handed to the system yet.
struct WrittenRun {
    std::size_t begin;
    std::size_t end;
};

// A stretch of one file in memory. The bytes from valid_begin to valid_end
// hold the file's content as the program sees it; the written runs, in
// ascending order with gaps between them, are the bytes written and not yet
// handed to the system. Bytes that were only read are never handed on: the
// file may have changed under them. Offsets within the window count from
// base.
//
// Its bookkeeping changes only through the calls below, and each of them
// moves its version, which the records held of it (HeldRecords) carry: no
// change can leave a description of the window that still looks true.
class Window {
public:
    // Runs waiting at once; a write that would start one more hands them on
    // first.
    static constexpr std::size_t written_run_limit = 64;

    const FileIdentity& file() const { return file_; }
    int users() const { return users_; }
    std::byte* bytes() const { return bytes_; }
    bool loaded() const { return loaded_; }
    std::int64_t base() const { return base_; }
    std::size_t valid_begin() const { return valid_begin_; }
    std::size_t valid_end() const { return valid_end_; }
    // The file ends at valid_end: a read there meets its end.
    bool ends_at_valid_end() const { return ends_at_valid_end_; }
    std::span<const WrittenRun> written() const { return {written_, written_runs_}; }
    // Where the bytes written last end.
    std::size_t written_end() const { return written_runs_ == 0 ? 0 : written_[written_runs_ - 1].end; }
    const WindowUser& writer() const { return writer_; }
    const std::uint64_t& version() const { return version_; }

    // The memory a window of the size takes: its bytes, on a page boundary,
    // and its written runs.
    static constexpr std::size_t memory_size(std::size_t size) {
        return sizeof(WrittenRun) * written_run_limit + window_alignment + size;
    }

    // The first handle of a file takes the window, with the memory that the
    // window kept from its last file or with memory of its own; false, with
    // the window free, when the memory cannot be had.
    bool take(const FileIdentity& file, std::size_t size);
    void add_user();
    // True when the handle was the last. The window keeps its memory for
    // the next file: a program that closes one file and opens another uses
    // the pages it has already touched, and asks the system for none.
    bool remove_user();

    // The window holds the file from base on, filled bytes of it, which are
    // all there is when the file ended there.
    void load(std::int64_t base, std::size_t filled, bool ends);
    // The file no longer holds what the window does.
    void unload();
    // Past the end of the file, with a gap the window does not hold: it
    // holds the file from within on, and nothing of it yet.
    void hold_from(std::size_t within);

    // The bytes within the window, which the writer put there, count as
    // written: they lengthen the last run when they follow it and start a
    // run of their own otherwise.
    void mark_written(WindowUser writer, std::size_t within, std::size_t size);
    // The writer's last run is lengthened by size bytes, which it put where
    // the run ended.
    void lengthen_last_run(std::size_t size) {
        changed();
        WrittenRun& run = written_[written_runs_ - 1];
        run.end += size;
        valid_end_ = std::max(valid_end_, run.end);
    }
    // The written runs are handed on: none waits any more.
    std::span<const WrittenRun> take_written();
    void forget_writer();

private:
    void changed() { ++version_; }

    FileIdentity file_;
    int users_ = 0;
    // The written runs first, then the bytes: the windows' bookkeeping lies
    // together in a few pages, and the runs of each window lie in its own
    // memory, touched only when it is written.
    std::unique_ptr<std::byte[]> memory_;
    WrittenRun* written_ = nullptr;  // at the start of memory_
    std::byte* bytes_ = nullptr;     // within memory_, on a page boundary
    bool loaded_ = false;
    std::int64_t base_ = 0;
    std::size_t valid_begin_ = 0;
    std::size_t valid_end_ = 0;
    bool ends_at_valid_end_ = false;
    // Only the first written_runs_ of them mean anything.
    std::size_t written_runs_ = 0;
    WindowUser writer_;
    std::uint64_t version_ = 0;
};

class FileWindows {
public:
    explicit constexpr FileWindows(SystemFiles& system, std::size_t window_size = file_window_size) noexcept
        : system_(system), window_size_(window_size) {}
    FileWindows(const FileWindows&) = delete;
    FileWindows& operator=(const FileWindows&) = delete;

    // The window of the file, shared with its other handles; null when no
    // window is free or its memory cannot be had (the handle then goes to
    // the system directly).
    Window* attach(const FileIdentity& file);
    // Before the handle is closed: the bytes it wrote go to the system, and
    // at the file's last handle the window is free, with its memory, for the
    // next file.
    void detach(Window& window, Handle handle);

    // A transfer through the window fails with handing_on_refused, and the
    // count of the bytes it moved before, when written bytes that it had to
    // hand on first were refused (take_refusal). While a refusal is kept,
    // every transfer fails so, and no place in memory is given: no byte
    // written after the refused ones can reach a file.
    CountResult read(Window& window, WindowUser user, std::int64_t offset, std::byte* buffer, std::size_t size);
    CountResult write(Window& window, WindowUser user, std::int64_t offset, const std::byte* data, std::size_t size);

    // The window's memory for the bytes from offset on, when it holds all of
    // them without moving and without handing anything on first (for
    // writing: when they can all be put there in the order of the writes);
    // null otherwise.
    std::byte* bytes_held(const Window& window, std::int64_t offset, std::size_t size, bool for_writing) const {
        // Offsets before the window wrap to large values and miss. Bytes
        // written may also extend what the window holds, up to its end.
        auto within = static_cast<std::uint64_t>(offset - window.base());
        std::size_t end = for_writing ? window_size_ : window.valid_end();
        if (!window.loaded() || within < window.valid_begin() || within > window.valid_end() || size > end - within ||
            refusal_) {
            return nullptr;
        }
        if (for_writing && !in_write_order(window, within)) return nullptr;
        return window.bytes() + within;
    }

    // The same, moving the window there first, or handing on the bytes
    // written earlier, when it must; null too when that handing on was
    // refused.
    std::byte* bytes_in_memory(Window& window, WindowUser user, std::int64_t offset, std::size_t size,
                               bool for_writing) {
        if (std::byte* bytes = bytes_held(window, offset, size, for_writing)) return bytes;
        return bytes_after_move(window, user, offset, size, for_writing);
    }

    // The bytes put at the place that bytes_in_memory gave count as written.
    void mark_written(Window& window, WindowUser user, std::int64_t offset, std::size_t size) {
        mark_written_within(window, user, static_cast<std::size_t>(offset - window.base()), size);
    }

    // The records of the size that the window holds for the handle as it
    // stands; a handle that may not write is given none to write.
    HeldRecords held(const Window& window, Handle handle, std::size_t size, bool may_write) const {
        if (!window.loaded()) return {};
        // What the window holds of the file starts at valid_begin: past a
        // gap, the bytes before it are not the file's.
        std::size_t from = window.valid_begin();
        // Only the writer's own run may be lengthened, by a record that fits
        // in the window: any other write starts a run of its own or hands
        // the runs before it on. The runs lie among the bytes held.
        bool writes = may_write && written_ == &window && window.writer().handle == handle;
        return {handle,
                window.version(),
                window.bytes() + from,
                window.base() + static_cast<std::int64_t>(from),
                size,
                record_starts(window.valid_end() - from, size),
                window.written_end() - from,
                writes ? record_starts(window_size_ - from, size) : 0};
    }

    // The record at the place to write that held gave was filled by the
    // writer: it lengthens the writer's last run, and held describes the
    // window after it. Held records give a place to write only in the
    // window whose written bytes wait, and only while it has not changed.
    void mark_held_written(HeldRecords& held) {
        written_->lengthen_last_run(held.size());
        held.record_written(written_->version());
    }

    // Gathers the bytes written to a pipe, which wait as a window's written
    // bytes do; when memory for them cannot be had, they go to the system
    // at once. Fails as a write through a window does.
    CountResult gather(WindowUser user, const std::byte* data, std::size_t size);

    // Hands the written bytes of every window and those gathered for a pipe
    // to the system; false when it refused them.
    bool hand_on_written();
    // The same for the bytes gathered for the handle alone, before the
    // handle changes or goes.
    bool hand_on_gathered(Handle handle) {
        return gathered_.size == 0 || gathered_.writer.handle != handle || hand_on_gathered();
    }

    // The refusal of written bytes handed on, kept from the moment the
    // system refused them until it is taken.
    std::optional<WriteRefusal> take_refusal() { return std::exchange(refusal_, std::nullopt); }
    bool keeps_refusal() const { return refusal_.has_value(); }

    // After a write that went past the windows to the file: its window is
    // filled again from the file before it is used. Written bytes must have
    // been handed on first.
    void forget(const FileIdentity& file);
    // The same for every file, when the file written is not known.
    void forget_all();

private:
    static constexpr std::size_t window_slots = 32;

    // How many offsets a record of the size may start at within room bytes.
    static std::uint64_t record_starts(std::size_t room, std::size_t size) {
        return room >= size ? room - size + 1 : 0;
    }

    bool holds(const Window& window, std::int64_t offset) const;
    CountResult move(Window& window, WindowUser user, std::int64_t offset);
    bool flush(Window& window);
    bool hand_on_gathered();
    bool refused(WindowUser writer, const CountResult& result, std::size_t size);
    std::byte* bytes_after_move(Window& window, WindowUser user, std::int64_t offset, std::size_t size,
                                bool for_writing);

    // Written bytes wait in one window at a time, each write after the ones
    // before it in the file, so that they reach the system in the order in
    // which they were written: a refusal then leaves the file as it would be
    // had each write gone to the system at once. A write that would start a
    // run beyond the limit waits for the runs before it to be handed on.
    bool in_write_order(const Window& window, std::size_t within) const {
        if (gathered_.size > 0) return false;
        if (written_ == nullptr) return true;
        if (written_ != &window) return false;
        std::size_t end = window.written_end();
        return within == end || (within > end && window.written().size() < Window::written_run_limit);
    }
    bool hand_on_earlier_writes(const Window& window, std::size_t within) {
        return in_write_order(window, within) || hand_on_written();
    }

    // The written bytes, which in_write_order has let in.
    void mark_written_within(Window& window, WindowUser user, std::size_t within, std::size_t size) {
        if (size == 0) return;
        written_ = &window;
        window.mark_written(user, within, size);
    }

    SystemFiles& system_;
    std::size_t window_size_;
    std::array<Window, window_slots> windows_;
    Window* written_ = nullptr;  // the window whose written bytes wait
    // The bytes gathered for a pipe, which wait instead of a window's.
    struct Gathered {
        WindowUser writer;
        std::unique_ptr<std::byte[]> bytes;
        std::size_t size = 0;
    } gathered_;
    std::optional<WriteRefusal> refusal_;
};

}  // namespace run_time
