// The file layer as the record files and the console use it: files opened by
// name, transfers on small handle numbers, and the bytes of records held in
// memory. The buffered layer (buffered_files.h) is the one the programs run
// on; the tests put a fake in its place that records every request.
//
// Written bytes may be held and handed to the system later. When the system
// refuses them, the layer keeps that refusal, as a stream keeps its error,
// until the caller takes it (take_refusal); meanwhile it makes no transfer:
// every call that would fails with handing_on_refused. The layer never
// reports a failure upward by itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "handle.h"
#include "held_records.h"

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
    // Not made: the layer keeps a refusal of written bytes it handed on.
    handing_on_refused,
    other,
};

enum class Access { read, write, read_write };

// Which file a handle reaches, whatever the name it was opened with: the
// device and inode, or the volume serial number and file index.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t index = 0;
    bool operator==(const FileIdentity&) const = default;
};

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
    Handle handle = -1;
    CountResult result;
    std::size_t size = 0;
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
    // or follows what already stands under the name. The written bytes the
    // layer holds are handed on first.
    virtual HandleResult create(const std::string& name) = 0;

    // One read request; a count of 0 means the end of the file.
    virtual CountResult read(Handle handle, std::byte* buffer, std::size_t size) = 0;

    // One write request. The count falls short of size only when the system
    // stored no more bytes; a refusal after some bytes were stored still
    // reports the bytes stored in count.
    virtual CountResult write(Handle handle, const std::byte* data, std::size_t size) = 0;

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
    // hands on first; the failure of what the close had to do besides, such
    // as the end of a pipe that it could not open in place of the handle
    // (the handle is closed all the same).
    virtual FileError close(Handle handle) = 0;

    // Hands every written byte the layer holds to the system.
    virtual void hand_on_written() = 0;

    // The refusal of written bytes handed on that the layer keeps, if any;
    // taking it lets the layer transfer again.
    virtual std::optional<WriteRefusal> take_refusal() = 0;

    // The layer's memory for the size bytes of the handle's file from offset
    // on, when it holds all of them (for writing: when they can all be put
    // there), so that a statement may move them itself instead of asking for
    // them piece by piece; the handle then stands after them. Null when it
    // does not, or when handing bytes on to make room was refused. Bytes put
    // there count as written once mark_written names them.
    virtual std::byte* bytes_in_memory(Handle handle, std::int64_t offset, std::size_t size, bool for_writing) = 0;
    virtual void mark_written(Handle handle, std::int64_t offset, std::size_t size) = 0;

    // What the layer holds in memory of the handle's file for records of
    // the size, as it stands now; true until anything changes it.
    virtual HeldRecords held_records(Handle handle, std::size_t size) = 0;
    // The record at the place to write that held gave was filled: it counts
    // as written, and held describes what the layer holds after it.
    virtual void mark_held_written(HeldRecords& held) = 0;

    // The absolute path of the current directory, if the system can tell it.
    virtual std::optional<std::string> current_directory() = 0;

    virtual bool is_terminal(Handle handle) = 0;
    // How many bytes a terminal holds that a read takes without waiting for
    // more typing; unknown where the system cannot tell.
    virtual std::optional<std::size_t> bytes_waiting(Handle handle) = 0;
};

}  // namespace run_time
