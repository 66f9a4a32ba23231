#include "windows_system_files.h"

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

HANDLE system_handle(SystemHandle handle) {
    return reinterpret_cast<HANDLE>(handle);
}

SystemHandle layer_handle(HANDLE handle) {
    return reinterpret_cast<SystemHandle>(handle);
}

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

// Whether the console hands out typed lines, edited until their Enter,
// rather than keys as they come.
bool edits_lines(HANDLE system) {
    DWORD mode;
    return ::GetConsoleMode(system, &mode) != 0 && (mode & ENABLE_LINE_INPUT) != 0;
}

// A console gives characters, UTF-16 units that come as UTF-8. It is asked
// for as many as surely fit the request: a unit takes at most 3 bytes, and
// one byte more is kept for a unit that completes the last. What the request
// leaves of a typed line stays in the console for the next read, so nothing
// is dropped here. A read that the count ends inside a pair, or between the
// CR and the LF of a line (which the console then holds ready), takes that
// one more unit: no character is cut, and a line's CR LF come in one read.
// A request without room for one whole character is refused.
CountResult read_console(HANDLE system, std::byte* buffer, std::size_t size) {
    constexpr std::size_t longest_character = 4;
    if (size < longest_character) return {FileError::invalid_access, 0};
    DWORD wanted = static_cast<DWORD>((std::min(size, largest_request) - 1) / 3);
    std::wstring characters(static_cast<std::size_t>(wanted) + 1, L'\0');
    DWORD got = 0;
    if (!::ReadConsoleW(system, characters.data(), wanted, &got, nullptr)) return last_error();
    if (got == wanted) {
        wchar_t last = characters[got - 1];
        if (IS_HIGH_SURROGATE(last) || (last == L'\r' && edits_lines(system))) {
            DWORD completing = 0;
            if (::ReadConsoleW(system, characters.data() + got, 1, &completing, nullptr)) got += completing;
        }
    }
    std::string bytes = utf8_text(std::wstring_view(characters.data(), got));
    std::copy(bytes.begin(), bytes.end(), reinterpret_cast<char*>(buffer));
    return {FileError::none, bytes.size()};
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

// One read request, made at offset when there is one.
CountResult read_once(HANDLE system, const std::int64_t* offset, std::byte* buffer, std::size_t size) {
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
CountResult write_whole(HANDLE system, const std::int64_t* offset, const std::byte* data, std::size_t size) {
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

SystemOpened refused(FileError cause) {
    SystemOpened opened;
    opened.error = cause;
    return opened;
}

// What the system says of a handle: its kind and which file it is.
SystemOpened describe(HANDLE system, Access access) {
    SystemOpened opened{FileError::none, layer_handle(system), FileKind::stream, std::nullopt, access};
    if (::GetFileType(system) != FILE_TYPE_DISK) return opened;
    BY_HANDLE_FILE_INFORMATION information;
    if (!::GetFileInformationByHandle(system, &information)) return opened;
    opened.kind = (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FileKind::directory
                                                                               : FileKind::regular_file;
    std::uint64_t index = (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
    opened.identity = FileIdentity{information.dwVolumeSerialNumber, index};
    return opened;
}

// No sharing restriction: other handles, of this program or another, may
// read and write the file meanwhile. A directory is refused with access
// denied, as the system refuses it to a handle not asked for with backup
// rights.
SystemOpened create_file(const std::string& name, Access access, DWORD disposition, FileError unreadable_name) {
    std::optional<std::wstring> wide = wide_text(name);
    if (!wide) return refused(unreadable_name);
    HANDLE system = ::CreateFileW(wide->c_str(), desired_access(access), FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (system == INVALID_HANDLE_VALUE) return refused(windows_error(::GetLastError()));
    return describe(system, access);
}

}  // namespace

bool WindowsSystemFiles::exists(const std::string& name) {
    std::optional<std::wstring> wide = wide_text(name);
    return wide && ::GetFileAttributesW(wide->c_str()) != INVALID_FILE_ATTRIBUTES;
}

SystemOpened WindowsSystemFiles::open(const std::string& name, Access access) {
    return create_file(name, access, OPEN_EXISTING, FileError::not_found);
}

SystemOpened WindowsSystemFiles::create(const std::string& name) {
    return create_file(name, Access::read_write, CREATE_NEW, FileError::path_not_found);
}

SystemOpened WindowsSystemFiles::standard_stream(Handle which) {
    DWORD stream = which == standard_input ? STD_INPUT_HANDLE : which == standard_output ? STD_OUTPUT_HANDLE
                                                                                         : STD_ERROR_HANDLE;
    return describe(::GetStdHandle(stream), Access::read_write);
}

CountResult WindowsSystemFiles::read_at(SystemHandle handle, std::int64_t offset, std::byte* buffer,
                                        std::size_t size) {
    return read_once(system_handle(handle), &offset, buffer, size);
}

CountResult WindowsSystemFiles::write_at(SystemHandle handle, std::int64_t offset, const std::byte* data,
                                         std::size_t size) {
    return write_whole(system_handle(handle), &offset, data, size);
}

CountResult WindowsSystemFiles::read(SystemHandle handle, std::byte* buffer, std::size_t size) {
    return read_once(system_handle(handle), nullptr, buffer, size);
}

CountResult WindowsSystemFiles::write(SystemHandle handle, const std::byte* data, std::size_t size) {
    return write_whole(system_handle(handle), nullptr, data, size);
}

// A Windows pipe's handle is one end whatever its access, and no handle is
// described as a fifo here: the handle stays as it is.
SystemOpened WindowsSystemFiles::reopen_pipe_end(SystemHandle handle, const std::string&, Access access) {
    return {FileError::none, handle, FileKind::stream, std::nullopt, access};
}

void WindowsSystemFiles::close(SystemHandle handle) {
    ::CloseHandle(system_handle(handle));
}

std::optional<std::string> WindowsSystemFiles::current_directory() {
    DWORD length = ::GetCurrentDirectoryW(0, nullptr);
    if (length == 0) return std::nullopt;
    std::wstring directory(length, L'\0');
    DWORD written = ::GetCurrentDirectoryW(length, directory.data());
    if (written == 0 || written >= length) return std::nullopt;
    directory.resize(written);
    return utf8_text(directory);
}

bool WindowsSystemFiles::is_terminal(SystemHandle handle) {
    HANDLE system = system_handle(handle);
    return ::GetFileType(system) == FILE_TYPE_CHAR && is_console(system);
}

// A console tells how many input events wait, not what its line holds. It
// never needs to: a line typed at it ends with its CR LF, and a read that
// returns less keeps the rest of the line for the next.
std::optional<std::size_t> WindowsSystemFiles::bytes_waiting(SystemHandle) {
    return std::nullopt;
}

}  // namespace run_time
