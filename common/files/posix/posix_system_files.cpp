#include "posix_system_files.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

namespace run_time {

// Offsets reach past 4 GiB on every processor: a 32-bit system builds this
// layer with _FILE_OFFSET_BITS=64, or pread and pwrite would cut them short.
static_assert(sizeof(off_t) == sizeof(std::int64_t), "64-bit file offsets");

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

SystemOpened refused(FileError cause) {
    SystemOpened opened;
    opened.error = cause;
    return opened;
}

int descriptor(SystemHandle handle) {
    return static_cast<int>(handle);
}

FileKind kind_of(mode_t mode) {
    if (S_ISREG(mode)) return FileKind::regular_file;
    if (S_ISDIR(mode)) return FileKind::directory;
    if (S_ISBLK(mode)) return FileKind::positioned_device;
    if (S_ISFIFO(mode)) return FileKind::fifo;
    return FileKind::stream;
}

// What the system says of an open descriptor: its kind and which file it is.
SystemOpened describe(int handle, Access access) {
    SystemOpened opened{FileError::none, handle, FileKind::stream, std::nullopt, access};
    struct stat status;
    if (::fstat(handle, &status) == 0) {
        opened.kind = kind_of(status.st_mode);
        opened.identity = FileIdentity{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
    }
    return opened;
}

SystemOpened open_with_flags(const std::string& name, int flags, Access access) {
    int handle;
    do {
        handle = ::open(name.c_str(), flags, 0666);
    } while (handle < 0 && errno == EINTR);
    if (handle < 0) return refused(posix_error(errno));
    return describe(handle, access);
}

// Whether a pipe's write end has a reader: without one the system marks it
// in error.
bool has_reader(int handle) {
    pollfd end{handle, POLLOUT, 0};
    int ready;
    do {
        ready = ::poll(&end, 1, 0);
    } while (ready < 0 && errno == EINTR);
    return ready <= 0 || (end.revents & POLLERR) == 0;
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

// One read request, made at offset when there is one.
CountResult read_once(int handle, const std::int64_t* offset, std::byte* buffer, std::size_t size) {
    for (;;) {
        ssize_t count = offset != nullptr ? ::pread(handle, buffer, size, static_cast<off_t>(*offset))
                                          : ::read(handle, buffer, size);
        if (count >= 0) return {FileError::none, static_cast<std::size_t>(count)};
        if (!worth_asking_again(handle, POLLIN)) return {posix_error(errno), 0};
    }
}

// A write that the system takes only in part is continued with the rest.
CountResult write_whole(int handle, const std::int64_t* offset, const std::byte* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        ssize_t count = offset != nullptr
                            ? ::pwrite(handle, data + done, size - done, static_cast<off_t>(*offset + static_cast<std::int64_t>(done)))
                            : ::write(handle, data + done, size - done);
        if (count > 0) {
            done += static_cast<std::size_t>(count);
        } else if (count == 0) {
            break;
        } else if (!worth_asking_again(handle, POLLOUT)) {
            return {posix_error(errno), done};
        }
    }
    return {FileError::none, done};
}

}  // namespace

bool PosixSystemFiles::exists(const std::string& name) {
    struct stat status;
    return ::stat(name.c_str(), &status) == 0;
}

SystemOpened PosixSystemFiles::open(const std::string& name, Access access) {
    return open_with_flags(name, access_flags(access) | common_flags, access);
}

SystemOpened PosixSystemFiles::create(const std::string& name) {
    SystemOpened created = open_with_flags(name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | common_flags, Access::read_write);
    // Without the file itself, a missing name can only be a missing directory.
    if (created.error == FileError::not_found) created.error = FileError::path_not_found;
    return created;
}

SystemOpened PosixSystemFiles::standard_stream(Handle which) {
    return describe(which, Access::read_write);
}

CountResult PosixSystemFiles::read_at(SystemHandle handle, std::int64_t offset, std::byte* buffer, std::size_t size) {
    return read_once(descriptor(handle), &offset, buffer, size);
}

CountResult PosixSystemFiles::write_at(SystemHandle handle, std::int64_t offset, const std::byte* data,
                                       std::size_t size) {
    return write_whole(descriptor(handle), &offset, data, size);
}

CountResult PosixSystemFiles::read(SystemHandle handle, std::byte* buffer, std::size_t size) {
    return read_once(descriptor(handle), nullptr, buffer, size);
}

CountResult PosixSystemFiles::write(SystemHandle handle, const std::byte* data, std::size_t size) {
    return write_whole(descriptor(handle), nullptr, data, size);
}

// The new end is opened while the old one still holds the pipe, so that no
// writer is left without a reader, nor a reader without a writer, by the
// change; that open does not wait, since the old end is the other side. A
// write end that then finds no reader waits in a second open for one, as a
// writer that opens a FIFO does, before the first gives way to it.
SystemOpened PosixSystemFiles::reopen_pipe_end(SystemHandle handle, const std::string& name, Access access) {
    SystemOpened reopened = open(name, access);
    if (reopened.error != FileError::none) return reopened;
    ::close(descriptor(handle));
    if (access == Access::write && !has_reader(descriptor(reopened.handle))) {
        SystemOpened waited = open(name, access);
        if (waited.error == FileError::none) {
            ::close(descriptor(reopened.handle));
            return waited;
        }
    }
    return reopened;
}

void PosixSystemFiles::close(SystemHandle handle) {
    ::close(descriptor(handle));
}

// However deep the directory: the C library finds a path longer than
// PATH_MAX by itself when it may size the buffer.
std::optional<std::string> PosixSystemFiles::current_directory() {
    std::unique_ptr<char, void (*)(void*)> path(::getcwd(nullptr, 0), std::free);
    if (path == nullptr) return std::nullopt;
    return std::string(path.get());
}

bool PosixSystemFiles::is_terminal(SystemHandle handle) {
    return ::isatty(descriptor(handle)) == 1;
}

std::optional<std::size_t> PosixSystemFiles::bytes_waiting(SystemHandle handle) {
    int waiting = 0;
    if (::ioctl(descriptor(handle), FIONREAD, &waiting) != 0 || waiting < 0) return std::nullopt;
    return static_cast<std::size_t>(waiting);
}

}  // namespace run_time
