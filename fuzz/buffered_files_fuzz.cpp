// The buffered layer over a small system of files held in memory, against a
// plain model: the same requests made directly of a second system of the
// same kind, with no window between, each handle's offset kept by the model.
// The windows are a few bytes long, so that they move often.
//
// The model's system refuses writes by the same rules as the layer's, and
// the model stops at its first refused write, as the program would end
// there. The layer hands written bytes on later, but in the order of the
// writes and only the bytes that writes wrote, so when it reports its first
// refusal every file must hold what the model's does at that moment. A third
// system, without those rules, holds the files as the program sees them:
// until the layer reports a refusal, every read gives what that system's
// read gives, but for a read that stops where a window cannot be filled.
//
// Checked after every step: the bytes and the count of every read and of
// every record given in memory; the position of every handle; each file
// without a window holding the model's bytes; every file after a handing on
// of every window, and a file after the close of its last handle or of the
// handle that wrote into its window last. At a reported refusal: the model
// met one, of the same cause; the report names the handle that wrote the
// refused bytes, or one that wrote after them into the same window, through
// which the window hands them on; the files are the model's; and nothing
// more is handed on or reported afterwards, closes included. At the end,
// after every handle is closed: the files are the model's, the model met no
// refusal left unreported, and every system handle is closed.
//
// The input, a byte at a time from the front, zeros once it runs out:
//   a byte: the window size (bits 0-1: 16, 16, 64, 160 bytes), whether a
//     refusal is no_space or a count short of the request without an error
//     (bit 2), and a file that cannot read one byte of its first contents
//     (bits 3-4: none, or the file) in which of its windows (bits 5-7);
//   for each of the three files a byte for its length (up to three windows)
//     and a byte for its rule: bits 6-7 none, a size limit, a capacity of
//     bytes stored, or a bad stretch of a quarter window; bits 0-5 where,
//     or how many, in sixteenths of a window;
//   then the steps, each from one byte: bits 0-2 the kind (open, read,
//     write, write, record written in memory, record read from memory, hand
//     on every window, close), the rest the handle among those open, or for
//     an open the name and the access. A read or a write takes a byte for
//     its size, whose top bit asks for a move first to the offset in one
//     more byte; a record takes a byte for its offset and one for its size,
//     whose top bit asks first for the records that the layer held for its
//     handle when it last gave one of its records a place, kept whatever
//     steps came between, when they are of its size, as a whole statement
//     asks those of the unit found last.
//     A step on no open handle opens the first name for reading and writing
//     instead, so that any input reaches the transfers at once.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "buffered_files.h"
#include "fuzz_check.h"
#include "memory_system.h"

namespace {

using run_time::Access;
using run_time::BufferedFiles;
using run_time::CountResult;
using run_time::FileError;
using run_time::FileIdentity;
using run_time::Handle;
using run_time::SystemHandle;
using run_time::WriteRefusal;
using fuzz_support::Files;
using fuzz_support::Input;
using fuzz_support::MemorySystem;
using fuzz_support::Name;
using fuzz_support::RuleKind;
using fuzz_support::StoredFile;
using fuzz_support::as_bytes;

constexpr std::size_t file_count = 3;

// The last name reaches the first file, as a link does.
constexpr std::array<Name, 4> names{{{"one", 0}, {"two", 1}, {"three", 2}, {"one-link", 0}}};
// One index on two devices, and another index on the first device: a file
// is its device and index together.
constexpr std::array<FileIdentity, file_count> identities{{{1, 7}, {2, 7}, {1, 8}}};

// The bytes at the first offsets of file k; none has its top bit set, as
// every written byte has, so that a byte read or kept from the wrong place
// shows.
std::string first_contents(std::size_t file, std::size_t length) {
    std::string bytes(length, '\0');
    for (std::size_t k = 0; k < length; ++k) bytes[k] = static_cast<char>(1 + (file * 50 + k) % 127);
    return bytes;
}

const StepTrace trace("BUFFERED_FILES_FUZZ_TRACE");

// ---- the layer beside the model

// A handle the program holds: the layer's, with the model's handles of the
// same file beneath it and the offset the model keeps for it.
struct OpenFile {
    Handle handle = -1;
    SystemHandle refusing = -1;
    SystemHandle plain = -1;
    std::size_t file = 0;
    Access access = Access::read_write;
    std::int64_t offset = 0;
    // What the layer held for the handle when it last gave a record of it a
    // place, kept across every later step, as the unit found last keeps it.
    run_time::HeldRecords held;
};

// The model's side of one write.
struct ModelWrite {
    CountResult plain;     // the program's view: stored unless the handle may not write
    CountResult refusing;  // the model's system, while it has refused nothing
    bool first_refusal = false;
};

bool same(const CountResult& one, const CountResult& other) {
    return one.error == other.error && one.count == other.count;
}

class Session {
public:
    Session(const Files& files, std::size_t window)
        : window_(window),
          unreadable_{files[0].unreadable, files[1].unreadable, files[2].unreadable},
          layered_(names, files, 100),
          refusing_(names, files, 500),
          plain_(names, fuzz_support::without_rules(files), 900),
          buffered_(layered_, window) {
        window_writer_.fill(-1);
    }

