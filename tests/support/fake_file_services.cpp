/*
 * Stands in for the file system in tests: files, directories and devices live in memory by name,
 * and each open handle refers to its node by that name. Most calls are first logged as a Request
 * and then put to the rules given to refuse, so a test can both see what was asked and make a
 * chosen request fail. Data moves either through read and write or through memory handed out by
 * bytes_in_memory and held_records; changes to that memory reach the file only when the matching
 * mark call is made. A refused close is remembered in refusal_ and makes later reads and writes
 * fail.
 */
#include "fake_file_services.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace testing_support {

using run_time::CountResult;
using run_time::HandleResult;
using run_time::HeldRecords;
using run_time::OffsetResult;
using run_time::WriteRefusal;

FakeFileServices::FakeFileServices() = default;

// Replaces any node of the same name, contents and permissions included. version_ goes up because
// describe_held stamps held records with it.
void FakeFileServices::add_file(const std::string& name, std::string bytes, bool readable, bool writable) {
    ++version_;
    nodes_[name] = Node{std::move(bytes), false, readable, writable};
}

void FakeFileServices::add_directory(const std::string& name) {
    nodes_[name] = Node{{}, true, true, true};
}

void FakeFileServices::add_device(const std::string& name, std::string bytes) {
    nodes_[name] = Node{std::move(bytes), false, true, true, true};
}

// Where the next byte is read or written. A device keeps its own position, which seek does not
// touch; for a file it is the ordinary position. The result is a reference, and read and write
// compare its address to tell the two cases apart.
std::int64_t& FakeFileServices::data_position(OpenFile& open_file) {
    return nodes_.at(open_file.name).device ? open_file.device_position : open_file.position;
}

void FakeFileServices::set_standard_input(std::string bytes, bool terminal) {
    standard_input_ = std::move(bytes);
    standard_input_position_ = 0;
    terminal_ = terminal;
}

void FakeFileServices::set_terminal_reads(std::deque<std::string> pieces) {
    terminal_ = true;
    terminal_reads_ = std::move(pieces);
}

void FakeFileServices::set_current_directory(std::optional<std::string> directory) {
    current_directory_ = std::move(directory);
}

// Rules are asked in the order they were added, and the first one that returns a cause decides.
void FakeFileServices::refuse(RefusalRule rule) {
    rules_.push_back(std::move(rule));
}

// Holds for every later write to a file, unlike store_then_refuse, which is used up by one write.
// Console output is not cut by it.
void FakeFileServices::limit_write(std::size_t bytes_stored) {
    write_limit_ = bytes_stored;
}

// The next write that no rule refuses stores at most this many bytes and still reports the cause:
// with 3, a write of 10 bytes stores 3 and returns the count 3 together with the error. It
// replaces write_limit_ for that write and applies to the console too.
void FakeFileServices::store_then_refuse(std::size_t bytes_stored, FileError cause) {
    partial_refusal_ = {bytes_stored, cause};
}

void FakeFileServices::limit_read(std::size_t bytes_delivered) {
    read_limit_ = bytes_delivered;
}

// Lets a test play a file made by someone else between the test for existence and the creation:
// exists answers from the state before, then the name appears, and a following create gets
// file_exists.
void FakeFileServices::appear_after_existence_test(const std::string& name) {
    appearing_name_ = name;
}

std::vector<Request> FakeFileServices::requests_of(RequestKind kind) const {
    std::vector<Request> found;
    std::copy_if(requests_.begin(), requests_.end(), std::back_inserter(found),
                 [kind](const Request& request) { return request.kind == kind; });
    return found;
}

// A device counts as a file here; only directories are left out.
bool FakeFileServices::has_file(const std::string& name) const {
    auto node = nodes_.find(name);
    return node != nodes_.end() && !node->second.directory;
}

// Throws out_of_range for an unknown name, so a mistaken test fails instead of comparing with
// empty bytes.
const std::string& FakeFileServices::file(const std::string& name) const {
    auto node = nodes_.find(name);
    if (node == nodes_.end()) throw std::out_of_range("no file " + name);
    return node->second.bytes;
}

std::size_t FakeFileServices::open_handles() const {
    return open_files_.size();
}

std::optional<Access> FakeFileServices::access_of(Handle handle) const {
    auto open_file = open_files_.find(handle);
    if (open_file == open_files_.end()) return std::nullopt;
    return open_file->second.access;
}

std::optional<FileError> FakeFileServices::refusal(const Request& request) const {
    for (const RefusalRule& rule : rules_) {
        if (std::optional<FileError> cause = rule(request)) return cause;
    }
    return std::nullopt;
}

// Requests are logged before the rules are asked, so refused ones appear in the log as well. open
// and create use the returned reference before anything else is recorded.
Request& FakeFileServices::record(Request request) {
    ++version_;
    requests_.push_back(std::move(request));
    return requests_.back();
}

