// The part of start-up that prepares a Windows process for the library and
// builds its command line from the raw line the system hands over.
#include <windows.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "library.h"
#include "startup.h"
#include "buffered_files.h"
#include "program_requests.h"
#include "windows_system_files.h"
#include "windows_text.h"

namespace run_time {

namespace {

// The program name is skipped as the system's own start-up skips it: up to
// the closing double quote when it begins with one, else up to the first
// blank or tab; there is no escape inside it.
std::wstring_view command_tail(std::wstring_view line) {
    std::size_t end;
    if (!line.empty() && line.front() == L'"') {
        end = line.find(L'"', 1);
        end = end == std::wstring_view::npos ? line.size() : end + 1;
    } else {
        end = line.find_first_of(L" \t");
        if (end == std::wstring_view::npos) end = line.size();
    }
    return line.substr(end);
}

std::string program_path() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        if (length < path.size()) {
            path.resize(length);
            return utf8_text(path);
        }
        path.resize(path.size() * 2);
    }
}

}  // namespace

// A drive without a medium, or a name the system cannot reach, is refused
// like any other open instead of stopping the run with a dialog box.
void prepare_process() {
    ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
}

// /? asks for the help as it does of the system's own commands.
bool asks_for_help(std::string_view argument) {
    return argument == "--help" || argument == "/?";
}

// The page as text in the ZIP, beside the program.
std::string manual_place(std::string_view name) {
    std::string program(name);
    return program + ".txt beside " + program + ".exe";
}

namespace {

// The programs' file layer, made at compile time: start-up runs no
// constructor for it.
constinit WindowsSystemFiles system_files;
constinit BufferedFiles files(system_files);

}  // namespace

// A console gives characters, and the 79 of a typed reply are counted in
// them (console_input.h).
void run_program(int, char**, const ProgramDescription& program, void (*body)()) {
    prepare_process();
    start_and_run(
        files,
        [](int, char**) { return split_command_tail(program_path(), utf8_text(command_tail(::GetCommandLineW()))); },
        0, nullptr, TerminalCount::characters, program, body);
}

}  // namespace run_time