    // One step; false once the program has ended at a reported refusal.
    bool step(Input& input) {
        const std::uint8_t op = input.byte();
        const unsigned kind = op % 8;
        const unsigned pick = op >> 3;
        if (open_.empty() && kind != 0 && kind != 6) return open(0, Access::read_write);
        switch (kind) {
        case 0: {
            constexpr std::array<Access, 4> accesses{Access::read_write, Access::read, Access::write,
                                                     Access::read_write};
            return open(pick % names.size(), accesses[(pick / names.size()) % accesses.size()]);
        }
        case 1:
        case 2:
        case 3: {
            OpenFile& file = open_[pick % open_.size()];
            const std::uint8_t request = input.byte();
            const std::size_t size = (request & 0x7f) % (2 * window_ + 2);
            if ((request & 0x80) != 0) seek(file, offset_from(input.byte()));
            return kind == 1 ? read(file, size) : write(file, written_bytes(size));
        }
        case 4:
        case 5: {
            OpenFile& file = open_[pick % open_.size()];
            const std::int64_t offset = offset_from(input.byte());
            const std::uint8_t request = input.byte();
            const std::size_t size = (request & 0x7f) % (window_ + 3);
            const bool held_first = (request & 0x80) != 0;
            return kind == 4 ? write_record(file, offset, size, held_first) : read_record(file, offset, size, held_first);
        }
        case 6:
            return hand_on();
        default:
            return close(pick % open_.size());
        }
    }

    // The program's end: every handle closed, the files as the model has them.
    void finish() {
        while (!open_.empty()) {
            if (!close(0)) return;
        }
        FUZZ_CHECK(!model_stopped_, "the model's system refused a write of handle %d, and the layer never reported it",
                   refused_by_);
        for (std::size_t k = 0; k < file_count; ++k) expect_file(k, plain_, "at the end");
        FUZZ_CHECK(layered_.open_handles() == 0, "%zu system handles left open at the end", layered_.open_handles());
    }

private:
    std::int64_t offset_from(std::uint8_t byte) const {
        return static_cast<std::int64_t>(byte % (4 * window_ + 8));
    }

    // Bytes that differ from the file's first contents and from the bytes
    // of the writes before.
    std::string written_bytes(std::size_t size) {
        ++writes_;
        std::string bytes(size, '\0');
        for (std::size_t k = 0; k < size; ++k) bytes[k] = static_cast<char>(0x80 | ((writes_ * 37 + k) & 0x7f));
        return bytes;
    }

    bool has_window(const OpenFile& file) const { return file.access != Access::write; }
    bool room() const { return open_.size() < 10; }

    bool open(std::size_t name, Access access) {
        if (!room()) return true;
        const std::string text = names[name].text;
        run_time::HandleResult opened = buffered_.open(text, access);
        FUZZ_CHECK(opened.error == FileError::none && opened.handle > run_time::standard_error,
                   "open of %s: error %d, handle %d", text.c_str(), static_cast<int>(opened.error), opened.handle);
        for (const OpenFile& other : open_) {
            FUZZ_CHECK(other.handle != opened.handle, "handle %d given twice", opened.handle);
        }
        OpenFile file;
        file.handle = opened.handle;
        file.file = names[name].file;
        file.access = access;
        file.refusing = refusing_.open(text, access).handle;
        file.plain = plain_.open(text, access).handle;
        std::optional<FileIdentity> identity = buffered_.identity(file.handle);
        FUZZ_CHECK(identity && *identity == identities[file.file], "handle %d of %s has the wrong identity",
                   file.handle, text.c_str());
        if (has_window(file)) ++window_users_[file.file];
        open_.push_back(file);
        trace("open %s for %s: handle %d", text.c_str(),
              access == Access::read ? "reading" : access == Access::write ? "writing" : "reading and writing",
              file.handle);
        return after_step();
    }