bool FakeFileServices::exists(const std::string& name) {
    record({RequestKind::exists, name});
    bool found = nodes_.contains(name);
    // Happens once: the name is reset, so later calls see an ordinary file. found was taken
    // beforehand and is not affected.
    if (appearing_name_ && *appearing_name_ == name) {
        nodes_[name] = Node{};
        appearing_name_.reset();
    }
    return found;
}

HandleResult FakeFileServices::open(const std::string& name, Access access) {
    Request& request = record({RequestKind::open, name, access});
    // The order of the tests fixes which error is seen: a rule comes first, then a missing name,
    // then a directory, then the permissions.
    if (std::optional<FileError> cause = refusal(request)) return {*cause, -1};
    auto node = nodes_.find(name);
    if (node == nodes_.end()) return {FileError::not_found, -1};
    if (node->second.directory) return {FileError::access_denied, -1};
    // Read-write access differs from both single modes, so it needs both permissions.
    bool wants_read = access != Access::write;
    bool wants_write = access != Access::read;
    if ((wants_read && !node->second.readable) || (wants_write && !node->second.writable)) {
        return {FileError::access_denied, -1};
    }
    // Numbers only go up, so a closed handle's number is not given to a later file.
    Handle handle = next_handle_++;
    open_files_[handle] = OpenFile{name, access, 0, 0, std::nullopt, {}};
    return {FileError::none, handle};
}

HandleResult FakeFileServices::create(const std::string& name) {
    Request& request = record({RequestKind::create, name});
    if (std::optional<FileError> cause = refusal(request)) return {*cause, -1};
    // Any node of that name counts, a directory or device too.
    if (nodes_.contains(name)) return {FileError::file_exists, -1};
    nodes_[name] = Node{};
    Handle handle = next_handle_++;
    open_files_[handle] = OpenFile{name, Access::read_write, 0, 0, std::nullopt, {}};
    return {FileError::none, handle};
}

CountResult FakeFileServices::read(Handle handle, std::byte* buffer, std::size_t size) {
    Request request{RequestKind::read};
    request.handle = handle;
    request.size = size;
    // Standard input has no entry in open_files_ and is served apart; neither the rules nor
    // read_limit_ apply to it.
    if (handle == run_time::standard_input) {
        record(request);
        if (refusal_) return {FileError::handing_on_refused, 0};
        if (terminal_) {
            // The pieces in terminal_later_ become available only when a read finds the first
            // queue empty. With both queues empty the read returns 0 bytes, the end of the input.
            if (terminal_reads_.empty() && !terminal_later_.empty()) terminal_reads_.swap(terminal_later_);
            if (terminal_reads_.empty()) return {FileError::none, 0};
            // One read takes one piece, cut to size, and does not join it with the next, as a
            // terminal hands over one line at a time.
            std::string piece = terminal_reads_.front().substr(0, size);
            terminal_reads_.pop_front();
            std::memcpy(buffer, piece.data(), piece.size());
            return {FileError::none, piece.size()};
        }
        std::size_t count = std::min(size, standard_input_.size() - standard_input_position_);
        std::memcpy(buffer, standard_input_.data() + standard_input_position_, count);
        standard_input_position_ += count;
        return {FileError::none, count};
    }
    auto open_file = open_files_.find(handle);
    // The logged offset is the one before the transfer. It must be set before record, which stores
    // a copy.
    if (open_file != open_files_.end()) request.offset = data_position(open_file->second);
    record(request);
    if (refusal_) return {FileError::handing_on_refused, 0};
    if (std::optional<FileError> cause = refusal(request)) return {*cause, 0};
    if (open_file == open_files_.end()) return {FileError::bad_handle, 0};
    if (open_file->second.access == Access::write) return {FileError::bad_handle, 0};
    const std::string& bytes = nodes_.at(open_file->second.name).bytes;
    auto position = static_cast<std::size_t>(data_position(open_file->second));
    // Past the end the count is 0 rather than an underflowed difference. With 10 bytes in the
    // file, a read of 4 at position 8 gives 2 and one at position 12 gives none.
    std::size_t count = position < bytes.size() ? std::min(size, bytes.size() - position) : 0;
    if (read_limit_) count = std::min(count, *read_limit_);
    std::memcpy(buffer, bytes.data() + position, count);
    open_file->second.position += static_cast<std::int64_t>(count);
    // For a file both names mean the same variable, and adding again would count the bytes twice.
    // For a device both positions move: after a seek to 100, a first read of 4 bytes takes them
    // from device position 0 and leaves position 104 and device position 4.
    if (&data_position(open_file->second) != &open_file->second.position) {
        open_file->second.device_position += static_cast<std::int64_t>(count);
    }
    return {FileError::none, count};
}

