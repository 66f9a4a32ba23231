// The console text the tests expect of the library and of the programs: the
// 12-character name field, the prompt for a file name and the diagnostic of
// a failed file statement. The Linux and the Windows tests share it.
#pragma once

#include <string>
#include <string_view>

#include "error_table.h"

namespace testing_support {

// A name as the programs' 12-character field holds it, whether it came as
// an argument or as a reply: its first 12 characters, then blanks.
inline std::string field(std::string_view name) {
    std::string text(name.substr(0, 12));
    text.resize(12, ' ');
    return text;
}

// The prompt of the empty-name rule; the unit number as it is written, so
// that a test states "-4" rather than trusting a conversion of its own.
inline std::string prompt(std::string_view unit) {
    return "File name missing or blank - please enter file name\r\nUNIT " + std::string(unit) + "? ";
}

// What a failed file statement writes to standard error; the statement is
// its word, "OPEN", "READ", "WRITE" or "CLOSE".
inline std::string diagnostic(run_time::ErrorNumber number, std::string_view statement, std::string_view name) {
    return "\r\nrun-time error F" + std::to_string(static_cast<int>(number)) + ": " + std::string(statement) + "(" +
           std::string(name) + ")\r\n- " + std::string(run_time::catalogue_text(number)) + "\r\n";
}

}  // namespace testing_support
