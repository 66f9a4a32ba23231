#include "buffered_files.h"

#include <algorithm>

namespace run_time {

// The standard streams are described the first time they are used; they
// stay where the system puts them and have no window.
BufferedFiles::OpenHandle* BufferedFiles::described(Handle handle) {
    if (OpenHandle* open = kept(handle)) return open;
    if (handle < standard_input || handle > standard_error) return nullptr;
    SystemOpened stream = system_.standard_stream(handle);
    OpenHandle& open = handles_[static_cast<std::size_t>(handle)];
    open = {};
    open.in_use = true;
    open.system = stream.handle;
    open.identity = stream.identity;
    return &open;
}

HandleResult BufferedFiles::keep(const SystemOpened& opened, const std::string& name) {
    if (opened.error != FileError::none) return {opened.error, -1};
    // A directory is no record file, whatever access was asked for.
    if (opened.kind == FileKind::directory) {
        system_.close(opened.handle);
        return {FileError::access_denied, -1};
    }
    auto free = std::find_if(handles_.begin() + standard_error + 1, handles_.end(),
                             [](const OpenHandle& open) { return !open.in_use; });
    if (free == handles_.end()) {
        system_.close(opened.handle);
        return {FileError::too_many_open_files, -1};
    }
    *free = {};
    free->in_use = true;
    free->system = opened.handle;
    free->positioned = opened.kind == FileKind::regular_file || opened.kind == FileKind::positioned_device;
    free->access = opened.access;
    free->identity = opened.identity;
    // A window is filled from the file before it takes written bytes, so a
    // handle that may not read goes to the system directly.
    if (opened.kind == FileKind::regular_file && opened.access != Access::write && opened.identity) {
        free->window = windows_.attach(*opened.identity);
    }
    if (opened.kind == FileKind::fifo) {
        free->fifo = true;
        free->own_other_end = opened.access == Access::read_write;
        free->name = name;
        take_kept_pipe_end(*free);
    }
    return {FileError::none, static_cast<Handle>(free - handles_.begin())};
}

// A pipe opened again goes on with the end its last unit kept, which has
// given up the program's own other end already when it transferred.
void BufferedFiles::take_kept_pipe_end(OpenHandle& open) {
    if (!open.identity) return;
    for (std::optional<KeptPipeEnd>& kept : kept_pipe_ends_) {
        if (kept && kept->identity == *open.identity) {
            system_.close(open.system);
            open.system = kept->system;
            open.own_other_end = kept->own_other_end;
            kept.reset();
            return;
        }
    }
}

bool BufferedFiles::keep_pipe_end(const OpenHandle& closing) {
    if (!closing.identity) return false;
    for (std::optional<KeptPipeEnd>& kept : kept_pipe_ends_) {
        if (!kept) {
            kept = KeptPipeEnd{*closing.identity, closing.system, closing.own_other_end};
            return true;
        }
    }
    return false;
}

// Without the program's own end of the other side, a reader meets the end
// of the pipe when its writer closes, and written bytes wait for a reader.
// Were the end kept, the program would wait on itself for ever, or take
// its own bytes back: an end that cannot be opened in its place (too many
// open files) fails the transfer or the close that needed it.
FileError BufferedFiles::give_up_other_end(OpenHandle& open, Access side) {
    open.own_other_end = false;
    SystemOpened reopened = system_.reopen_pipe_end(open.system, *open.name, side);
    if (reopened.error == FileError::none) open.system = reopened.handle;
    return reopened.error;
}

bool BufferedFiles::exists(const std::string& name) {
    return system_.exists(name);
}

HandleResult BufferedFiles::open(const std::string& name, Access access) {
    return keep(system_.open(name, access), name);
}

// A file that an open creates is there for everyone to see: the bytes
// written before the open reach the system first, so that a refusal of
// them ends the run before the file exists, as it would have without the
// windows.
HandleResult BufferedFiles::create(const std::string& name) {
    if (!windows_.hand_on_written()) return {FileError::handing_on_refused, -1};
    return keep(system_.create(name), name);
}

CountResult BufferedFiles::read(Handle handle, std::byte* buffer, std::size_t size) {
    OpenHandle* open = described(handle);
    if (open == nullptr) return {FileError::bad_handle, 0};
    if (open->window != nullptr) {
        CountResult result = windows_.read(*open->window, {handle, open->system}, open->offset, buffer, size);
        open->offset += static_cast<std::int64_t>(result.count);
        return result;
    }
    // The console never shows a prompt, and a pipe is never waited on,
    // before the file bytes written ahead of them.
    if (!windows_.hand_on_written()) return {FileError::handing_on_refused, 0};
    CountResult result = open->positioned ? system_.read_at(open->system, open->offset, buffer, size)
                                          : system_.read(open->system, buffer, size);
    open->offset += static_cast<std::int64_t>(result.count);
    // The first bytes show that a writer has come: only then may the
    // program's own writing end go, or a writer that comes late would find
    // the pipe ended.
    if (open->own_other_end && result.count > 0) {
        open->written_unread = false;
        if (FileError refused = give_up_other_end(*open, Access::read); refused != FileError::none) {
            return {refused, result.count};
        }
    }
    return result;
}

CountResult BufferedFiles::write(Handle handle, const std::byte* data, std::size_t size) {
    OpenHandle* open = described(handle);
    if (open == nullptr) return {FileError::bad_handle, 0};
    // A handle that may not write has its writes refused by the system, as
    // they would be without a window.
    if (open->window != nullptr && open->access == Access::read_write) {
        CountResult result = windows_.write(*open->window, {handle, open->system}, open->offset, data, size);
        open->offset += static_cast<std::int64_t>(result.count);
        return result;
    }
    return write_past_windows(*open, handle, data, size);
}

// A write that does not go through a window (the console, a handle that may
// only write, a device) goes after every byte written before it, and may
// change a file that has a window: that window is filled again before it is
// used. The other windows still hold what their files do. A pipe's bytes
// are gathered and wait as a window's do.
CountResult BufferedFiles::write_past_windows(OpenHandle& open, Handle handle, const std::byte* data,
                                              std::size_t size) {
    if (open.fifo && open.access != Access::read) {
        CountResult result = windows_.gather({handle, open.system}, data, size);
        open.offset += static_cast<std::int64_t>(result.count);
        if (open.own_other_end && result.count > 0) open.written_unread = true;
        return result;
    }
    if (!windows_.hand_on_written()) return {FileError::handing_on_refused, 0};
    CountResult result = open.positioned ? system_.write_at(open.system, open.offset, data, size)
                                         : system_.write(open.system, data, size);
    open.offset += static_cast<std::int64_t>(result.count);
    if (open.own_other_end && result.count > 0) open.written_unread = true;
    if (open.identity) {
        windows_.forget(*open.identity);
    } else {
        windows_.forget_all();
    }
    return result;
}

// A move costs no system call; like lseek, it refuses to stand before the
// start of the file. A handle that cannot be positioned takes it without
// moving.
OffsetResult BufferedFiles::seek(Handle handle, std::int64_t offset) {
    OpenHandle* open = described(handle);
    if (open == nullptr) return {FileError::bad_handle, 0};
    if (offset < 0) return {FileError::invalid_access, 0};
    open->offset = offset;
    return {FileError::none, offset};
}

std::int64_t BufferedFiles::position(Handle handle) {
    OpenHandle* open = described(handle);
    return open != nullptr ? open->offset : 0;
}

// The entry is emptied before the system's handle is closed; the window
// hands its written bytes on through that handle first.
FileError BufferedFiles::close(Handle handle) {
    if (handle <= standard_error) return FileError::none;
    OpenHandle* open = kept(handle);
    if (open == nullptr) return FileError::none;
    OpenHandle closing = *open;
    *open = {};
    if (closing.window != nullptr) windows_.detach(*closing.window, handle);
    // A pipe's gathered bytes go through the handle that wrote them, before
    // it changes or goes; after a refusal no end is waited for.
    if (!windows_.hand_on_gathered(handle)) closing.own_other_end = false;
    // Bytes written into a pipe that nobody has read yet wait for a reader,
    // as a writer that opens a FIFO waits: the program's own reading end
    // goes, and the bytes stay in the pipe for the reader that comes.
    FileError refused = FileError::none;
    if (closing.own_other_end && closing.written_unread) refused = give_up_other_end(closing, Access::write);
    if (!(closing.fifo && keep_pipe_end(closing))) system_.close(closing.system);
    return refused;
}

void BufferedFiles::hand_on_written() {
    windows_.hand_on_written();
}

std::optional<FileIdentity> BufferedFiles::identity(Handle handle) {
    OpenHandle* open = described(handle);
    return open != nullptr ? open->identity : std::nullopt;
}

std::optional<std::string> BufferedFiles::current_directory() {
    return system_.current_directory();
}

bool BufferedFiles::is_terminal(Handle handle) {
    OpenHandle* open = described(handle);
    return open != nullptr && system_.is_terminal(open->system);
}

std::optional<std::size_t> BufferedFiles::bytes_waiting(Handle handle) {
    OpenHandle* open = described(handle);
    return open != nullptr ? system_.bytes_waiting(open->system) : std::nullopt;
}

void BufferedFiles::mark_written(Handle handle, std::int64_t offset, std::size_t size) {
    OpenHandle& open = handles_[static_cast<std::size_t>(handle)];
    windows_.mark_written(*open.window, {handle, open.system}, offset, size);
}

}  // namespace run_time