    void seek(OpenFile& file, std::int64_t offset) {
        run_time::OffsetResult moved = buffered_.seek(file.handle, offset);
        trace("seek handle %d to %lld", file.handle, static_cast<long long>(offset));
        FUZZ_CHECK(moved.error == FileError::none && moved.offset == offset, "seek of handle %d to %lld", file.handle,
                   static_cast<long long>(offset));
        file.offset = offset;
    }

    bool read(OpenFile& file, std::size_t size) {
        std::string expected(size, '\0');
        CountResult model = plain_.read_at(file.plain, file.offset, reinterpret_cast<std::byte*>(expected.data()), size);
        std::string bytes(size, '\x55');
        trace("read %zu @%lld on handle %d", size, static_cast<long long>(file.offset), file.handle);
        CountResult result = buffered_.read(file.handle, reinterpret_cast<std::byte*>(bytes.data()), size);
        if (std::optional<WriteRefusal> refusal = buffered_.take_refusal()) return reported(*refusal, "a read");
        if (!same(result, model)) {
            // The bytes up to a window that cannot be filled are delivered
            // alone; the next read asks for the rest.
            const std::size_t count = result.count;
            const auto end = static_cast<std::size_t>(file.offset) + count;
            const std::optional<std::size_t>& unreadable = unreadable_[file.file];
            FUZZ_CHECK(result.error == FileError::none && count > 0 && count < size && end % window_ == 0 &&
                           unreadable && *unreadable / window_ == end / window_ &&
                           end <= plain_.file(file.file).size(),
                       "read of %zu @%lld on handle %d: error %d, count %zu; the model: %d, %zu", size,
                       static_cast<long long>(file.offset), file.handle, static_cast<int>(result.error), count,
                       static_cast<int>(model.error), model.count);
            model = result;
            expected = plain_.file(file.file).substr(static_cast<std::size_t>(file.offset), count);
        }
        FUZZ_CHECK(bytes.compare(0, model.count, expected, 0, model.count) == 0,
                   "read of %zu @%lld on handle %d: other bytes than the model's", size,
                   static_cast<long long>(file.offset), file.handle);
        file.offset += static_cast<std::int64_t>(model.count);
        return after_step();
    }

    // The model's side of a write at the handle's offset, made before the
    // layer's. The model's system stops at its first refused write.
    ModelWrite model_write(OpenFile& file, const std::string& data) {
        ModelWrite model;
        model.plain = plain_.write_at(file.plain, file.offset, as_bytes(data), data.size());
        const bool writes_window = file.access == Access::read_write && !data.empty();
        if (!model_stopped_) {
            model.refusing = refusing_.write_at(file.refusing, file.offset, as_bytes(data), data.size());
            const bool refused = model.refusing.error != FileError::none || model.refusing.count < data.size();
            if (file.access != Access::read && refused) {
                trace("  the model's system refuses it: error %d, %zu stored", static_cast<int>(model.refusing.error),
                      model.refusing.count);
                model_stopped_ = true;
                model.first_refusal = true;
                refused_by_ = file.handle;
                refused_file_ = file.file;
                refused_error_ = model.refusing.error;
                writers_since_ = {file.handle};
            }
        } else if (writes_window && file.file == refused_file_) {
            // Bytes written later into the same window are handed on with
            // the refused ones, by the last of their writers.
            writers_since_.insert(file.handle);
        }
        if (writes_window) window_writer_[file.file] = file.handle;
        file.offset += static_cast<std::int64_t>(model.plain.count);
        return model;
    }

    // What the layer returned of the write itself: the program's view, or
    // the refusal of the system for a write that went to it directly, which
    // must be the model's first.
    bool own_result(const OpenFile& file, const ModelWrite& model, const CountResult& result, std::size_t size) {
        if (same(result, model.plain)) return after_step();
        FUZZ_CHECK(result.error != FileError::none || result.count < size,
                   "write of %zu on handle %d: error %d, count %zu; the model: %d, %zu", size, file.handle,
                   static_cast<int>(result.error), result.count, static_cast<int>(model.plain.error), model.plain.count);
        FUZZ_CHECK(model.first_refusal,
                   "write of %zu on handle %d refused (error %d, count %zu) where the model's system %s", size,
                   file.handle, static_cast<int>(result.error), result.count,
                   model_stopped_ ? "had refused an earlier write, unreported" : "stored it");
        FUZZ_CHECK(same(result, model.refusing), "write of %zu on handle %d: error %d, count %zu; the model: %d, %zu",
                   size, file.handle, static_cast<int>(result.error), result.count,
                   static_cast<int>(model.refusing.error), model.refusing.count);
        trace("the write of handle %d is refused: error %d, %zu stored", file.handle, static_cast<int>(result.error),
              result.count);
        return program_ends("the refusal of a write of its own");
    }

