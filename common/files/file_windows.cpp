#include "file_windows.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace run_time {

// ---- a window's bookkeeping

bool Window::take(const FileIdentity& file, std::size_t size) {
    changed();
    if (!memory_) {
        memory_.reset(new (std::nothrow) std::byte[memory_size(size)]);
        if (!memory_) return false;
        // The runs are objects of a type that byte storage creates by being
        // there; only the first written_runs_ are ever read.
        written_ = std::launder(reinterpret_cast<WrittenRun*>(memory_.get()));
        std::byte* after_runs = memory_.get() + sizeof(WrittenRun) * written_run_limit;
        auto address = reinterpret_cast<std::uintptr_t>(after_runs);
        bytes_ = after_runs + (window_alignment - address % window_alignment) % window_alignment;
    }
    file_ = file;
    users_ = 1;
    loaded_ = false;
    written_runs_ = 0;
    writer_ = {};
    return true;
}

void Window::add_user() {
    changed();
    ++users_;
}

bool Window::remove_user() {
    changed();
    if (--users_ > 0) return false;
    loaded_ = false;
    return true;
}

void Window::load(std::int64_t base, std::size_t filled, bool ends) {
    changed();
    base_ = base;
    valid_begin_ = 0;
    valid_end_ = filled;
    ends_at_valid_end_ = ends;
    loaded_ = true;
}

void Window::unload() {
    changed();
    loaded_ = false;
}

void Window::hold_from(std::size_t within) {
    changed();
    valid_begin_ = within;
    valid_end_ = within;
}

void Window::mark_written(WindowUser writer, std::size_t within, std::size_t size) {
    changed();
    valid_end_ = std::max(valid_end_, within + size);
    if (written_runs_ > 0 && written_[written_runs_ - 1].end == within) {
        written_[written_runs_ - 1].end = within + size;
    } else {
        written_[written_runs_++] = {within, within + size};
    }
    writer_ = writer;
}

std::span<const WrittenRun> Window::take_written() {
    changed();
    std::size_t runs = std::exchange(written_runs_, 0);
    return {written_, runs};
}

void Window::forget_writer() {
    changed();
    writer_ = {};
}

// ---- the windows

Window* FileWindows::attach(const FileIdentity& file) {
    Window* free_slot = nullptr;
    for (Window& window : windows_) {
        if (window.users() > 0 && window.file() == file) {
            window.add_user();
            return &window;
        }
        if (window.users() == 0 && free_slot == nullptr) free_slot = &window;
    }
    // The memory is taken once, here: a handle whose window cannot be made
    // goes to the system directly instead of asking again at every transfer.
    if (free_slot == nullptr || !free_slot->take(file, window_size_)) return nullptr;
    return free_slot;
}

void FileWindows::detach(Window& window, Handle handle) {
    bool wrote = window.writer().handle == handle;
    if (wrote || window.users() == 1) flush(window);
    if (wrote) window.forget_writer();
    window.remove_user();
}

bool FileWindows::holds(const Window& window, std::int64_t offset) const {
    if (!window.loaded() || offset < window.base()) return false;
    auto within = static_cast<std::uint64_t>(offset - window.base());
    if (within >= window_size_) return false;
    if (within >= window.valid_begin() && within < window.valid_end()) return true;
    // A read at the end of the file is answered by the window too.
    return within >= window.valid_end() && window.ends_at_valid_end() && window.valid_begin() == 0;
}

// Puts the window over the stretch of the file that holds offset, after
// handing on what was written into it. When the system refuses to fill it,
// the window holds nothing and the result carries the refusal.
CountResult FileWindows::move(Window& window, WindowUser user, std::int64_t offset) {
    if (!flush(window)) return {FileError::handing_on_refused, 0};
    window.unload();
    auto size = static_cast<std::int64_t>(window_size_);
    std::int64_t base = offset - offset % size;
    std::size_t filled = 0;
    // A window is filled whole, as far as the file reaches.
    while (filled < window_size_) {
        CountResult result = system_.read_at(user.system, base + static_cast<std::int64_t>(filled),
                                             window.bytes() + filled, window_size_ - filled);
        if (result.error != FileError::none) return result;
        if (result.count == 0) break;
        filled += result.count;
    }
    window.load(base, filled, filled < window_size_);
    return {};
}

// What the system refused of written bytes handed on is kept until taken.
bool FileWindows::refused(WindowUser writer, const CountResult& result, std::size_t size) {
    if (result.error == FileError::none && result.count == size) return false;
    refusal_ = WriteRefusal{writer.handle, result, size};
    return true;
}

// The written runs go to the system in ascending order, one transfer each.
// They count as handed on from the moment they are passed to the system:
// after a refusal nothing of them waits in the window, and the runs after
// the refused one are not written, as later writes would not have been.
// The refusal is kept until it is taken; meanwhile nothing more is handed
// on, so that no byte written after the refused ones reaches the file.
bool FileWindows::flush(Window& window) {
    if (refusal_) return false;
    if (window.written().empty()) return true;
    WindowUser writer = window.writer();
    if (written_ == &window) written_ = nullptr;
    for (const WrittenRun& run : window.take_written()) {
        std::size_t size = run.end - run.begin;
        CountResult result = system_.write_at(writer.system, window.base() + static_cast<std::int64_t>(run.begin),
                                              window.bytes() + run.begin, size);
        if (refused(writer, result, size)) {
            // The file does not hold what the window does any more.
            window.unload();
            return false;
        }
    }
    return true;
}

