/*
 * Makes a uniquely named directory for the life of one object and deletes it with its contents in
 * the destructor. The free functions work on plain paths, in that directory or elsewhere, and need
 * no object.
 */
#include "temporary_directory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace testing_support {

TemporaryDirectory::TemporaryDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "recordfile-test-XXXXXX").string();
    std::vector<char> name(pattern.begin(), pattern.end());
    // mkdtemp writes the final name over the X's, so it needs a writable, null-terminated buffer.
    name.push_back('\0');
    if (::mkdtemp(name.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = name.data();
    // Tests that run as another user must be able to reach their files.
    ::chmod(path_.c_str(), 0777);
}

TemporaryDirectory::~TemporaryDirectory() {
    std::error_code ignored;
    // Entries can be removed only from a directory that its owner may write and search, so these
    // rights come back first.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!stream) throw std::runtime_error("cannot write " + path);
}

std::string read_file(const std::string& path) {
    std::ifstream stream(path, std::ios::binary);
    if (!stream) throw std::runtime_error("cannot read " + path);
    std::ostringstream contents;
    contents << stream.rdbuf();
    return contents.str();
}

bool file_exists(const std::string& path) {
    struct stat status;
    // lstat does not follow links, so a dangling symbolic link counts as existing.
    return ::lstat(path.c_str(), &status) == 0;
}

std::string bytes_at(const std::string& path, std::int64_t offset, std::size_t size) {
    std::string bytes(size, '\0');
    int handle = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (handle < 0) throw std::runtime_error("cannot open " + path);
    ssize_t count = ::pread(handle, bytes.data(), size, static_cast<off_t>(offset));
    ::close(handle);
    // Asking 10 bytes at offset 6 of an 8-byte file gives 2; a failed read gives an empty string.
    bytes.resize(count < 0 ? 0 : static_cast<std::size_t>(count));
    return bytes;
}

}  // namespace testing_support
