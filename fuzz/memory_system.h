// A small system of files held in memory, beneath the buffered layer of the
// fuzz targets: files opened by name, each handle with its access, positioned
// transfers only, and writes refused by rules of each file; the standard
// streams, of which standard input gives its bytes once and standard output
// and standard error keep what is written to them.
//
// The handle numbers start far from the layer's own, so that a transfer made
// with the layer's number instead of the system's shows; so does a transfer
// on a handle closed already.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_check.h"
#include "system_files.h"

namespace fuzz_support {

using run_time::Access;
using run_time::CountResult;
using run_time::FileError;
using run_time::FileIdentity;
using run_time::FileKind;
using run_time::Handle;
using run_time::SystemHandle;
using run_time::SystemOpened;

struct Name {
    const char* text;
    std::size_t file;
};

// When the system stores no more of a write: from an offset of the file on,
// once it has stored so many bytes of the file in all, or at a stretch of
// the file it cannot write (a bad sector). Each depends only on the bytes
// stored before and on the offsets, never on how the bytes are cut into
// requests, so that the layer's requests meet the refusal at the same byte
// as a model's.
enum class RuleKind { none, size_limit, capacity, bad_stretch };

struct Rule {
    RuleKind kind = RuleKind::none;
    std::size_t value = 0;
    std::size_t length = 0;  // of the bad stretch
    // What the system says of a write it stored only part of.
    FileError error = FileError::no_space;
};

struct StoredFile {
    std::string bytes;
    Rule rule;
    std::size_t stored = 0;  // every byte a write has stored, for the capacity
    // A byte the system cannot read: every read request that covers it is
    // refused, a window's fill among them.
    std::optional<std::size_t> unreadable;
    FileIdentity identity;
    // A file that is not there yet is made by its first create.
    bool present = true;
    // A regular file, or a positioned device such as a disk named as the
    // file; either is transferred at offsets only.
    FileKind kind = FileKind::regular_file;
    // What an open may ask for: a handle that may read or write only what
    // the file allows.
    bool readable = true;
    bool writable = true;
};

using Files = std::vector<StoredFile>;

// The files as a program sees them: every write stored; what cannot be read
// stays so.
inline Files without_rules(Files files) {
    for (StoredFile& file : files) file.rule = {};
    return files;
}

inline const std::byte* as_bytes(const std::string& text) {
    return reinterpret_cast<const std::byte*>(text.data());
}

class MemorySystem final : public run_time::SystemFiles {
public:
    // The standard streams take the three handle numbers before the first.
    MemorySystem(std::span<const Name> names, const Files& files, SystemHandle first_handle,
                 std::string standard_input = {})
        : names_(names),
          files_(files),
          first_handle_(first_handle),
          next_handle_(first_handle),
          standard_input_(std::move(standard_input)) {}

    const std::string& file(std::size_t k) const { return files_[k].bytes; }
    bool present(std::size_t k) const { return files_[k].present; }
    std::size_t open_handles() const { return handles_.size(); }
    const std::string& standard_output() const { return output_[0]; }
    const std::string& standard_error() const { return output_[1]; }
    // Both outputs in the order in which their bytes came, each byte beside
    // the number of its stream.
    const std::string& console() const { return console_; }
    const std::string& console_streams() const { return console_streams_; }

    bool exists(const std::string& name) override {
        const Name* found = find(name);
        return found != nullptr && files_[found->file].present;
    }

    SystemOpened open(const std::string& name, Access access) override {
        const Name* found = find(name);
        if (found == nullptr || !files_[found->file].present) return refused(FileError::not_found, access);
        const StoredFile& file = files_[found->file];
        if ((access != Access::write && !file.readable) || (access != Access::read && !file.writable)) {
            return refused(FileError::access_denied, access);
        }
        return opened(found->file, access);
    }

    // Never replaces what stands under the name.
    SystemOpened create(const std::string& name) override {
        const Name* found = find(name);
        if (found == nullptr || files_[found->file].present) return refused(FileError::file_exists, Access::read_write);
        StoredFile& file = files_[found->file];
        file.present = true;
        file.bytes.clear();
        return opened(found->file, Access::read_write);
    }

    SystemOpened standard_stream(Handle which) override {
        return {FileError::none, stream_handle(which), FileKind::stream, std::nullopt,
                which == run_time::standard_input ? Access::read : Access::write};
    }

    CountResult read_at(SystemHandle handle, std::int64_t offset, std::byte* buffer, std::size_t size) override {
        const OpenedFile& opened = used(handle, "read");
        if (opened.access == Access::write) return {FileError::access_denied, 0};
        const StoredFile& file = files_[opened.file];
        const std::string& bytes = file.bytes;
        auto start = static_cast<std::size_t>(offset);
        if (file.unreadable && start <= *file.unreadable && *file.unreadable < start + size) {
            return {FileError::other, 0};
        }
        if (start >= bytes.size()) return {FileError::none, 0};
        std::size_t count = std::min(size, bytes.size() - start);
        std::memcpy(buffer, bytes.data() + start, count);
        return {FileError::none, count};
    }

