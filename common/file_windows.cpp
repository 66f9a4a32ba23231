#include "file_windows.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace run_time {

FileWindows::FileWindows(WindowTransfers& system, std::size_t window_size)
    : system_(system), window_size_(window_size) {}

void FileWindows::on_write_failure(DeferredWriteFailure handler) {
    failure_handler_ = handler;
}

Window* FileWindows::attach(const FileIdentity& file) {
    Window* free_slot = nullptr;
    for (Window& window : windows_) {
        if (window.users > 0 && window.file == file) {
            ++window.users;
            return &window;
        }
        if (window.users == 0 && free_slot == nullptr) free_slot = &window;
    }
    if (free_slot == nullptr) return nullptr;
    free_slot->file = file;
    free_slot->users = 1;
    free_slot->loaded = false;
    free_slot->dirty_begin = free_slot->dirty_end = 0;
    free_slot->writer = -1;
    return free_slot;
}

void FileWindows::detach(Window* window, Handle handle) {
    if (window == nullptr) return;
    bool last = --window->users == 0;
    bool wrote = window->writer == handle;
    if (wrote || last) flush(*window);
    if (wrote) window->writer = -1;
    if (last) {
        window->bytes.reset();
        window->loaded = false;
    }
}

bool FileWindows::holds(const Window& window, std::int64_t offset) const {
    if (!window.loaded || offset < window.base) return false;
    auto within = static_cast<std::uint64_t>(offset - window.base);
    if (within >= window_size_) return false;
    if (within >= window.valid_begin && within < window.valid_end) return true;
    // A read at the end of the file is answered by the window too.
    return within >= window.valid_end && window.ends_at_valid_end && window.valid_begin == 0;
}

// Puts the window over the stretch of the file that holds offset, after
// handing on what was written into it. False when the system refuses to
// fill it (the window then holds nothing).
bool FileWindows::move(Window& window, Handle handle, std::int64_t offset) {
    flush(window);
    window.loaded = false;
    if (!window.bytes) {
        window.bytes.reset(new (std::nothrow) std::byte[window_size_]);
        if (!window.bytes) return false;
    }
    auto size = static_cast<std::int64_t>(window_size_);
    std::int64_t base = offset - offset % size;
    std::size_t filled = 0;
    // A window is filled whole, as far as the file reaches.
    while (filled < window_size_) {
        CountResult result = system_.read_at(handle, base + static_cast<std::int64_t>(filled),
                                             window.bytes.get() + filled, window_size_ - filled);
        if (result.error != FileError::none) return false;
        if (result.count == 0) break;
        filled += result.count;
    }
    window.base = base;
    window.valid_begin = 0;
    window.valid_end = filled;
    window.ends_at_valid_end = filled < window_size_;
    window.loaded = true;
    return true;
}

// The written bytes count as handed on from the moment they are passed to
// the system: after a refusal nothing of them waits in the window.
void FileWindows::flush(Window& window) {
    if (window.dirty_begin == window.dirty_end) return;
    std::size_t size = window.dirty_end - window.dirty_begin;
    std::int64_t offset = window.base + static_cast<std::int64_t>(window.dirty_begin);
    const std::byte* data = window.bytes.get() + window.dirty_begin;
    window.dirty_begin = window.dirty_end = 0;
    if (written_ == &window) written_ = nullptr;
    CountResult result = system_.write_at(window.writer, offset, data, size);
    if (result.error == FileError::none && result.count == size) return;
    // The file does not hold what the window does any more.
    window.loaded = false;
    if (failure_handler_ != nullptr && !failure_reported_) {
        failure_reported_ = true;
        failure_handler_(window.writer, result, size);
    }
}

void FileWindows::flush_all() {
    if (written_ != nullptr) flush(*written_);
}

void FileWindows::forget_contents() {
    for (Window& window : windows_) {
        if (window.dirty_begin == window.dirty_end) window.loaded = false;
    }
}

CountResult FileWindows::read(Window& window, Handle handle, std::int64_t offset, std::byte* buffer,
                              std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        std::int64_t at = offset + static_cast<std::int64_t>(done);
        if (!holds(window, at) && !move(window, handle, at)) {
            // What the window cannot be filled with is asked of the system as
            // it was asked for, so that a refusal meets the request that
            // needs those bytes.
            if (done > 0) break;
            return system_.read_at(handle, at, buffer, size);
        }
        auto within = static_cast<std::size_t>(at - window.base);
        if (within >= window.valid_end) break;  // the end of the file
        std::size_t n = std::min(window.valid_end - within, size - done);
        std::memcpy(buffer + done, window.bytes.get() + within, n);
        done += n;
    }
    return {FileError::none, done};
}

CountResult FileWindows::write(Window& window, Handle handle, std::int64_t offset, const std::byte* data,
                               std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        std::int64_t at = offset + static_cast<std::int64_t>(done);
        if (!holds(window, at) && !move(window, handle, at)) {
            CountResult rest = system_.write_at(handle, at, data + done, size - done);
            return {rest.error, done + rest.count};
        }
        auto within = static_cast<std::size_t>(at - window.base);
        std::size_t n = std::min(window_size_ - within, size - done);
        hand_on_earlier_writes(window, within);
        if (within > window.valid_end) {
            // Past the end of the file, with a gap the window does not hold:
            // what was written before goes on first, and the window holds
            // only the new bytes.
            flush(window);
            window.valid_begin = within;
            window.valid_end = within;
        }
        std::memcpy(window.bytes.get() + within, data + done, n);
        mark_written(window, handle, within, n);
        done += n;
    }
    return {FileError::none, done};
}

std::byte* FileWindows::bytes_after_move(Window& window, Handle handle, std::int64_t offset, std::size_t size,
                                         bool for_writing) {
    if (!holds(window, offset) && !move(window, handle, offset)) return nullptr;
    auto within = static_cast<std::size_t>(offset - window.base);
    if (within + size > window_size_ || within < window.valid_begin) return nullptr;
    if (for_writing) {
        if (within > window.valid_end) return nullptr;
        hand_on_earlier_writes(window, within);
        mark_written(window, handle, within, size);
    } else if (within + size > window.valid_end) {
        return nullptr;
    }
    return window.bytes.get() + within;
}

}  // namespace run_time
