// A directory of its own for each test, removed afterwards, with helpers for
// the files in it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace testing_support {

class TemporaryDirectory {
public:
    TemporaryDirectory();
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

void write_file(const std::string& path, const std::string& bytes);
std::string read_file(const std::string& path);
bool file_exists(const std::string& path);
// The bytes of a file at an offset, read without the library; fewer at its end.
std::string bytes_at(const std::string& path, std::int64_t offset, std::size_t size);

}  // namespace testing_support