    CountResult write_at(SystemHandle handle, std::int64_t offset, const std::byte* data, std::size_t size) override {
        const OpenedFile& opened = used(handle, "write");
        if (opened.access == Access::read) return {FileError::access_denied, 0};
        if (size == 0) return {FileError::none, 0};
        StoredFile& file = files_[opened.file];
        auto start = static_cast<std::size_t>(offset);
        std::size_t stored = size;
        switch (file.rule.kind) {
        case RuleKind::none:
            break;
        case RuleKind::size_limit:
            stored = start >= file.rule.value ? 0 : std::min(size, file.rule.value - start);
            break;
        case RuleKind::capacity:
            stored = std::min(size, file.rule.value - file.stored);
            break;
        case RuleKind::bad_stretch:
            if (start < file.rule.value + file.rule.length && file.rule.value < start + size) {
                stored = start < file.rule.value ? file.rule.value - start : 0;
            }
            break;
        }
        file.stored += stored;
        if (stored > 0) {
            if (file.bytes.size() < start + stored) file.bytes.resize(start + stored, '\0');
            std::memcpy(file.bytes.data() + start, data, stored);
        }
        if (stored < size) return {file.rule.error, stored};
        return {FileError::none, size};
    }

    // Only the standard streams are transferred where the system stands:
    // every file here is positioned.
    CountResult read(SystemHandle handle, std::byte* buffer, std::size_t size) override {
        if (handle != stream_handle(run_time::standard_input)) {
            unpositioned_transfer(handle);
            return {FileError::access_denied, 0};
        }
        std::size_t count = std::min(size, standard_input_.size() - input_read_);
        std::memcpy(buffer, standard_input_.data() + input_read_, count);
        input_read_ += count;
        return {FileError::none, count};
    }

    CountResult write(SystemHandle handle, const std::byte* data, std::size_t size) override {
        for (Handle which : {run_time::standard_output, run_time::standard_error}) {
            if (handle != stream_handle(which)) continue;
            const auto* text = reinterpret_cast<const char*>(data);
            output_[which - run_time::standard_output].append(text, size);
            console_.append(text, size);
            console_streams_.append(size, static_cast<char>('0' + which));
            return {FileError::none, size};
        }
        unpositioned_transfer(handle);
        return {FileError::access_denied, 0};
    }

    SystemOpened reopen_pipe_end(SystemHandle handle, const std::string&, Access) override {
        FUZZ_CHECK(false, "system handle %ld of a regular file reopened as a pipe end", static_cast<long>(handle));
        return {};
    }

    // The standard streams stay open for the whole run.
    void close(SystemHandle handle) override {
        FUZZ_CHECK(handle >= first_handle_, "system handle %ld of a standard stream closed", static_cast<long>(handle));
        used(handle, "close");
        handles_.erase(handle);
    }
    std::optional<std::string> current_directory() override { return std::nullopt; }
    bool is_terminal(SystemHandle) override { return false; }
    std::optional<std::size_t> bytes_waiting(SystemHandle) override { return std::nullopt; }

private:
    struct OpenedFile {
        std::size_t file = 0;
        Access access = Access::read_write;
    };

    const Name* find(const std::string& name) const {
        for (const Name& known : names_) {
            if (name == known.text) return &known;
        }
        return nullptr;
    }

    SystemOpened opened(std::size_t file, Access access) {
        SystemHandle handle = next_handle_++;
        handles_[handle] = {file, access};
        return {FileError::none, handle, files_[file].kind, files_[file].identity, access};
    }

    static SystemOpened refused(FileError error, Access access) {
        return {error, -1, FileKind::regular_file, std::nullopt, access};
    }

    SystemHandle stream_handle(Handle which) const { return first_handle_ - 3 + which; }

    const OpenedFile& used(SystemHandle handle, const char* request) const {
        auto found = handles_.find(handle);
        FUZZ_CHECK(found != handles_.end(), "%s on system handle %ld, which is not open", request,
                   static_cast<long>(handle));
        return found->second;
    }

    void unpositioned_transfer(SystemHandle handle) const {
        FUZZ_CHECK(false, "a transfer where the system stands on system handle %ld, a positioned file",
                   static_cast<long>(handle));
    }

    std::span<const Name> names_;
    Files files_;
    std::map<SystemHandle, OpenedFile> handles_;
    SystemHandle first_handle_;
    SystemHandle next_handle_;
    std::string standard_input_;
    std::size_t input_read_ = 0;
    std::string output_[2];
    std::string console_;
    std::string console_streams_;
};

// The fuzz input, a byte at a time from the front; zeros once it runs out,
// so that a short input still sets everything up.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool more() const { return at_ < size_; }
    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

}  // namespace fuzz_support
