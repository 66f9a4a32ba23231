// The file layer as the record files and the console use it: files opened by
// name, transfers on small handle numbers, and the bytes of records held in
// memory. The buffered layer (buffered_files.h) is the one the programs run
// on; the tests put a fake in its place that records every request.
//
// Written bytes may be held and handed to the system later. Every call that
// may hand such bytes on returns what the system said of them beside its own
// result: the layer never reports a failure upward by itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace run_time {

// The layer's own causes for a refused request; each system's error codes
// are turned into these in one place (files/posix, files/windows).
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

// Which file a handle reaches, whatever the name it was opened with: the
// device and inode, or the volume serial number and file index.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t index = 0;
    bool operator==(const FileIdentity&) const = default;
};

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

// Written bytes that the layer held and then handed on, refused by the
// system: the handle that wrote them (when two handles of one file wrote
// into its window, the one that wrote last, which the units never meet: one
// file is never bound to two units), what the system said (a count short of
// size without an error when it stored no more) and how many there were.
struct WriteRefusal {
    bool refused = false;
    Handle handle = -1;
    CountResult result;
    std::size_t size = 0;
};

// A transfer's own result, and the refusal of the written bytes handed on
// before it. A transfer whose handing on was refused is not made.
struct TransferResult {
    CountResult result;
    WriteRefusal handed_on;
};

// The place of a record's bytes in the layer's memory; null when the layer
// does not hold them.
struct RecordPlace {
    std::byte* bytes = nullptr;
    WriteRefusal handed_on;
};

class FileServices {
public:
    virtual ~FileServices() = default;

    // True when the name exists, a directory included.
    virtual bool exists(const std::string& name) = 0;

    // Opens an existing file without truncating it, positioned at 0. A
    // directory is refused with access denied.
    virtual HandleResult open(const std::string& name, Access access) = 0;

    // Creates a new, empty file open for reading and writing; never replaces
    // or follows what already stands under the name.
    virtual HandleResult create(const std::string& name) = 0;

    // One read request; a count of 0 means the end of the file.
    virtual TransferResult read(Handle handle, std::byte* buffer, std::size_t size) = 0;

    // One write request. The count falls short of size only when the system
    // stored no more bytes; a refusal after some bytes were stored still
    // reports the bytes stored in count.
    virtual TransferResult write(Handle handle, const std::byte* data, std::size_t size) = 0;

    // Moves the handle to offset from the start; returns the new position. A
    // file that cannot be positioned (a pipe, a terminal) takes the move as
    // a device does, without moving: its transfers go on where it stands,
    // and its position counts the bytes as if it had moved.
    virtual OffsetResult seek(Handle handle, std::int64_t offset) = 0;

    // Where the handle's next transfer goes.
    virtual std::int64_t position(Handle handle) = 0;

    // Which file the handle reaches; unknown when the system cannot tell.
    virtual std::optional<FileIdentity> identity(Handle handle) = 0;

    // Closes the handle, whatever the system says of the written bytes it
    // hands on first.
    virtual WriteRefusal close(Handle handle) = 0;

    // Hands every written byte the layer holds to the system.
    virtual WriteRefusal hand_on_written() = 0;

    // The layer's memory for the size bytes of the handle's file from offset
    // on, when it holds all of them (for writing: when they can all be put
    // there), so that a statement may move them itself instead of asking for
    // them piece by piece; the handle then stands after them. Bytes put
    // there count as written once mark_written names them.
    virtual RecordPlace bytes_in_memory(Handle handle, std::int64_t offset, std::size_t size, bool for_writing) = 0;
    virtual void mark_written(Handle handle, std::int64_t offset, std::size_t size) = 0;

    // The absolute path of the current directory, if the system can tell it.
    virtual std::optional<std::string> current_directory() = 0;

    virtual bool is_terminal(Handle handle) = 0;
};

}  // namespace run_time
