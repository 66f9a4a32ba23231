#include "posix_file_services.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

namespace run_time {

FileError posix_error(int error_code) {
    switch (error_code) {
    case 0:
        return FileError::none;
    case ENOENT:
        return FileError::not_found;
    case ENOTDIR:
    case ELOOP:
    case ENAMETOOLONG:
        return FileError::path_not_found;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
        return FileError::access_denied;
    case EEXIST:
        return FileError::file_exists;
    case EMFILE:
    case ENFILE:
        return FileError::too_many_open_files;
    case EINVAL:
        return FileError::invalid_access;
    case ETXTBSY:
    case EBUSY:
        return FileError::sharing_violation;
    case EAGAIN:
        return FileError::lock_violation;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return FileError::no_space;
    case EBADF:
        return FileError::bad_handle;
    case ESPIPE:
        return FileError::not_seekable;
    default:
        return FileError::other;
    }
}

namespace {

constexpr int common_flags = O_NOCTTY | O_CLOEXEC;

int access_flags(Access access) {
    switch (access) {
    case Access::read:
        return O_RDONLY;
    case Access::write:
        return O_WRONLY;
    case Access::read_write:
        break;
    }
    return O_RDWR;
}

HandleResult refused(int error_code) {
    return {posix_error(error_code), -1};
}

// A handle left in non-blocking mode by another process (a console pipe, a
// terminal) has no data or no room yet: the transfer waits for it, as on a
// blocking handle, instead of failing.
bool waited_until_ready(int handle, short events) {
    if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
    pollfd ready{handle, events, 0};
    while (::poll(&ready, 1, -1) < 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

// After a refused transfer request: whether the same request is to be made
// again. One that a signal interrupted is, and so is one on a handle that
// was not ready.
bool worth_asking_again(int handle, short events) {
    return errno == EINTR || waited_until_ready(handle, events);
}

// Whether a positioned transfer was refused because the handle cannot be
// positioned (a pipe, a terminal): from then on the handle moves its bytes
// where the system stands.
bool refused_as_unpositioned(int error_code, bool positioned) {
    return positioned && error_code == ESPIPE;
}

}  // namespace

PosixFileServices::PosixFileServices() : windows_(*this) {}

PosixFileServices::KeptPosition* PosixFileServices::kept_position(Handle handle) {
    if (handle < 0 || static_cast<std::size_t>(handle) >= kept_positions) return nullptr;
    KeptPosition& position = positions_[static_cast<std::size_t>(handle)];
    return position.kept ? &position : nullptr;
}

HandleResult PosixFileServices::keep_position(HandleResult opened) {
    if (opened.handle >= 0 && static_cast<std::size_t>(opened.handle) < kept_positions) {
        positions_[static_cast<std::size_t>(opened.handle)] = {true, true, 0, nullptr, true, false};
    }
    return opened;
}

bool PosixFileServices::exists(const std::string& name) {
    struct stat status;
    return ::stat(name.c_str(), &status) == 0;
}

HandleResult PosixFileServices::open(const std::string& name, Access access) {
    int handle;
    do {
        handle = ::open(name.c_str(), access_flags(access) | common_flags);
    } while (handle < 0 && errno == EINTR);
    if (handle < 0) return refused(errno);
    // A directory is no record file, whatever access was asked for.
    struct stat status;
    bool described = ::fstat(handle, &status) == 0;
    if (described && S_ISDIR(status.st_mode)) {
        ::close(handle);
        return {FileError::access_denied, -1};
    }
    HandleResult opened = keep_position({FileError::none, handle});
    if (described && S_ISREG(status.st_mode)) attach_window(handle, status);
    return opened;
}

HandleResult PosixFileServices::create(const std::string& name) {
    int handle;
    do {
        handle = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | common_flags, 0666);
    } while (handle < 0 && errno == EINTR);
    if (handle < 0) {
        // Without the file itself, a missing name can only be a missing directory.
        if (errno == ENOENT) return {FileError::path_not_found, -1};
        return refused(errno);
    }
    HandleResult created = keep_position({FileError::none, handle});
    struct stat status;
    if (::fstat(handle, &status) == 0) attach_window(handle, status);
    return created;
}

// A transfer that does not go through a window (the console, a pipe, a
// handle that may only write) may reach a file that has one: the windows'
// written bytes go to the system first, and after a write what they hold
// is read again from the files.
CountResult PosixFileServices::read(Handle handle, std::byte* buffer, std::size_t size) {
    KeptPosition* position = kept_position(handle);
    if (position != nullptr) {
        if (Window* window = usable_window(handle, *position)) {
            CountResult result = windows_.read(*window, handle, position->offset, buffer, size);
            position->offset += static_cast<std::int64_t>(result.count);
            return result;
        }
    }
    windows_.flush_all();
    bool positioned = position != nullptr && position->positioned;
    for (;;) {
        ssize_t count = positioned ? ::pread(handle, buffer, size, static_cast<off_t>(position->offset))
                                   : ::read(handle, buffer, size);
        if (count >= 0) {
            if (position != nullptr) position->offset += count;
            return {FileError::none, static_cast<std::size_t>(count)};
        }
        if (refused_as_unpositioned(errno, positioned)) {
            positioned = position->positioned = false;
        } else if (!worth_asking_again(handle, POLLIN)) {
            return {posix_error(errno), 0};
        }
    }
}

CountResult PosixFileServices::write(Handle handle, const std::byte* data, std::size_t size) {
    KeptPosition* position = kept_position(handle);
    if (position != nullptr) {
        Window* window = usable_window(handle, *position);
        if (window != nullptr && position->may_write) {
            CountResult result = windows_.write(*window, handle, position->offset, data, size);
            position->offset += static_cast<std::int64_t>(result.count);
            return result;
        }
    }
    windows_.flush_all();
    CountResult result = write_to_system(position, handle, data, size);
    windows_.forget_contents();
    return result;
}

// A write that the system takes only in part is continued with the rest.
CountResult PosixFileServices::write_to_system(KeptPosition* position, Handle handle, const std::byte* data,
                                               std::size_t size) {
    bool positioned = position != nullptr && position->positioned;
    std::size_t done = 0;
    while (done < size) {
        ssize_t count = positioned ? ::pwrite(handle, data + done, size - done, static_cast<off_t>(position->offset))
                                   : ::write(handle, data + done, size - done);
        if (count > 0) {
            if (position != nullptr) position->offset += count;
            done += static_cast<std::size_t>(count);
        } else if (count == 0) {
            break;
        } else if (refused_as_unpositioned(errno, positioned)) {
            positioned = position->positioned = false;
        } else if (!worth_asking_again(handle, POLLOUT)) {
            return {posix_error(errno), done};
        }
    }
    return {FileError::none, done};
}

// A kept position moves without asking the system; like lseek, it refuses
// to stand before the start of the file. A handle the layer did not open is
// moved by the system, and one that cannot be positioned takes the move
// without moving.
OffsetResult PosixFileServices::seek(Handle handle, std::int64_t offset) {
    if (KeptPosition* position = kept_position(handle)) {
        if (offset < 0) return {posix_error(EINVAL), 0};
        position->offset = offset;
        return {FileError::none, offset};
    }
    off_t moved = ::lseek(handle, static_cast<off_t>(offset), SEEK_SET);
    if (moved >= 0) return {FileError::none, static_cast<std::int64_t>(moved)};
    if (errno == ESPIPE && offset >= 0) return {FileError::none, offset};
    return {posix_error(errno), 0};
}

std::int64_t PosixFileServices::position(Handle handle) {
    if (KeptPosition* position = kept_position(handle)) return position->offset;
    off_t standing = ::lseek(handle, 0, SEEK_CUR);
    return standing >= 0 ? static_cast<std::int64_t>(standing) : 0;
}

void PosixFileServices::close(Handle handle) {
    if (KeptPosition* position = kept_position(handle)) {
        Window* window = position->window;
        *position = {};
        windows_.detach(window, handle);
    }
    ::close(handle);
}

// Called for every record the program reads or writes: the bytes the
// window holds are found without a further call.
std::byte* PosixFileServices::bytes_in_memory(Handle handle, std::int64_t offset, std::size_t size, bool for_writing) {
    KeptPosition* position = kept_position(handle);
    if (position == nullptr) return nullptr;
    if (position->access_known && position->window != nullptr && (!for_writing || position->may_write)) {
        if (std::byte* bytes = windows_.bytes_held(*position->window, handle, offset, size, for_writing)) {
            position->offset = offset + static_cast<std::int64_t>(size);
            return bytes;
        }
    }
    return bytes_after_move(*position, handle, offset, size, for_writing);
}

std::byte* PosixFileServices::bytes_after_move(KeptPosition& position, Handle handle, std::int64_t offset,
                                               std::size_t size, bool for_writing) {
    Window* window = usable_window(handle, position);
    if (window == nullptr || (for_writing && !position.may_write)) return nullptr;
    std::byte* bytes = windows_.bytes_in_memory(*window, handle, offset, size, for_writing);
    if (bytes != nullptr) position.offset = offset + static_cast<std::int64_t>(size);
    return bytes;
}

void PosixFileServices::on_deferred_write_failure(DeferredWriteFailure handler) {
    windows_.on_write_failure(handler);
}

void PosixFileServices::attach_window(Handle handle, const struct stat& status) {
    KeptPosition* position = kept_position(handle);
    if (position == nullptr) return;
    position->window = windows_.attach({static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)});
}

// The window of a handle, once the system has said what the handle may do:
// one that may not read is left to the system, since its window could not be
// filled from the file, and one that may not write has its writes refused by
// the system, as they would be without a window.
Window* PosixFileServices::usable_window(Handle handle, KeptPosition& position) {
    if (!position.access_known && position.window != nullptr) {
        position.access_known = true;
        int flags = ::fcntl(handle, F_GETFL);
        int access = flags < 0 ? O_WRONLY : (flags & O_ACCMODE);
        if (access == O_WRONLY) {
            windows_.detach(position.window, handle);
            position.window = nullptr;
        }
        position.may_write = access == O_RDWR;
    }
    return position.window;
}

CountResult PosixFileServices::read_at(Handle handle, std::int64_t offset, std::byte* buffer, std::size_t size) {
    for (;;) {
        ssize_t count = ::pread(handle, buffer, size, static_cast<off_t>(offset));
        if (count >= 0) return {FileError::none, static_cast<std::size_t>(count)};
        if (errno != EINTR) return {posix_error(errno), 0};
    }
}

CountResult PosixFileServices::write_at(Handle handle, std::int64_t offset, const std::byte* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        ssize_t count = ::pwrite(handle, data + done, size - done, static_cast<off_t>(offset) + static_cast<off_t>(done));
        if (count > 0) {
            done += static_cast<std::size_t>(count);
        } else if (count == 0) {
            break;
        } else if (errno != EINTR) {
            return {posix_error(errno), done};
        }
    }
    return {FileError::none, done};
}

std::optional<std::string> PosixFileServices::current_directory() {
    char path[PATH_MAX];
    if (::getcwd(path, sizeof path) == nullptr) return std::nullopt;
    return std::string(path);
}

bool PosixFileServices::is_terminal(Handle handle) {
    return ::isatty(handle) == 1;
}

}  // namespace run_time
