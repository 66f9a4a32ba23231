// The system's own file calls, as thin as each system allows: the buffered
// layer above keeps every handle's position, window and rules, written once
// for every system. A system layer holds no cursor, no buffer and no state
// of its own beyond its error mapping.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "file_services.h"

namespace run_time {

// A POSIX descriptor or a Windows HANDLE.
using SystemHandle = std::intptr_t;

enum class FileKind {
    regular_file,       // positioned, and kept in memory
    positioned_device,  // positioned, such as a disk named as the file
    directory,
    stream,             // a pipe, a terminal, a device: bytes come and go in turn
    // A pipe whose ends the system counts (a POSIX FIFO or pipe): its
    // reader meets the end only when no handle may write to it, one of the
    // program's own included, and its writer is refused when none may read.
    fifo,
};

// An opened handle and what the system says of it. The identity is unknown
// when the system could not describe the handle.
struct SystemOpened {
    FileError error = FileError::none;
    SystemHandle handle = -1;
    FileKind kind = FileKind::stream;
    std::optional<FileIdentity> identity;
    Access access = Access::read_write;
};

class SystemFiles {
public:
    virtual ~SystemFiles() = default;

    virtual bool exists(const std::string& name) = 0;
    // Opens an existing file without truncating it.
    virtual SystemOpened open(const std::string& name, Access access) = 0;
    // Creates a new, empty file for reading and writing; never follows or
    // replaces what stands under the name.
    virtual SystemOpened create(const std::string& name) = 0;
    // The standard input, output or error as the process received it.
    virtual SystemOpened standard_stream(Handle which) = 0;

    // One read request at offset; a count of 0 at the end of the file.
    virtual CountResult read_at(SystemHandle handle, std::int64_t offset, std::byte* buffer, std::size_t size) = 0;
    // All of the bytes at offset, in as many requests as the system needs,
    // or how many it stored before it refused the rest or stored no more.
    virtual CountResult write_at(SystemHandle handle, std::int64_t offset, const std::byte* data,
                                 std::size_t size) = 0;
    // The same where the system stands, for what cannot be positioned.
    virtual CountResult read(SystemHandle handle, std::byte* buffer, std::size_t size) = 0;
    virtual CountResult write(SystemHandle handle, const std::byte* data, std::size_t size) = 0;

    // Replaces a handle of a fifo that may both read and write by one that
    // may only do the one asked for, so that the program no longer counts as
    // the pipe's other end; the pipe is never left without an end of either
    // side meanwhile. An end for writing waits for a reader. After a
    // refusal the old handle stays as it was.
    virtual SystemOpened reopen_pipe_end(SystemHandle handle, const std::string& name, Access access) = 0;
    virtual void close(SystemHandle handle) = 0;
    virtual std::optional<std::string> current_directory() = 0;
    virtual bool is_terminal(SystemHandle handle) = 0;
    // How many bytes a terminal holds that a read takes without waiting for
    // more typing; unknown where the system cannot tell.
    virtual std::optional<std::size_t> bytes_waiting(SystemHandle handle) = 0;
};

}  // namespace run_time