    bool write(OpenFile& file, const std::string& data) {
        trace("write %zu @%lld on handle %d", data.size(), static_cast<long long>(file.offset), file.handle);
        ModelWrite model = model_write(file, data);
        CountResult result = buffered_.write(file.handle, as_bytes(data), data.size());
        if (std::optional<WriteRefusal> refusal = buffered_.take_refusal()) return reported(*refusal, "a write");
        return own_result(file, model, result, data.size());
    }

    // As a write statement does: the record put where the handle's held
    // records take it, when it asks them first and they are of its size,
    // else where the layer holds it, or written in pieces when it does not.
    // The held records are those the handle kept from its last record, as
    // true as the layer keeps them, whatever came between.
    bool write_record(OpenFile& file, std::int64_t offset, std::size_t size, bool held_first) {
        const std::string data = written_bytes(size);
        trace("record of %zu @%lld written on handle %d%s", size, static_cast<long long>(offset), file.handle,
              held_first ? ", held records first" : "");
        if (held_first && file.held.size() == size) {
            const std::uint64_t at = file.held.place_to_write(offset);
            if (at != run_time::HeldRecords::no_offset) {
                std::memcpy(file.held.bytes(at), data.data(), size);
                buffered_.mark_held_written(file.held);
                const std::int64_t next = offset + static_cast<std::int64_t>(size);
                FUZZ_CHECK(file.held.place_to_write(next) == buffered_.held_records(file.handle, size).place_to_write(next),
                           "after a record of %zu @%lld written where handle %d held it, its held records place the "
                           "next record otherwise than the layer does", size, static_cast<long long>(offset),
                           file.handle);

                return written_in_memory(file, offset, data, false);
            }
        }
        std::byte* place = buffered_.bytes_in_memory(file.handle, offset, size, true);
        // The record is not written when the bytes before it are refused:
        // the refusal is the model's of an earlier write.
        if (std::optional<WriteRefusal> refusal = buffered_.take_refusal()) {
            return reported(*refusal, "a record placed for writing");
        }
        if (place == nullptr) {
            seek(file, offset);
            return write(file, data);
        }
        std::memcpy(place, data.data(), size);
        buffered_.mark_written(file.handle, offset, size);
        file.held = buffered_.held_records(file.handle, size);
        return written_in_memory(file, offset, data, true);
    }

    // A record written in memory, which counts as written: the model's
    // write of it. A place that the layer gave leaves the handle after the
    // record; held records leave it where it stood.
    bool written_in_memory(OpenFile& file, std::int64_t offset, const std::string& data, bool handle_moves) {
        FUZZ_CHECK(file.access == Access::read_write, "a record of handle %d, which may not both read and write, "
                                                      "placed for writing", file.handle);
        const std::int64_t stood = file.offset;
        file.offset = offset;
        ModelWrite model = model_write(file, data);
        if (!handle_moves) file.offset = stood;
        return own_result(file, model, {FileError::none, data.size()}, data.size());
    }

    bool read_record(OpenFile& file, std::int64_t offset, std::size_t size, bool held_first) {
        trace("record of %zu @%lld read on handle %d%s", size, static_cast<long long>(offset), file.handle,
              held_first ? ", held records first" : "");
        if (held_first && file.held.size() == size) {
            const std::uint64_t at = file.held.place_to_read(offset);
            if (at != run_time::HeldRecords::no_offset) {
                return read_in_memory(file, offset, size, file.held.bytes(at), false);
            }
        }
        std::byte* place = buffered_.bytes_in_memory(file.handle, offset, size, false);
        if (std::optional<WriteRefusal> refusal = buffered_.take_refusal()) {
            return reported(*refusal, "a record placed for reading");
        }
        if (place == nullptr) {
            seek(file, offset);
            return read(file, size);
        }
        file.held = buffered_.held_records(file.handle, size);
        return read_in_memory(file, offset, size, place, true);
    }