CountResult FakeFileServices::write(Handle handle, const std::byte* data, std::size_t size) {
    Request request{RequestKind::write};
    request.handle = handle;
    request.size = size;
    // Keeps all the bytes offered, even when a limit lets only some of them be stored.
    request.data.assign(reinterpret_cast<const char*>(data), size);
    auto open_file = open_files_.find(handle);
    if (open_file != open_files_.end()) request.offset = data_position(open_file->second);
    record(request);
    if (refusal_) return {FileError::handing_on_refused, 0};
    if (std::optional<FileError> cause = refusal(request)) return {*cause, 0};
    bool console = handle == run_time::standard_output || handle == run_time::standard_error;
    std::size_t count = write_limit_ && !console ? std::min(size, *write_limit_) : size;
    std::optional<FileError> late_refusal;
    if (partial_refusal_) {
        count = std::min(size, partial_refusal_->first);
        late_refusal = partial_refusal_->second;
        partial_refusal_.reset();
    }
    // Comes before the handle is looked up, because the console handles are not opened through
    // open.
    if (console) {
        (handle == run_time::standard_output ? standard_output_ : standard_error_) += request.data.substr(0, count);
        return {late_refusal.value_or(FileError::none), count};
    }
    if (open_file == open_files_.end()) return {FileError::bad_handle, 0};
    if (open_file->second.access == Access::read) return {FileError::bad_handle, 0};
    std::string& bytes = nodes_.at(open_file->second.name).bytes;
    auto position = static_cast<std::size_t>(data_position(open_file->second));
    // Writing beyond the end fills the gap with zero bytes: 3 bytes written at position 8 of a
    // 5-byte file make it 11 long, with zeros at 5 to 7.
    if (bytes.size() < position + count) bytes.resize(position + count, '\0');
    bytes.replace(position, count, request.data.substr(0, count));
    open_file->second.position += static_cast<std::int64_t>(count);
    if (&data_position(open_file->second) != &open_file->second.position) {
        open_file->second.device_position += static_cast<std::int64_t>(count);
    }
    // Remembered for describe_held, which offers a place to write only after a handle has written
    // something.
    open_file->second.written_end = position + count;
    return {late_refusal.value_or(FileError::none), count};
}

OffsetResult FakeFileServices::seek(Handle handle, std::int64_t offset) {
    Request request{RequestKind::seek};
    request.handle = handle;
    request.offset = offset;
    record(request);
    if (std::optional<FileError> cause = refusal(request)) return {*cause, 0};
    auto open_file = open_files_.find(handle);
    if (open_file == open_files_.end()) return {FileError::bad_handle, 0};
    // Any offset is accepted, even past the end; a later read there gives 0 bytes and a later
    // write fills the gap.
    open_file->second.position = offset;
    return {FileError::none, offset};
}

std::int64_t FakeFileServices::position(Handle handle) {
    auto open_file = open_files_.find(handle);
    return open_file == open_files_.end() ? 0 : open_file->second.position;
}

FileError FakeFileServices::close(Handle handle) {
    Request request{RequestKind::close};
    request.handle = handle;
    record(request);
    open_files_.erase(handle);
    // The handle is gone and the call reports success even when a rule refuses it. The cause goes
    // into refusal_, where the next read or write meets it as handing_on_refused. A refusal
    // already held is not replaced.
    if (std::optional<FileError> cause = refusal(request); cause && !refusal_) {
        refusal_ = WriteRefusal{handle, {*cause, 0}, 1};
    }
    return FileError::none;
}

// Gives the caller size bytes of the file to use in place, or null when it must go through read or
// write instead. There is one buffer, served_, so the next successful call overwrites what an
// earlier pointer shows.
std::byte* FakeFileServices::bytes_in_memory(Handle handle, std::int64_t offset, std::size_t size,
                                             bool for_writing) {
    auto open_file = open_files_.find(handle);
    if (!serve_from_memory_ || refusal_ || open_file == open_files_.end()) return nullptr;
    const Node& node = nodes_.at(open_file->second.name);
    bool allowed = for_writing ? open_file->second.access != Access::read : open_file->second.access != Access::write;
    auto end = static_cast<std::size_t>(offset) + size;
    // A read must lie wholly within the file, while a write may reach past its end. Calls turned
    // away here are not logged; those refused by a rule below are.
    if (node.device || !allowed || (!for_writing && end > node.bytes.size())) return nullptr;
    Request request{RequestKind::bytes_in_memory};
    request.handle = handle;
    request.size = size;
    request.offset = offset;
    request.for_writing = for_writing;
    record(request);
    if (refusal(request)) return nullptr;
    served_.assign(size, '\0');
    auto start = static_cast<std::size_t>(offset);
    // Bytes past the end of the file stay zero: for 4 bytes at offset 8 of a 10-byte file, 2 are
    // copied and 2 are zero.
    if (start < node.bytes.size()) node.bytes.copy(served_.data(), std::min(size, node.bytes.size() - start), start);
    // The position moves when the memory is handed out; mark_written does not move it again.
    open_file->second.position = static_cast<std::int64_t>(end);
    return reinterpret_cast<std::byte*>(served_.data());
}

