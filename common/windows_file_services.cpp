#include "windows_file_services.h"

#include <windows.h>

#include <algorithm>

#include "windows_text.h"

namespace run_time {

FileError windows_error(std::uint32_t error_code) {
    switch (error_code) {
    case ERROR_SUCCESS:
        return FileError::none;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_NO_MORE_FILES:
        return FileError::not_found;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_NAME:
    case ERROR_DIRECTORY:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_NOT_READY:
        return FileError::path_not_found;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_DELETE_PENDING:
        return FileError::access_denied;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return FileError::file_exists;
    case ERROR_TOO_MANY_OPEN_FILES:
        return FileError::too_many_open_files;
    case ERROR_INVALID_FUNCTION:
    case ERROR_INVALID_ACCESS:
    case ERROR_INVALID_DATA:
    case ERROR_INVALID_PARAMETER:
        return FileError::invalid_access;
    case ERROR_SHARING_VIOLATION:
        return FileError::sharing_violation;
    case ERROR_LOCK_VIOLATION:
        return FileError::lock_violation;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return FileError::no_space;
    case ERROR_INVALID_HANDLE:
        return FileError::bad_handle;
    case ERROR_NEGATIVE_SEEK:
    case ERROR_SEEK_ON_DEVICE:
        return FileError::not_seekable;
    default:
        return FileError::other;
    }
}

namespace {

// One request never asks for more than a DWORD can count.
constexpr std::size_t largest_request = 1u << 30;

CountResult last_error(std::size_t count = 0) {
    return {windows_error(::GetLastError()), count};
}

bool is_console(HANDLE system) {
    DWORD mode;
    return ::GetConsoleMode(system, &mode) != 0;
}

OVERLAPPED at_offset(std::int64_t offset) {
    OVERLAPPED overlapped{};
    overlapped.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xFFFFFFFFu);
    overlapped.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
    return overlapped;
}

// A console gives characters: they come as UTF-8, and what does not fit in
// the request is dropped with the rest of the line.
CountResult read_console(HANDLE system, std::byte* buffer, std::size_t size) {
    std::wstring characters(std::min(size, largest_request), L'\0');
    DWORD got = 0;
    if (!::ReadConsoleW(system, characters.data(), static_cast<DWORD>(characters.size()), &got, nullptr)) {
        return last_error();
    }
    std::string bytes = utf8_text(std::wstring_view(characters.data(), got));
    std::size_t count = std::min(bytes.size(), size);
    std::copy_n(reinterpret_cast<const std::byte*>(bytes.data()), count, buffer);
    return {FileError::none, count};
}

// A console takes characters: the bytes are written as the characters they
// encode, and a write that the console takes counts all of them.
CountResult write_console(HANDLE system, const std::byte* data, std::size_t size) {
    std::wstring characters = console_characters(std::string_view(reinterpret_cast<const char*>(data), size));
    std::size_t done = 0;
    while (done < characters.size()) {
        DWORD written = 0;
        DWORD part = static_cast<DWORD>(std::min(characters.size() - done, largest_request));
        if (!::WriteConsoleW(system, characters.data() + done, part, &written, nullptr)) return last_error();
        if (written == 0) return {FileError::none, 0};
        done += written;
    }
    return {FileError::none, size};
}

}  // namespace

WindowsFileServices::WindowsFileServices() : windows_(*this) {}

WindowsFileServices::OpenFile* WindowsFileServices::open_file(Handle handle) {
    if (handle <= standard_error || static_cast<std::size_t>(handle) >= files_.size()) return nullptr;
    OpenFile& file = files_[static_cast<std::size_t>(handle)];
    return file.system != nullptr ? &file : nullptr;
}

void* WindowsFileServices::system_handle(Handle handle) {
    if (OpenFile* file = open_file(handle)) return file->system;
    switch (handle) {
    case standard_input:
        return ::GetStdHandle(STD_INPUT_HANDLE);
    case standard_output:
        return ::GetStdHandle(STD_OUTPUT_HANDLE);
    case standard_error:
        return ::GetStdHandle(STD_ERROR_HANDLE);
    default:
        return INVALID_HANDLE_VALUE;
    }
}

