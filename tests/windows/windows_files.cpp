/*
 * Gives the tests UTF-8 names over the wide Windows calls: each path is converted on its way to
 * the system. A WindowsDirectory makes a fresh directory and removes it with everything inside,
 * and the file helpers read and write whole files without going through the library's file layer.
 */
#include "windows_files.h"

#include <windows.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testing_support {

std::wstring wide(const std::string& text) {
    // The conversion call rejects a length of zero, so empty text is answered before it.
    if (text.empty()) return {};
    // The first call only measures and the second fills the string. As the length is given, no
    // terminator is counted: the two bytes of é give 1.
    int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring result(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), length);
    return result;
}

std::filesystem::path utf8_path(const std::string& name) {
    // Converting first means the result does not depend on how a path decodes narrow characters.
    return std::filesystem::path(wide(name));
}

namespace {

std::string utf8(const std::wstring& text) {
    if (text.empty()) return {};
    int length = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), length, nullptr, nullptr);
    return result;
}

// Shared by the whole process; the atomic increment gives each attempt its own number, even across
// threads.
std::atomic<unsigned> directories_made{0};

}  // namespace

WindowsDirectory::WindowsDirectory() {
    wchar_t temporary[MAX_PATH + 1];
    DWORD length = ::GetTempPathW(MAX_PATH + 1, temporary);
    if (length == 0) throw std::runtime_error("no temporary directory");
    // A name left by an earlier process of the same number is passed over.
    for (;;) {
        // Process 1234 first tries recordfile-test-1234-0; if that exists, the next round tries
        // recordfile-test-1234-1. The temporary path already ends in a backslash.
        std::wstring directory = std::wstring(temporary, length) + L"recordfile-test-" +
                                 std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(directories_made++);
        if (::CreateDirectoryW(directory.c_str(), nullptr)) {
            path_ = utf8(directory);
            return;
        }
        // Only a taken name is worth another round; any other error would repeat forever.
        if (::GetLastError() != ERROR_ALREADY_EXISTS) throw std::runtime_error("cannot make a test directory");
    }
}

WindowsDirectory::~WindowsDirectory() {
    std::error_code ignored;
    // Windows refuses to delete a read-only file, so the attribute is cleared throughout the tree
    // before the removal.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(utf8_path(path_), ignored)) {
        ::SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    std::filesystem::remove_all(utf8_path(path_), ignored);
}

void write_file(const std::string& name, const std::string& bytes) {
    std::ofstream stream(utf8_path(name), std::ios::binary | std::ios::trunc);
    stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!stream) throw std::runtime_error("cannot write " + name);
}

std::string read_file(const std::string& name) {
    std::ifstream stream(utf8_path(name), std::ios::binary);
    if (!stream) throw std::runtime_error("cannot read " + name);
    std::ostringstream contents;
    contents << stream.rdbuf();
    return contents.str();
}

bool file_exists(const std::string& name) {
    // True for a directory as well, since it has attributes too.
    return ::GetFileAttributesW(wide(name).c_str()) != INVALID_FILE_ATTRIBUTES;
}

void make_read_only(const std::string& name) {
    if (!::SetFileAttributesW(wide(name).c_str(), FILE_ATTRIBUTE_READONLY)) {
        throw std::runtime_error("cannot make " + name + " read-only");
    }
}

// Wine shows the POSIX user as the user name; a Windows system has no user
// of that name.
bool wine_runs_as_root() {
    wchar_t user[256];
    DWORD size = 256;
    // Wine's ntdll exports wine_get_version and the one in Windows does not, so the user name is
    // asked for only under Wine.
    return ::GetModuleHandleW(L"ntdll.dll") != nullptr &&
           ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr &&
           ::GetUserNameW(user, &size) && std::wstring(user) == L"root";
}

}  // namespace testing_support