// Copies the caller's changes from served_ into the file. It must follow the bytes_in_memory call
// that gave out the memory, with the same offset and no other such call between, since served_
// holds only the latest bytes.
void FakeFileServices::mark_written(Handle handle, std::int64_t offset, std::size_t size) {
    Request request{RequestKind::mark_written};
    request.handle = handle;
    request.size = size;
    request.offset = offset;
    request.data = served_.substr(0, size);
    record(request);
    OpenFile& open_file = open_files_.at(handle);
    std::string& bytes = nodes_.at(open_file.name).bytes;
    auto start = static_cast<std::size_t>(offset);
    if (bytes.size() < start + size) bytes.resize(start + size, '\0');
    bytes.replace(start, size, request.data);
    open_file.written_end = start + size;
}

HeldRecords FakeFileServices::held_records(Handle handle, std::size_t size) {
    auto open_file = open_files_.find(handle);
    if (!serve_from_memory_ || open_file == open_files_.end() || size == 0) return {};
    const Node& node = nodes_.at(open_file->second.name);
    if (node.device) return {};
    // The records are served from a copy of the whole file kept with the handle, and a second call
    // replaces that copy. Changes made in it reach the file through mark_held_written.
    open_file->second.held_bytes = node.bytes;
    return describe_held(handle, open_file->second, size);
}

HeldRecords FakeFileServices::describe_held(Handle handle, OpenFile& open_file, std::size_t size) {
    std::size_t length = open_file.held_bytes.size();
    // The number of offsets at which a whole record fits: 100 bytes and records of 30 give 71,
    // offsets 0 to 70. The comparison with size keeps the unsigned subtraction from wrapping for a
    // shorter file.
    std::uint64_t read_starts = open_file.access != Access::write && length >= size ? length - size + 1 : 0;
    // A place to write exists only once the handle has written. The last value passed is also 0
    // for a write-only handle, since read_starts is 0 there, and otherwise keeps a held write
    // within the bytes the copy already has.
    bool writes = open_file.access != Access::read && open_file.written_end;
    std::uint64_t write_at = writes ? *open_file.written_end : 0;
    return {handle, version_, reinterpret_cast<std::byte*>(open_file.held_bytes.data()), 0, size, read_starts,
            write_at, writes ? read_starts : 0};
}

void FakeFileServices::mark_held_written(HeldRecords& held) {
    OpenFile& open_file = open_files_.at(held.handle());
    // The record's place comes from written_end, not from the caller, so held writes follow one
    // another: with written_end 20 and size 10, bytes 20 to 29 are copied and the next record
    // starts at 30.
    std::size_t start = *open_file.written_end;
    Request request{RequestKind::mark_held_written};
    request.handle = held.handle();
    request.size = held.size();
    request.offset = static_cast<std::int64_t>(start);
    request.data = open_file.held_bytes.substr(start, held.size());
    record(request);
    nodes_.at(open_file.name).bytes.replace(start, held.size(), request.data);
    open_file.written_end = start + held.size();
    // Nothing but this record changed since the copy was made.
    held = describe_held(held.handle(), open_file, held.size());
}

std::optional<run_time::FileIdentity> FakeFileServices::identity(Handle handle) {
    auto open_file = open_files_.find(handle);
    if (open_file == open_files_.end()) return std::nullopt;
    // Two names given the same alias in identity_of_ count as one file; without an alias the name
    // itself is the identity.
    auto alias = identity_of_.find(open_file->second.name);
    const std::string& file = alias != identity_of_.end() ? alias->second : open_file->second.name;
    return run_time::FileIdentity{1, std::hash<std::string>{}(file)};
}

std::optional<std::string> FakeFileServices::current_directory() {
    record({RequestKind::current_directory});
    return current_directory_;
}

// Known only for a terminal. Pieces of "ab" and "cde" give 5; those in terminal_later_ are not
// counted until a read has moved them up.
std::optional<std::size_t> FakeFileServices::bytes_waiting(Handle handle) {
    if (handle != run_time::standard_input || !terminal_) return std::nullopt;
    std::size_t waiting = 0;
    for (const std::string& piece : terminal_reads_) waiting += piece.size();
    return waiting;
}

bool FakeFileServices::is_terminal(Handle handle) {
    Request request{RequestKind::is_terminal};
    request.handle = handle;
    record(request);
    return handle == run_time::standard_input && terminal_;
}

}  // namespace testing_support
