/*
 * Creates pipes for the child's output and error, and one for its input when text is given, then
 * starts the program with those handles. Two threads collect the output while the calling thread
 * feeds the input, and the exit status is read once both pipes have ended. Failures to set up the
 * child throw with the system's error number.
 */
#include "windows_child_process.h"

#include <windows.h>

#include <stdexcept>
#include <thread>

#include "windows_files.h"

namespace testing_support {

namespace {

void check(bool ok, const char* what) {
    // The error number belongs to the thread's latest failing call, so check must directly follow
    // the call it judges.
    if (!ok) throw std::runtime_error(std::string(what) + " failed, error " + std::to_string(::GetLastError()));
}

// A pipe whose one end the child inherits.
struct Pipe {
    HANDLE read = nullptr;
    HANDLE write = nullptr;
};

Pipe make_pipe(bool child_reads) {
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    Pipe pipe;
    check(::CreatePipe(&pipe.read, &pipe.write, &inherited, 0) != 0, "CreatePipe");
    // CreatePipe makes both ends inheritable; the parent's end is taken back out, since a child
    // holding the write end of its own input would never see that input end.
    check(::SetHandleInformation(child_reads ? pipe.write : pipe.read, HANDLE_FLAG_INHERIT, 0) != 0,
          "SetHandleInformation");
    return pipe;
}

// The loop stops when the read fails, which happens once every write end of the pipe is closed.
void drain(HANDLE from, std::string& into) {
    char buffer[65536];
    DWORD got = 0;
    while (::ReadFile(from, buffer, sizeof buffer, &got, nullptr) && got > 0) into.append(buffer, got);
}

}  // namespace

WindowsRun run_windows_child(const std::string& program, const std::string& command_line,
                             const WindowsChildOptions& options) {
    Pipe output = make_pipe(false);
    Pipe error = make_pipe(false);
    Pipe input{};
    HANDLE child_input;
    if (options.standard_input) {
        input = make_pipe(true);
        child_input = input.read;
    } else {
        SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
        child_input = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                                    OPEN_EXISTING, 0, nullptr);
        check(child_input != INVALID_HANDLE_VALUE, "open NUL");
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = child_input;
    startup.hStdOutput = output.write;
    startup.hStdError = error.write;
    std::wstring application = wide(program);
    // CreateProcessW may modify the command line in place, so it gets a writable string.
    std::wstring line = wide(command_line);
    std::wstring directory = wide(options.working_directory);
    PROCESS_INFORMATION process{};
    check(::CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                           directory.empty() ? nullptr : directory.c_str(), &startup, &process) != 0,
          "CreateProcessW");
    ::CloseHandle(process.hThread);
    ::CloseHandle(child_input);
    ::CloseHandle(output.write);
    ::CloseHandle(error.write);
    // The parent's copies of the child's ends are closed by this point; an open write end here
    // would keep the readers waiting forever.
    WindowsRun run;
    // Both pipes are drained at the same time, because a child blocked on one full pipe would
    // never finish the other or read its input.
    std::thread output_reader(drain, output.read, std::ref(run.standard_output));
    std::thread error_reader(drain, error.read, std::ref(run.standard_error));
    if (options.standard_input) {
        // Closing the write end after the text is what lets the child see the end of its input.
        DWORD written = 0;
        ::WriteFile(input.write, options.standard_input->data(), static_cast<DWORD>(options.standard_input->size()),
                    &written, nullptr);
        ::CloseHandle(input.write);
    }
    // The threads append to strings inside run, so they must finish before it is returned.
    output_reader.join();
    error_reader.join();
    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 0;
    ::GetExitCodeProcess(process.hProcess, &status);
    run.exit_status = status;
    ::CloseHandle(process.hProcess);
    ::CloseHandle(output.read);
    ::CloseHandle(error.read);
    return run;
}

// The build directory is a POSIX path; Wine shows the root of the POSIX
// file system as drive Z.
std::string windows_program_path(const std::string& name) {
    // With a build directory of /build/bin, the name rowmask becomes Z:\build\bin\rowmask.exe.
    std::string path = std::string("Z:") + PROGRAM_DIRECTORY + "/" + name + ".exe";
    for (char& byte : path) {
        if (byte == '/') byte = '\\';
    }
    return path;
}

}  // namespace testing_support
