// An in-memory file system in place of the system's file services: it keeps
// files as byte strings, records every request the library makes, and
// refuses the requests a test tells it to refuse.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "file_services.h"

namespace testing_support {

using run_time::Access;
using run_time::FileError;
using run_time::Handle;

enum class RequestKind {
    exists,
    open,
    create,
    read,
    write,
    seek,
    close,
    current_directory,
    is_terminal,
    bytes_in_memory,
    mark_written,
    mark_held_written,
};

struct Request {
    RequestKind kind;
    std::string name{};      // exists, open, create
    Access access = Access::read_write;  // open
    Handle handle = -1;      // read, write, seek, close, is_terminal, bytes_in_memory, mark_written
    std::size_t size = 0;    // read, write, bytes_in_memory, mark_written: bytes asked for
    std::int64_t offset = 0; // read, write, bytes_in_memory, mark_written, mark_held_written: file position;
                             // seek: the target
    std::string data{};      // write, mark_written, mark_held_written: the bytes handed over
    bool for_writing = false;  // bytes_in_memory
};

// What a refusal rule sees of a request before the fake carries it out.
using RefusalRule = std::function<std::optional<FileError>(const Request&)>;

class FakeFileServices final : public run_time::FileServices {
public:
    FakeFileServices();

    // ---- setting up
    void add_file(const std::string& name, std::string bytes, bool readable = true, bool writable = true);
    void add_directory(const std::string& name);
    // The system reports the file opened by name as the file of existing,
    // as for a link (the bytes of the two stay apart in the fake).
    void same_identity(const std::string& name, const std::string& existing) { identity_of_[name] = existing; }
    // A device named as a file (a pipe, a terminal): its bytes come and go in
    // turn, wherever it is asked to move; a move is taken without moving.
    void add_device(const std::string& name, std::string bytes);
    // Console streams: text for standard input, and whether it is a terminal.
    void set_standard_input(std::string bytes, bool terminal = false);
    // Each terminal read returns the next of these pieces; then 0 bytes.
    void set_terminal_reads(std::deque<std::string> pieces);
    // Pieces typed only when a read waits for them, after those above: the
    // terminal does not count them among the bytes waiting.
    void type_later(std::deque<std::string> pieces) { terminal_later_ = std::move(pieces); }
    void set_current_directory(std::optional<std::string> directory);
    // Requests that match a rule are refused with its cause, before they act.
    void refuse(RefusalRule rule);
    // The next writes store only this many bytes each (without an error).
    void limit_write(std::size_t bytes_stored);
    // The next write request stores this many of its bytes, then is refused
    // with the cause (a device that fills up in the middle of a request).
    void store_then_refuse(std::size_t bytes_stored, FileError cause);
    // Reads deliver at most this many bytes each.
    void limit_read(std::size_t bytes_delivered);
    // The name is made to exist by another program right after the existence test.
    void appear_after_existence_test(const std::string& name);
    // Records of files (not devices) are served from memory, as the buffered
    // layer serves them from its windows, and held for the statements after
    // (held_records): a handle holds every record of its file for reading,
    // and for writing the one where the bytes it wrote last end, while the
    // fake meets no other request. By default every record goes piece by
    // piece. A refused bytes_in_memory request is not served.
    void serve_from_memory(bool serve) { serve_from_memory_ = serve; }

    // ---- looking
    const std::vector<Request>& requests() const { return requests_; }
    std::vector<Request> requests_of(RequestKind kind) const;
    bool has_file(const std::string& name) const;
    const std::string& file(const std::string& name) const;
    const std::string& standard_output() const { return standard_output_; }
    const std::string& standard_error() const { return standard_error_; }
    std::size_t open_handles() const;
    // The access an open handle was granted.
    std::optional<Access> access_of(Handle handle) const;

    // ---- the services
    bool exists(const std::string& name) override;
    run_time::HandleResult open(const std::string& name, Access access) override;
    run_time::HandleResult create(const std::string& name) override;
    run_time::CountResult read(Handle handle, std::byte* buffer, std::size_t size) override;
    run_time::CountResult write(Handle handle, const std::byte* data, std::size_t size) override;
    run_time::OffsetResult seek(Handle handle, std::int64_t offset) override;
    std::int64_t position(Handle handle) override;
    // Each name is a file of its own, unless same_identity says otherwise.
    std::optional<run_time::FileIdentity> identity(Handle handle) override;
    // A refused close stands for written bytes the system refused when the
    // close handed them on: one byte, with the rule's cause. The fake keeps
    // that refusal until it is taken, and refuses every transfer meanwhile.
    FileError close(Handle handle) override;
    // The fake holds no written bytes: nothing to hand on.
    void hand_on_written() override {}
    std::optional<run_time::WriteRefusal> take_refusal() override { return std::exchange(refusal_, std::nullopt); }
    std::byte* bytes_in_memory(Handle handle, std::int64_t offset, std::size_t size, bool for_writing) override;
    void mark_written(Handle handle, std::int64_t offset, std::size_t size) override;
    run_time::HeldRecords held_records(Handle handle, std::size_t size) override;
    void mark_held_written(run_time::HeldRecords& held) override;
    std::optional<std::string> current_directory() override;
    bool is_terminal(Handle handle) override;
    // At a terminal, the bytes of the pieces still to come; elsewhere unknown.
    std::optional<std::size_t> bytes_waiting(Handle handle) override;

private:
    struct Node {
        std::string bytes;
        bool directory = false;
        bool readable = true;
        bool writable = true;
        bool device = false;
    };
    struct OpenFile {
        std::string name;
        Access access;
        // Where the data stand; for a device, position is only what the
        // library was told by the moves and counts.
        std::int64_t position = 0;
        std::int64_t device_position = 0;
        // Where the bytes the handle wrote last end.
        std::optional<std::size_t> written_end;
        // The copy of the file that the records held for the handle
        // describe: a record written there reaches the file only when it is
        // marked written, as a window's bytes reach it only when handed on.
        std::string held_bytes{};
    };

    run_time::HeldRecords describe_held(Handle handle, OpenFile& open_file, std::size_t size);

    // The offset at which the handle's data are transferred.
    std::int64_t& data_position(OpenFile& open_file);

    std::optional<FileError> refusal(const Request& request) const;
    // Every request is recorded, and changes what the fake holds for the
    // statements: the records held before it are held no more.
    Request& record(Request request);

    std::map<std::string, Node> nodes_;
    std::map<Handle, OpenFile> open_files_;
    std::map<std::string, std::string> identity_of_;
    Handle next_handle_ = 5;
    std::vector<Request> requests_;
    std::vector<RefusalRule> rules_;
    std::optional<std::size_t> write_limit_;
    std::optional<std::size_t> read_limit_;
    std::optional<std::pair<std::size_t, FileError>> partial_refusal_;
    std::optional<std::string> appearing_name_;
    std::optional<std::string> current_directory_ = std::string("/work");
    std::string standard_input_;
    std::size_t standard_input_position_ = 0;
    bool terminal_ = false;
    std::deque<std::string> terminal_reads_;
    std::deque<std::string> terminal_later_;
    std::string standard_output_;
    std::string standard_error_;
    bool serve_from_memory_ = false;
    // The bytes of the record last served from memory.
    std::string served_;
    // Moves with every request and every change of a file.
    std::uint64_t version_ = 0;
    std::optional<run_time::WriteRefusal> refusal_;
};

}  // namespace testing_support
