// The operating system's file services, as the run-time library needs them.
//
// Abstract so that it can be replaced in tests by a fake that records every
// request and refuses what a test asks it to refuse. The record files and the
// console reach the system only through this interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace run_time {

// The library's own causes for a refused request; the system's error codes
// are turned into these in one place (posix_file_services.cpp).
enum class FileError {
    none,
    not_found,
    path_not_found,
    access_denied,
    file_exists,
    too_many_open_files,
    invalid_access,
    sharing_violation,
    lock_violation,
    no_space,
    bad_handle,
    not_seekable,
    other,
};

enum class Access { read, write, read_write };

using Handle = int;

inline constexpr Handle standard_input = 0;
inline constexpr Handle standard_output = 1;
inline constexpr Handle standard_error = 2;

struct HandleResult {
    FileError error = FileError::none;
    Handle handle = -1;
};

struct CountResult {
    FileError error = FileError::none;
    std::size_t count = 0;
};

struct OffsetResult {
    FileError error = FileError::none;
    std::int64_t offset = 0;
};

// Called when bytes that a write request had handed over are refused by the
// system later, when the layer passes them on: the handle, and what the
// system said of those bytes (a count short of size without an error when
// it stored no more).
using DeferredWriteFailure = void (*)(Handle handle, const CountResult& result, std::size_t size);

class FileServices {
public:
    virtual ~FileServices() = default;

    // True when the name exists, a directory included.
    virtual bool exists(const std::string& name) = 0;

    // Opens an existing file without truncating it, positioned at 0.
    virtual HandleResult open(const std::string& name, Access access) = 0;

    // Creates a new, empty file open for reading and writing; never replaces
    // or follows what already stands under the name.
    virtual HandleResult create(const std::string& name) = 0;

    // One read request; a count of 0 means the end of the file.
    virtual CountResult read(Handle handle, std::byte* buffer, std::size_t size) = 0;

    // One write request. The count falls short of size only when the system
    // stored no more bytes; a refusal after some bytes were stored still
    // reports the bytes stored in count.
    virtual CountResult write(Handle handle, const std::byte* data, std::size_t size) = 0;

    // Moves the file pointer to offset from the start; returns the new
    // position. A file that cannot be positioned (a pipe, a terminal) takes
    // the move as a device does, without moving: its transfers go on where
    // it stands, and its position counts the bytes as if it had moved.
    virtual OffsetResult seek(Handle handle, std::int64_t offset) = 0;

    // The position of a handle the layer opened: where its next transfer
    // goes.
    virtual std::int64_t position(Handle handle) = 0;

    // The result of a close is of no use to the library.
    virtual void close(Handle handle) = 0;

    // The absolute path of the current directory, if the system can tell it.
    virtual std::optional<std::string> current_directory() = 0;

    virtual bool is_terminal(Handle handle) = 0;

    // The layer's own memory for the size bytes of the handle's file from
    // offset on, when it holds all of them (for writing: when they can all
    // be put there), so that a statement may move them itself instead of
    // asking for them piece by piece; the handle then stands after them, and
    // bytes put there count as written. Null when the layer keeps no such
    // memory: the statement then asks as usual.
    virtual std::byte* bytes_in_memory(Handle /*handle*/, std::int64_t /*offset*/, std::size_t /*size*/,
                                       bool /*for_writing*/) {
        return nullptr;
    }

    // A layer that keeps written bytes to hand them on later reports their
    // refusal through the handler; one that hands every write on at once
    // has nothing to report.
    virtual void on_deferred_write_failure(DeferredWriteFailure /*handler*/) {}
};

}  // namespace run_time
