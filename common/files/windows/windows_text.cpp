/*
 * Converts text between UTF-8 and UTF-16 by asking the system converter twice: first with no
 * output buffer, to learn the length, then into a string of exactly that size. The explicit input
 * length means no terminator is needed or counted. Malformed UTF-8 either fails the whole
 * conversion or is replaced, depending on the function.
 */
#include "windows_text.h"

#include <windows.h>

namespace run_time {

std::optional<std::wstring> wide_text(std::string_view text) {
    // The converter fails on a zero length, so without this an empty text would count as
    // malformed.
    if (text.empty()) return std::wstring();
    int size = static_cast<int>(text.size());
    int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
    if (length <= 0) return std::nullopt;
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(), length);
    return wide;
}

std::wstring console_characters(std::string_view text) {
    if (text.empty()) return {};
    int size = static_cast<int>(text.size());
    int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
    if (length > 0) ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
    return wide;
}

std::string utf8_text(std::wstring_view text) {
    if (text.empty()) return {};
    int size = static_cast<int>(text.size());
    // For CP_UTF8 the last two arguments must be null, or the call fails.
    int length = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    if (length <= 0) return {};
    std::string bytes(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, bytes.data(), length, nullptr, nullptr);
    return bytes;
}

}  // namespace run_time
