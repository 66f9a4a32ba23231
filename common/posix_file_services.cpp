#include "posix_file_services.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

namespace common {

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

}  // namespace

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
    if (::fstat(handle, &status) == 0 && S_ISDIR(status.st_mode)) {
        ::close(handle);
        return {FileError::access_denied, -1};
    }
    return {FileError::none, handle};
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
    return {FileError::none, handle};
}

CountResult PosixFileServices::read(Handle handle, std::byte* buffer, std::size_t size) {
    ssize_t count;
    do {
        count = ::read(handle, buffer, size);
    } while (count < 0 && (errno == EINTR || waited_until_ready(handle, POLLIN)));
    if (count < 0) return {posix_error(errno), 0};
    return {FileError::none, static_cast<std::size_t>(count)};
}

CountResult PosixFileServices::write(Handle handle, const std::byte* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        ssize_t count = ::write(handle, data + done, size - done);
        if (count < 0) {
            if (errno == EINTR || waited_until_ready(handle, POLLOUT)) continue;
            return {posix_error(errno), done};
        }
        if (count == 0) break;
        done += static_cast<std::size_t>(count);
    }
    return {FileError::none, done};
}

OffsetResult PosixFileServices::seek(Handle handle, std::int64_t offset) {
    off_t position = ::lseek(handle, static_cast<off_t>(offset), SEEK_SET);
    if (position < 0) return {posix_error(errno), 0};
    return {FileError::none, static_cast<std::int64_t>(position)};
}

void PosixFileServices::close(Handle handle) {
    ::close(handle);
}

std::optional<std::string> PosixFileServices::current_directory() {
    char path[PATH_MAX];
    if (::getcwd(path, sizeof path) == nullptr) return std::nullopt;
    return std::string(path);
}

bool PosixFileServices::is_terminal(Handle handle) {
    return ::isatty(handle) == 1;
}

void prepare_standard_handles() {
    for (int handle = 0; handle <= 2; ++handle) {
        if (::fcntl(handle, F_GETFD) >= 0 || errno != EBADF) continue;
        // The lowest free number is the closed one; a path-only handle
        // refuses every read and write.
        int placeholder = ::open("/", O_PATH | O_CLOEXEC);
        if (placeholder >= 0 && placeholder != handle) ::close(placeholder);
    }
    std::signal(SIGPIPE, SIG_IGN);
    // A write past the file-size limit is then refused (EFBIG, no space)
    // and reported like a full disk, instead of ending the process.
    std::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace common