bool FileWindows::hand_on_written() {
    if (refusal_) return false;
    if (gathered_.size > 0) return hand_on_gathered();
    return written_ == nullptr || flush(*written_);
}

// The gathered bytes go to the pipe in one transfer, and count as handed on
// from the moment they are passed to the system.
bool FileWindows::hand_on_gathered() {
    if (refusal_) return false;
    std::size_t size = std::exchange(gathered_.size, 0);
    return !refused(gathered_.writer, system_.write(gathered_.writer.system, gathered_.bytes.get(), size), size);
}

CountResult FileWindows::gather(WindowUser user, const std::byte* data, std::size_t size) {
    if (refusal_ || (written_ != nullptr && !flush(*written_)) ||
        (gathered_.size > 0 && gathered_.writer.handle != user.handle && !hand_on_gathered())) {
        return {FileError::handing_on_refused, 0};
    }
    // The memory is taken at the first write to a pipe and kept.
    if (!gathered_.bytes) gathered_.bytes.reset(new (std::nothrow) std::byte[pipe_gathering_size]);
    if (!gathered_.bytes) return system_.write(user.system, data, size);
    gathered_.writer = user;
    std::size_t done = 0;
    while (done < size) {
        std::size_t n = std::min(pipe_gathering_size - gathered_.size, size - done);
        std::memcpy(gathered_.bytes.get() + gathered_.size, data + done, n);
        gathered_.size += n;
        done += n;
        if (gathered_.size == pipe_gathering_size && !hand_on_gathered()) {
            return {FileError::handing_on_refused, done};
        }
    }
    return {FileError::none, done};
}

void FileWindows::forget(const FileIdentity& file) {
    for (Window& window : windows_) {
        if (window.users() > 0 && window.file() == file) window.unload();
    }
}

void FileWindows::forget_all() {
    for (Window& window : windows_) window.unload();
}

CountResult FileWindows::read(Window& window, WindowUser user, std::int64_t offset, std::byte* buffer,
                              std::size_t size) {
    if (refusal_) return {FileError::handing_on_refused, 0};
    std::size_t done = 0;
    while (done < size) {
        std::int64_t at = offset + static_cast<std::int64_t>(done);
        if (!holds(window, at)) {
            CountResult moved = move(window, user, at);
            if (moved.error == FileError::handing_on_refused) return {moved.error, done};
            if (moved.error != FileError::none) {
                // What the window cannot be filled with is asked of the
                // system as it was asked for, so that a refusal meets the
                // request that needs those bytes.
                if (done > 0) break;
                return system_.read_at(user.system, at, buffer, size);
            }
        }
        auto within = static_cast<std::size_t>(at - window.base());
        if (within >= window.valid_end()) break;  // the end of the file
        std::size_t n = std::min(window.valid_end() - within, size - done);
        std::memcpy(buffer + done, window.bytes() + within, n);
        done += n;
    }
    return {FileError::none, done};
}

CountResult FileWindows::write(Window& window, WindowUser user, std::int64_t offset, const std::byte* data,
                               std::size_t size) {
    if (refusal_) return {FileError::handing_on_refused, 0};
    std::size_t done = 0;
    while (done < size) {
        std::int64_t at = offset + static_cast<std::int64_t>(done);
        if (!holds(window, at)) {
            CountResult moved = move(window, user, at);
            if (moved.error == FileError::handing_on_refused) return {moved.error, done};
            if (moved.error != FileError::none) {
                // Another window's written bytes go first, in the order of
                // the writes.
                if (!hand_on_written()) return {FileError::handing_on_refused, done};
                CountResult rest = system_.write_at(user.system, at, data + done, size - done);
                return {rest.error, done + rest.count};
            }
        }
        auto within = static_cast<std::size_t>(at - window.base());
        std::size_t n = std::min(window_size_ - within, size - done);
        if (!hand_on_earlier_writes(window, within)) return {FileError::handing_on_refused, done};
        if (within > window.valid_end()) {
            // Past the end of the file, with a gap the window does not hold:
            // what was written before goes on first, and the window holds
            // only the new bytes.
            if (!flush(window)) return {FileError::handing_on_refused, done};
            window.hold_from(within);
        }
        std::memcpy(window.bytes() + within, data + done, n);
        mark_written_within(window, user, within, n);
        done += n;
    }
    return {FileError::none, done};
}

std::byte* FileWindows::bytes_after_move(Window& window, WindowUser user, std::int64_t offset, std::size_t size,
                                         bool for_writing) {
    if (refusal_) return nullptr;
    if (!holds(window, offset) && move(window, user, offset).error != FileError::none) return nullptr;
    auto within = static_cast<std::size_t>(offset - window.base());
    if (within + size > window_size_ || within < window.valid_begin()) return nullptr;
    if (for_writing) {
        if (within > window.valid_end() || !hand_on_earlier_writes(window, within)) return nullptr;
    } else if (within + size > window.valid_end()) {
        return nullptr;
    }
    return window.bytes() + within;
}

}  // namespace run_time