    // A record read in memory: the model's bytes; the handle after it, or
    // where it stood, as for a record written.
    bool read_in_memory(OpenFile& file, std::int64_t offset, std::size_t size, const std::byte* place,
                        bool handle_moves) {
        std::string expected(size, '\0');
        CountResult model = plain_.read_at(file.plain, offset, reinterpret_cast<std::byte*>(expected.data()), size);
        FUZZ_CHECK(model.error == FileError::none && model.count == size,
                   "a record of %zu @%lld on handle %d given in memory; the model reads %zu bytes, error %d", size,
                   static_cast<long long>(offset), file.handle, model.count, static_cast<int>(model.error));
        FUZZ_CHECK(std::memcmp(place, expected.data(), size) == 0,
                   "a record of %zu @%lld on handle %d: other bytes than the model's", size,
                   static_cast<long long>(offset), file.handle);
        if (handle_moves) file.offset = offset + static_cast<std::int64_t>(size);
        return after_step();
    }

    bool hand_on() {
        trace("hand on every window");
        buffered_.hand_on_written();
        if (std::optional<WriteRefusal> refusal = buffered_.take_refusal()) {
            return reported(*refusal, "handing on every window");
        }
        FUZZ_CHECK(!model_stopped_,
                   "every window handed on without a report, but the model's system refused a write of handle %d",
                   refused_by_);
        for (std::size_t k = 0; k < file_count; ++k) expect_file(k, plain_, "after handing on every window");
        return after_step();
    }

    bool close(std::size_t index) {
        const OpenFile file = open_[index];
        trace("close handle %d", file.handle);
        open_.erase(open_.begin() + static_cast<std::ptrdiff_t>(index));
        buffered_.close(file.handle);
        std::optional<WriteRefusal> refusal = buffered_.take_refusal();
        refusing_.close(file.refusing);
        plain_.close(file.plain);
        // The window hands its bytes on at the close of their writer, or of
        // the file's last handle.
        bool handed_on = false;
        if (has_window(file)) {
            const bool writer = window_writer_[file.file] == file.handle;
            const bool last = --window_users_[file.file] == 0;
            handed_on = writer || last;
            if (handed_on) window_writer_[file.file] = -1;
        }
        if (refusal) return reported(*refusal, "a close");
        if (handed_on) expect_file(file.file, plain_, "after the close of its writer or last handle");
        return after_step();
    }

    // What every step leaves: each handle where the model has it, and a file
    // that no window holds as the program sees it.
    bool after_step() {
        for (const OpenFile& file : open_) {
            FUZZ_CHECK(buffered_.position(file.handle) == file.offset, "handle %d stands at %lld; the model at %lld",
                       file.handle, static_cast<long long>(buffered_.position(file.handle)),
                       static_cast<long long>(file.offset));
        }
        for (std::size_t k = 0; k < file_count; ++k) {
            if (window_users_[k] == 0) expect_file(k, plain_, "without a window");
        }
        FUZZ_CHECK(layered_.open_handles() == open_.size(), "%zu system handles open for %zu handles",
                   layered_.open_handles(), open_.size());
        return true;
    }

    // The first refusal the layer reports, from any call.
    bool reported(const WriteRefusal& refusal, const char* where) {
        trace("%s reports a refusal: handle %d, error %d, %zu of %zu stored", where, refusal.handle,
              static_cast<int>(refusal.result.error), refusal.result.count, refusal.size);
        FUZZ_CHECK(model_stopped_, "%s reported a refusal (handle %d, error %d, %zu of %zu stored) that the model never met",
                   where, refusal.handle, static_cast<int>(refusal.result.error), refusal.result.count, refusal.size);
        FUZZ_CHECK((refusal.result.error != FileError::none || refusal.result.count < refusal.size) &&
                       refusal.result.count <= refusal.size,
                   "%s reported a refusal of %zu bytes with %zu stored and error %d", where, refusal.size,
                   refusal.result.count, static_cast<int>(refusal.result.error));
        FUZZ_CHECK(refusal.result.error == refused_error_, "%s reported error %d; the model's system said %d", where,
                   static_cast<int>(refusal.result.error), static_cast<int>(refused_error_));
        FUZZ_CHECK(writers_since_.count(refusal.handle) != 0,
                   "%s reported a refusal naming handle %d; the refused bytes were written by handle %d", where,
                   refusal.handle, refused_by_);
        return program_ends(where);
    }

