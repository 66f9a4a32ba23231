// Files of the Windows tests, named in UTF-8 as the library names them.
#pragma once

#include <filesystem>
#include <string>

namespace testing_support {

std::wstring wide(const std::string& text);
std::filesystem::path utf8_path(const std::string& name);

// A directory of its own for each test, removed afterwards.
class WindowsDirectory {
public:
    WindowsDirectory();
    ~WindowsDirectory();
    WindowsDirectory(const WindowsDirectory&) = delete;
    WindowsDirectory& operator=(const WindowsDirectory&) = delete;

    // The directory as the system writes it ("C:\...\"), in UTF-8.
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "\\" + name; }

private:
    std::string path_;
};

void write_file(const std::string& name, const std::string& bytes);
std::string read_file(const std::string& name);
bool file_exists(const std::string& name);
void make_read_only(const std::string& name);

// Whether the test runs under Wine started by the POSIX root user, who is
// granted what file permissions refuse.
bool wine_runs_as_root();

}  // namespace testing_support