// Gives the system's handle a number of the layer, and a window when it is a
// disk file that may be read.
HandleResult WindowsFileServices::keep(void* system, Access access) {
    auto free_slot = std::find_if(files_.begin() + standard_error + 1, files_.end(),
                                  [](const OpenFile& file) { return file.system == nullptr; });
    if (free_slot == files_.end()) {
        ::CloseHandle(system);
        return {FileError::too_many_open_files, -1};
    }
    *free_slot = {system, ::GetFileType(system) == FILE_TYPE_DISK, 0, nullptr, access != Access::read};
    BY_HANDLE_FILE_INFORMATION information;
    if (free_slot->disk && access != Access::write && ::GetFileInformationByHandle(system, &information)) {
        std::uint64_t index = (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
        free_slot->window = windows_.attach({information.dwVolumeSerialNumber, index});
    }
    return {FileError::none, static_cast<Handle>(free_slot - files_.begin())};
}

bool WindowsFileServices::exists(const std::string& name) {
    std::optional<std::wstring> wide = wide_text(name);
    return wide && ::GetFileAttributesW(wide->c_str()) != INVALID_FILE_ATTRIBUTES;
}

namespace {

DWORD desired_access(Access access) {
    switch (access) {
    case Access::read:
        return GENERIC_READ;
    case Access::write:
        return GENERIC_WRITE;
    case Access::read_write:
        break;
    }
    return GENERIC_READ | GENERIC_WRITE;
}

// No sharing restriction: other handles, of this program or another, may
// read and write the file meanwhile.
HANDLE create_file(const std::wstring& name, DWORD access, DWORD disposition) {
    return ::CreateFileW(name.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, disposition,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

// A directory is refused with access denied, as the system refuses it to a
// handle that is not asked for with backup rights.
HandleResult WindowsFileServices::open(const std::string& name, Access access) {
    std::optional<std::wstring> wide = wide_text(name);
    if (!wide) return {FileError::not_found, -1};
    HANDLE system = create_file(*wide, desired_access(access), OPEN_EXISTING);
    if (system == INVALID_HANDLE_VALUE) return {windows_error(::GetLastError()), -1};
    return keep(system, access);
}

HandleResult WindowsFileServices::create(const std::string& name) {
    std::optional<std::wstring> wide = wide_text(name);
    if (!wide) return {FileError::path_not_found, -1};
    HANDLE system = create_file(*wide, GENERIC_READ | GENERIC_WRITE, CREATE_NEW);
    if (system == INVALID_HANDLE_VALUE) return {windows_error(::GetLastError()), -1};
    return keep(system, Access::read_write);
}

CountResult WindowsFileServices::read_from(void* system, const std::int64_t* offset, std::byte* buffer,
                                           std::size_t size) {
    if (offset == nullptr && is_console(system)) return read_console(system, buffer, size);
    DWORD got = 0;
    OVERLAPPED overlapped = offset != nullptr ? at_offset(*offset) : OVERLAPPED{};
    DWORD request = static_cast<DWORD>(std::min(size, largest_request));
    if (::ReadFile(system, buffer, request, &got, offset != nullptr ? &overlapped : nullptr)) return {FileError::none, got};
    DWORD error = ::GetLastError();
    // The end of a file, and a pipe whose writer has gone, give no more bytes.
    if (error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE) return {FileError::none, 0};
    return {windows_error(error), 0};
}

// A write that the system takes only in part is continued with the rest.
CountResult WindowsFileServices::write_to(void* system, const std::int64_t* offset, const std::byte* data,
                                          std::size_t size) {
    if (offset == nullptr && is_console(system)) return write_console(system, data, size);
    std::size_t done = 0;
    while (done < size) {
        DWORD written = 0;
        DWORD request = static_cast<DWORD>(std::min(size - done, largest_request));
        OVERLAPPED overlapped = offset != nullptr ? at_offset(*offset + static_cast<std::int64_t>(done)) : OVERLAPPED{};
        if (!::WriteFile(system, data + done, request, &written, offset != nullptr ? &overlapped : nullptr)) {
            return last_error(done);
        }
        if (written == 0) break;
        done += written;
    }
    return {FileError::none, done};
}

// A transfer that does not go through a window (the console, a pipe, a
// handle that may only write) may reach a file that has one: the windows'
// written bytes go to the system first, and after a write what they hold
// is read again from the files.
CountResult WindowsFileServices::read(Handle handle, std::byte* buffer, std::size_t size) {
    OpenFile* file = open_file(handle);
    if (file != nullptr && file->window != nullptr) {
        CountResult result = windows_.read(*file->window, handle, file->offset, buffer, size);
        file->offset += static_cast<std::int64_t>(result.count);
        return result;
    }
    windows_.flush_all();
    if (file == nullptr) return read_from(system_handle(handle), nullptr, buffer, size);
    CountResult result = read_from(file->system, file->disk ? &file->offset : nullptr, buffer, size);
    file->offset += static_cast<std::int64_t>(result.count);
    return result;
}

CountResult WindowsFileServices::write(Handle handle, const std::byte* data, std::size_t size) {
    OpenFile* file = open_file(handle);
    if (file != nullptr && file->window != nullptr && file->may_write) {
        CountResult result = windows_.write(*file->window, handle, file->offset, data, size);
        file->offset += static_cast<std::int64_t>(result.count);
        return result;
    }
    windows_.flush_all();
    CountResult result = file == nullptr ? write_to(system_handle(handle), nullptr, data, size)
                                         : write_to(file->system, file->disk ? &file->offset : nullptr, data, size);
    if (file != nullptr) file->offset += static_cast<std::int64_t>(result.count);
    windows_.forget_contents();
    return result;
}

// A kept position moves without asking the system and refuses to stand
// before the start of the file. A standard handle that is a disk file is
// moved by the system; any other takes the move without moving.
OffsetResult WindowsFileServices::seek(Handle handle, std::int64_t offset) {
    if (offset < 0) return {windows_error(ERROR_NEGATIVE_SEEK), 0};
    if (OpenFile* file = open_file(handle)) {
        file->offset = offset;
        return {FileError::none, offset};
    }
    HANDLE system = system_handle(handle);
    if (::GetFileType(system) != FILE_TYPE_DISK) return {FileError::none, offset};
    LARGE_INTEGER target, moved;
    target.QuadPart = offset;
    if (!::SetFilePointerEx(system, target, &moved, FILE_BEGIN)) return {windows_error(::GetLastError()), 0};
    return {FileError::none, moved.QuadPart};
}

std::int64_t WindowsFileServices::position(Handle handle) {
    if (OpenFile* file = open_file(handle)) return file->offset;
    LARGE_INTEGER none{}, standing{};
    if (!::SetFilePointerEx(system_handle(handle), none, &standing, FILE_CURRENT)) return 0;
    return standing.QuadPart;
}

void WindowsFileServices::close(Handle handle) {
    OpenFile* file = open_file(handle);
    if (file == nullptr) return;
    // The window hands its written bytes on through the handle first.
    windows_.detach(file->window, handle);
    ::CloseHandle(file->system);
    *file = {};
}

std::optional<std::string> WindowsFileServices::current_directory() {
    DWORD length = ::GetCurrentDirectoryW(0, nullptr);
    if (length == 0) return std::nullopt;
    std::wstring directory(length, L'\0');
    DWORD written = ::GetCurrentDirectoryW(length, directory.data());
    if (written == 0 || written >= length) return std::nullopt;
    directory.resize(written);
    return utf8_text(directory);
}

bool WindowsFileServices::is_terminal(Handle handle) {
    HANDLE system = system_handle(handle);
    return ::GetFileType(system) == FILE_TYPE_CHAR && is_console(system);
}

void WindowsFileServices::on_deferred_write_failure(DeferredWriteFailure handler) {
    windows_.on_write_failure(handler);
}

std::byte* WindowsFileServices::bytes_in_memory(Handle handle, std::int64_t offset, std::size_t size,
                                                bool for_writing) {
    OpenFile* file = open_file(handle);
    if (file == nullptr || file->window == nullptr || (for_writing && !file->may_write)) return nullptr;
    std::byte* bytes = windows_.bytes_in_memory(*file->window, handle, offset, size, for_writing);
    if (bytes != nullptr) file->offset = offset + static_cast<std::int64_t>(size);
    return bytes;
}

CountResult WindowsFileServices::read_at(Handle handle, std::int64_t offset, std::byte* buffer, std::size_t size) {
    return read_from(system_handle(handle), &offset, buffer, size);
}

CountResult WindowsFileServices::write_at(Handle handle, std::int64_t offset, const std::byte* data,
                                          std::size_t size) {
    return write_to(system_handle(handle), &offset, data, size);
}

}  // namespace run_time