    // After its first refusal the program ends: the files hold what the
    // model's do at its refused write, and the refused bytes are neither
    // handed on nor reported again, not even by the closes at the end.
    bool program_ends(const char* where) {
        for (std::size_t k = 0; k < file_count; ++k) expect_file(k, refusing_, where);
        buffered_.hand_on_written();
        std::optional<WriteRefusal> again = buffered_.take_refusal();
        FUZZ_CHECK(!again, "after %s, handing on every window reported handle %d again", where, again ? again->handle : -1);
        for (const OpenFile& file : open_) {
            buffered_.close(file.handle);
            std::optional<WriteRefusal> closed = buffered_.take_refusal();
            FUZZ_CHECK(!closed, "after %s, the close of handle %d reported handle %d again", where, file.handle,
                       closed ? closed->handle : -1);
        }
        open_.clear();
        for (std::size_t k = 0; k < file_count; ++k) expect_file(k, refusing_, "after the closes at the end");
        FUZZ_CHECK(layered_.open_handles() == 0, "%zu system handles left open at the end", layered_.open_handles());
        return false;
    }

    void expect_file(std::size_t k, const MemorySystem& model, const char* when) const {
        const std::string& held = layered_.file(k);
        const std::string& expected = model.file(k);
        if (held == expected) return;
        std::size_t first = 0;
        while (first < held.size() && first < expected.size() && held[first] == expected[first]) ++first;
        FUZZ_CHECK(false, "%s, file %s holds %zu bytes, the model's %zu; the first difference at %zu", when,
                   names[k].text, held.size(), expected.size(), first);
    }

    const std::size_t window_;
    const std::array<std::optional<std::size_t>, file_count> unreadable_;
    MemorySystem layered_;   // beneath the buffered layer
    MemorySystem refusing_;  // the model's, with the same rules
    MemorySystem plain_;     // the model's, storing every write
    BufferedFiles buffered_;
    std::vector<OpenFile> open_;
    std::size_t writes_ = 0;

    // Per file: the handles with the file's window, and the one that wrote
    // into it last.
    std::array<int, file_count> window_users_{};
    std::array<Handle, file_count> window_writer_{};

    bool model_stopped_ = false;
    Handle refused_by_ = -1;
    std::size_t refused_file_ = 0;
    FileError refused_error_ = FileError::none;
    std::set<Handle> writers_since_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input input(data, size);
    const std::uint8_t setup = input.byte();
    constexpr std::array<std::size_t, 4> window_sizes{16, 16, 64, 160};
    const std::size_t window = window_sizes[setup & 3];
    const FileError refusal = (setup & 4) != 0 ? FileError::none : FileError::no_space;

    Files files(file_count);
    for (std::size_t k = 0; k < file_count; ++k) {
        files[k].identity = identities[k];
        files[k].bytes = first_contents(k, input.byte() % (3 * window));
        const std::uint8_t rule = input.byte();
        constexpr std::array<RuleKind, 4> kinds{RuleKind::none, RuleKind::size_limit, RuleKind::capacity,
                                                RuleKind::bad_stretch};
        files[k].rule.kind = kinds[rule >> 6];
        files[k].rule.value = (rule & 0x3f) * std::max<std::size_t>(1, window / 16);
        files[k].rule.length = std::max<std::size_t>(1, window / 4);
        files[k].rule.error = refusal;
    }
    // One file may have a byte that cannot be read, in the middle of a
    // window and among its first contents: the file never grows shorter, so
    // that window can never be filled, and a read covers the byte in the
    // model's files as in the layer's.
    if (const std::size_t unreadable_file = (setup >> 3) & 3; unreadable_file != 0) {
        const std::size_t length = files[unreadable_file - 1].bytes.size();
        if (length > window / 2) {
            const std::size_t windows = (length - window / 2 + window - 1) / window;
            files[unreadable_file - 1].unreadable = ((setup >> 5) % windows) * window + window / 2;
        }
    }

    for (std::size_t k = 0; k < file_count; ++k) {
        constexpr std::array<const char*, 4> rule_names{"no rule", "size limit", "capacity", "bad stretch at"};
        trace("file %s: %zu bytes, %s %zu%s%s", names[k].text, files[k].bytes.size(),
              rule_names[static_cast<int>(files[k].rule.kind)], files[k].rule.value,
              files[k].unreadable ? ", cannot read the byte at " : "",
              files[k].unreadable ? std::to_string(*files[k].unreadable).c_str() : "");
    }
    trace("windows of %zu bytes; a refusal %s", window,
          refusal == FileError::none ? "stores less without an error" : "is no_space");
    Session session(files, window);
    for (int step = 0; step < 1000 && input.more(); ++step) {
        if (!session.step(input)) return 0;
    }
    session.finish();
    return 0;
}
