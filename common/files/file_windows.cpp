#include "file_windows.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace run_time {

FileWindows::FileWindows(SystemFiles& system, std::size_t window_size) : system_(system), window_size_(window_size) {}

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
    // The memory is taken once, here: a handle whose window cannot be made
    // goes to the system directly instead of asking again at every transfer.
    free_slot->bytes.reset(new (window_alignment, std::nothrow) std::byte[window_size_]);
    if (!free_slot->bytes) return nullptr;
    free_slot->file = file;
    free_slot->users = 1;
    free_slot->loaded = false;
    free_slot->written_runs = 0;
    free_slot->writer = {};
    return free_slot;
}

WriteRefusal FileWindows::detach(Window& window, Handle handle) {
    bool last = --window.users == 0;
    bool wrote = window.writer.handle == handle;
    WriteRefusal refusal;
    if (wrote || last) refusal = flush(window);
    if (wrote) window.writer = {};
    if (last) {
        window.bytes.reset();
        window.loaded = false;
    }
    return refusal;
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
// handing on what was written into it. When the system refuses to fill it,
// the window holds nothing and the result carries the refusal.
TransferResult FileWindows::move(Window& window, WindowUser user, std::int64_t offset) {
    if (WriteRefusal refusal = flush(window); refusal.refused) return {{}, refusal};
    window.loaded = false;
    auto size = static_cast<std::int64_t>(window_size_);
    std::int64_t base = offset - offset % size;
    std::size_t filled = 0;
    // A window is filled whole, as far as the file reaches.
    while (filled < window_size_) {
        CountResult result = system_.read_at(user.system, base + static_cast<std::int64_t>(filled),
                                             window.bytes.get() + filled, window_size_ - filled);
        if (result.error != FileError::none) return {result, {}};
        if (result.count == 0) break;
        filled += result.count;
    }
    window.base = base;
    window.valid_begin = 0;
    window.valid_end = filled;
    window.ends_at_valid_end = filled < window_size_;
    window.loaded = true;
    return {};
}

// The written runs go to the system in ascending order, one transfer each.
// They count as handed on from the moment they are passed to the system:
// after a refusal nothing of them waits in the window, and the runs after
// the refused one are not written, as later writes would not have been.
WriteRefusal FileWindows::flush(Window& window) {
    std::size_t runs = window.written_runs;
    window.written_runs = 0;
    if (written_ == &window) written_ = nullptr;
    for (std::size_t k = 0; k < runs; ++k) {
        const WrittenRun& run = window.written[k];
        std::size_t size = run.end - run.begin;
        CountResult result = system_.write_at(window.writer.system, window.base + static_cast<std::int64_t>(run.begin),
                                              window.bytes.get() + run.begin, size);
        if (result.error != FileError::none || result.count != size) {
            // The file does not hold what the window does any more.
            window.loaded = false;
            return {true, window.writer.handle, result, size};
        }
    }
    return {};
}

WriteRefusal FileWindows::hand_on_written() {
    return written_ != nullptr ? flush(*written_) : WriteRefusal{};
}

void FileWindows::forget(const FileIdentity& file) {
    for (Window& window : windows_) {
        if (window.users > 0 && window.file == file) window.loaded = false;
    }
}

void FileWindows::forget_all() {
    for (Window& window : windows_) window.loaded = false;
}

namespace {

// How many offsets a record of the size may start at within room bytes.
std::uint64_t record_starts(std::size_t room, std::size_t size) {
    return room >= size ? room - size + 1 : 0;
}

}  // namespace

HeldRecords FileWindows::held(Window& window, Handle handle, std::size_t size, bool may_write) {
    if (!window.loaded) return {};
    HeldRecords held;
    held.bytes = window.bytes.get();
    held.begin = window.base;
    held.size = size;
    held.window = &window;
    // Bytes held from the middle of the window on, past a gap in the file,
    // are read through the layer.
    if (window.valid_begin == 0) held.read_starts = record_starts(window.valid_end, size);
    // Only the writer's own run may be lengthened: any other write starts a
    // run of its own or hands the runs before it on.
    if (may_write && written_ == &window && window.writer.handle == handle) {
        held.write_starts = record_starts(window_size_, size);
        held.last_run = &window.written[window.written_runs - 1];
    }
    return held;
}

TransferResult FileWindows::read(Window& window, WindowUser user, std::int64_t offset, std::byte* buffer,
                                 std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        std::int64_t at = offset + static_cast<std::int64_t>(done);
        if (!holds(window, at)) {
            TransferResult moved = move(window, user, at);
            if (moved.handed_on.refused) return {{FileError::none, done}, moved.handed_on};
            if (moved.result.error != FileError::none) {
                // What the window cannot be filled with is asked of the
                // system as it was asked for, so that a refusal meets the
                // request that needs those bytes.
                if (done > 0) break;
                return {system_.read_at(user.system, at, buffer, size), {}};
            }
        }
        auto within = static_cast<std::size_t>(at - window.base);
        if (within >= window.valid_end) break;  // the end of the file
        std::size_t n = std::min(window.valid_end - within, size - done);
        std::memcpy(buffer + done, window.bytes.get() + within, n);
        done += n;
    }
    return {{FileError::none, done}, {}};
}

TransferResult FileWindows::write(Window& window, WindowUser user, std::int64_t offset, const std::byte* data,
                                  std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        std::int64_t at = offset + static_cast<std::int64_t>(done);
        if (!holds(window, at)) {
            TransferResult moved = move(window, user, at);
            if (moved.handed_on.refused) return {{FileError::none, done}, moved.handed_on};
            if (moved.result.error != FileError::none) {
                // Another window's written bytes go first, in the order of
                // the writes.
                if (WriteRefusal refusal = hand_on_written(); refusal.refused) {
                    return {{FileError::none, done}, refusal};
                }
                CountResult rest = system_.write_at(user.system, at, data + done, size - done);
                return {{rest.error, done + rest.count}, {}};
            }
        }
        auto within = static_cast<std::size_t>(at - window.base);
        std::size_t n = std::min(window_size_ - within, size - done);
        if (WriteRefusal refusal = hand_on_earlier_writes(window, within); refusal.refused) {
            return {{FileError::none, done}, refusal};
        }
        if (within > window.valid_end) {
            // Past the end of the file, with a gap the window does not hold:
            // what was written before goes on first, and the window holds
            // only the new bytes.
            if (WriteRefusal refusal = flush(window); refusal.refused) return {{FileError::none, done}, refusal};
            window.valid_begin = within;
            window.valid_end = within;
        }
        std::memcpy(window.bytes.get() + within, data + done, n);
        mark_written_within(window, user, within, n);
        done += n;
    }
    return {{FileError::none, done}, {}};
}

RecordPlace FileWindows::bytes_after_move(Window& window, WindowUser user, std::int64_t offset, std::size_t size,
                                          bool for_writing) {
    if (!holds(window, offset)) {
        TransferResult moved = move(window, user, offset);
        if (moved.handed_on.refused) return {nullptr, moved.handed_on};
        if (moved.result.error != FileError::none) return {};
    }
    auto within = static_cast<std::size_t>(offset - window.base);
    if (within + size > window_size_ || within < window.valid_begin) return {};
    if (for_writing) {
        if (within > window.valid_end) return {};
        if (WriteRefusal refusal = hand_on_earlier_writes(window, within); refusal.refused) return {nullptr, refusal};
    } else if (within + size > window.valid_end) {
        return {};
    }
    return {window.bytes.get() + within, {}};
}

}  // namespace run_time
