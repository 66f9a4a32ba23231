// The file windows on their own, over a small fake of the system's
// positioned transfers and with windows of a few bytes, so that they move
// often. Whatever the reads and writes through the handles of a file, the
// bytes read and the file that the system holds once the windows are handed
// on are those that the same transfers made on the file directly give; a
// refusal of the system meets the read that needs the bytes, or is returned
// once, by the call that handed on the written bytes it concerns.
//
// The same holds for the records that a statement moves itself: those
// placed in a window's memory, and those that the records held for a
// handle place there, kept across any steps as a statement engine keeps
// them. Held records give a place only while they still describe the window
// as it is, and only its writer a place to write.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "file_windows.h"
#include "held_records.h"

namespace {

using run_time::Access;
using run_time::CountResult;
using run_time::FileError;
using run_time::FileIdentity;
using run_time::FileWindows;
using run_time::Handle;
using run_time::HeldRecords;
using run_time::SystemHandle;
using run_time::SystemOpened;
using run_time::Window;
using run_time::WindowUser;
using run_time::WriteRefusal;

constexpr std::size_t window_size = 16;
// 40 bytes that all differ, so that a byte read from the wrong place shows.
const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmn";
constexpr FileIdentity the_file{1, 100};

// The system's handle beneath each handle differs from it, so that a
// transfer made through the wrong one, or a refusal that names the system's
// handle instead of the writer, shows.
WindowUser user(Handle handle) {
    return {handle, SystemHandle{100} + handle};
}

// ---- the fake system

struct Transfer {
    enum class Kind { read, write, unpositioned } kind = Kind::read;
    SystemHandle handle = -1;
    std::int64_t offset = 0;
    std::size_t size = 0;
    bool operator==(const Transfer&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Transfer& transfer) {
    switch (transfer.kind) {
    case Transfer::Kind::read:
        out << "read ";
        break;
    case Transfer::Kind::write:
        out << "write ";
        break;
    case Transfer::Kind::unpositioned:
        out << "unpositioned transfer of ";
        break;
    }
    return out << transfer.size << " @" << transfer.offset << " on system handle " << transfer.handle;
}

// The requests made on the system's handle beneath handle.
Transfer read_request(Handle handle, std::int64_t offset, std::size_t size) {
    return {Transfer::Kind::read, user(handle).system, offset, size};
}

Transfer write_request(Handle handle, std::int64_t offset, std::size_t size) {
    return {Transfer::Kind::write, user(handle).system, offset, size};
}

// What the system does with a request that it does not carry out whole: the
// cause it gives (none when it only stored no more) and, for a write, how
// many of the bytes it stored first.
struct Refusal {
    FileError error = FileError::other;
    std::size_t stored = 0;
};

using RefusalRule = std::function<std::optional<Refusal>(const Transfer&)>;

// The system's files by handle (two handles may reach one file), every
// request made of it in order, and the requests it refuses. The windows use
// the positioned transfers only; the rest of the system refuses, and a
// transfer where the system stands is recorded so that it shows.
class FakeSystem final : public run_time::SystemFiles {
public:
    void reach(SystemHandle handle, std::string& file) { files_[handle] = &file; }
    void refuse(RefusalRule rule) { rule_ = std::move(rule); }
    // Each read request delivers at most this many bytes, as a device may.
    void deliver_at_most(std::size_t bytes) { read_piece_ = bytes; }
    const std::vector<Transfer>& transfers() const { return transfers_; }
    void forget_transfers() { transfers_.clear(); }

    std::size_t reads_on(SystemHandle handle) const {
        std::size_t reads = 0;
        for (const Transfer& transfer : transfers_) {
            if (transfer.kind == Transfer::Kind::read && transfer.handle == handle) ++reads;
        }
        return reads;
    }

    CountResult read_at(SystemHandle handle, std::int64_t offset, std::byte* buffer, std::size_t size) override {
        Transfer transfer{Transfer::Kind::read, handle, offset, size};
        transfers_.push_back(transfer);
        if (std::optional<Refusal> refusal = refused(transfer)) return {refusal->error, 0};
        const std::string& file = *files_.at(handle);
        auto start = static_cast<std::size_t>(offset);
        if (start >= file.size()) return {FileError::none, 0};
        std::size_t count = std::min({size, read_piece_, file.size() - start});
        std::memcpy(buffer, file.data() + start, count);
        return {FileError::none, count};
    }

    CountResult write_at(SystemHandle handle, std::int64_t offset, const std::byte* data, std::size_t size) override {
        Transfer transfer{Transfer::Kind::write, handle, offset, size};
        transfers_.push_back(transfer);
        std::optional<Refusal> refusal = refused(transfer);
        std::size_t stored = refusal ? std::min(refusal->stored, size) : size;
        std::string& file = *files_.at(handle);
        auto start = static_cast<std::size_t>(offset);
        if (stored > 0 && file.size() < start + stored) file.resize(start + stored, '\0');
        std::memcpy(file.data() + start, data, stored);
        return {refusal ? refusal->error : FileError::none, stored};
    }

    CountResult read(SystemHandle handle, std::byte*, std::size_t size) override {
        transfers_.push_back({Transfer::Kind::unpositioned, handle, -1, size});
        return {FileError::other, 0};
    }
    CountResult write(SystemHandle handle, const std::byte*, std::size_t size) override {
        transfers_.push_back({Transfer::Kind::unpositioned, handle, -1, size});
        return {FileError::other, 0};
    }
    bool exists(const std::string&) override { return false; }
    SystemOpened open(const std::string&, Access) override { return not_opened(); }
    SystemOpened create(const std::string&) override { return not_opened(); }
    SystemOpened standard_stream(Handle) override { return not_opened(); }
    SystemOpened reopen_pipe_end(SystemHandle handle, const std::string&, Access access) override {
        return {FileError::none, handle, run_time::FileKind::stream, std::nullopt, access};
    }
    void close(SystemHandle) override {}
    std::optional<std::string> current_directory() override { return std::nullopt; }
    bool is_terminal(SystemHandle) override { return false; }
    std::optional<std::size_t> bytes_waiting(SystemHandle) override { return std::nullopt; }

private:
    std::optional<Refusal> refused(const Transfer& transfer) const {
        return rule_ ? rule_(transfer) : std::nullopt;
    }
    static SystemOpened not_opened() {
        SystemOpened opened;
        opened.error = FileError::other;
        return opened;
    }

    std::map<SystemHandle, std::string*> files_;
    RefusalRule rule_;
    std::size_t read_piece_ = SIZE_MAX;
    std::vector<Transfer> transfers_;
};

// ---- the refusals returned

struct Report {
    Handle handle = -1;
    FileError error = FileError::none;
    std::size_t count = 0;
    std::size_t size = 0;
    bool operator==(const Report&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Report& report) {
    return out << "{handle " << report.handle << ", cause " << static_cast<int>(report.error) << ", stored "
               << report.count << " of " << report.size << "}";
}

// The refusal of written bytes handed on that the windows keep; none when
// the system took them all. Taking it lets the windows hand bytes on again.
std::optional<Report> refused(FileWindows& windows) {
    std::optional<WriteRefusal> refusal = windows.take_refusal();
    if (!refusal) return std::nullopt;
    return Report{refusal->handle, refusal->result.error, refusal->result.count, refusal->size};
}

void note(std::vector<Report>& reports, FileWindows& windows) {
    if (std::optional<Report> report = refused(windows)) reports.push_back(*report);
}

// ---- transfers through the windows

std::string read_through(FileWindows& windows, Window& window, Handle handle, std::int64_t offset, std::size_t size,
                         CountResult& result) {
    std::string bytes(size, '\0');
    result = windows.read(window, user(handle), offset, reinterpret_cast<std::byte*>(bytes.data()), size);
    bytes.resize(result.error == FileError::none ? result.count : 0);
    return bytes;
}

CountResult write_through(FileWindows& windows, Window& window, Handle handle, std::int64_t offset,
                          const std::string& data) {
    return windows.write(window, user(handle), offset, reinterpret_cast<const std::byte*>(data.data()), data.size());
}

// The file as it is without windows: each read and write made on it directly.
struct PlainFile {
    std::string bytes;

    std::string read(std::int64_t offset, std::size_t size) const {
        auto start = static_cast<std::size_t>(offset);
        return start >= bytes.size() ? std::string() : bytes.substr(start, size);
    }
    void write(std::int64_t offset, const std::string& data) {
        auto start = static_cast<std::size_t>(offset);
        if (bytes.size() < start + data.size()) bytes.resize(start + data.size(), '\0');
        bytes.replace(start, data.size(), data);
    }
};

// ---- sequences of transfers

// Whether a record that a statement would move itself is given a place in
// memory: as it comes, or as the case says it must be.
enum class Offered { either, yes, no };

struct Step {
    enum class Kind {
        read,
        write,
        hand_on,
        open,
        close,
        system_holds,
        read_in_memory,
        write_in_memory,
        hold,
        read_held,
        write_held,
        reopen,
        refuse,
        take_refusal,
    } kind = Kind::read;
    Handle handle = -1;
    std::int64_t offset = 0;
    std::size_t size = 0;
    std::string data{};
    Offered offered = Offered::either;
    RefusalRule rule{};
    std::optional<Report> report{};
};

Step read(Handle handle, std::int64_t offset, std::size_t size) {
    return {Step::Kind::read, handle, offset, size};
}
Step write(Handle handle, std::int64_t offset, std::string data) {
    return {Step::Kind::write, handle, offset, 0, std::move(data)};
}
// Every window hands its written bytes on.
Step hand_on() {
    return {Step::Kind::hand_on};
}
Step open(Handle handle) {
    return {Step::Kind::open, handle};
}
Step close(Handle handle) {
    return {Step::Kind::close, handle};
}
// The system holds the file as the program sees it (without handing on).
Step system_holds() {
    return {Step::Kind::system_holds};
}

// A record placed in the window's memory by bytes_in_memory, as a statement
// asks for it; read or written through the windows when it is not given.
// A record written there counts as written by mark_written.
Step read_in_memory(Handle handle, std::int64_t offset, std::size_t size, Offered offered = Offered::either) {
    return {Step::Kind::read_in_memory, handle, offset, size, {}, offered};
}
Step write_in_memory(Handle handle, std::int64_t offset, std::string data, Offered offered = Offered::either) {
    return {Step::Kind::write_in_memory, handle, offset, 0, std::move(data), offered};
}
// The records of the size that the window holds for the handle, kept for
// the held steps of the handle until it holds records again.
Step hold(Handle handle, std::size_t size) {
    return {Step::Kind::hold, handle, 0, size};
}
// A record of the kept records' size read, or written and then marked by
// mark_held_written, at the place that they give; through the windows when
// they give none.
Step read_held(Handle handle, std::int64_t offset, Offered offered = Offered::either) {
    return {Step::Kind::read_held, handle, offset, 0, {}, offered};
}
Step write_held(Handle handle, std::int64_t offset, std::string data, Offered offered = Offered::either) {
    return {Step::Kind::write_held, handle, offset, 0, std::move(data), offered};
}
// The handle closed and opened again with the same number; the records it
// held stay kept.
Step reopen(Handle handle) {
    return {Step::Kind::reopen, handle};
}
// From here on the system stores no byte of a write from offset from on, as
// a full disk or a limit of the file's size does, and says error (none: it
// stored no more). The rule depends on the offsets alone, so that the
// windows' transfers meet it at the byte where the writes made directly do.
Step size_limit(std::int64_t from, FileError error) {
    RefusalRule rule = [from, error](const Transfer& transfer) -> std::optional<Refusal> {
        std::int64_t end = transfer.offset + static_cast<std::int64_t>(transfer.size);
        if (transfer.kind != Transfer::Kind::write || end <= from) return std::nullopt;
        return Refusal{error, transfer.offset < from ? static_cast<std::size_t>(from - transfer.offset) : 0};
    };
    return {Step::Kind::refuse, -1, from, 0, "stores nothing from " + std::to_string(from) + " on",
            Offered::either, std::move(rule)};
}
// The same for the bytes from first to last, which the system cannot write
// (a bad stretch of the disk): a write that reaches them stores the bytes
// before them alone, and later writes past them are stored again.
Step bad_stretch(std::int64_t first, std::int64_t last, FileError error) {
    RefusalRule rule = [first, last, error](const Transfer& transfer) -> std::optional<Refusal> {
        std::int64_t end = transfer.offset + static_cast<std::int64_t>(transfer.size);
        if (transfer.kind != Transfer::Kind::write || end <= first || transfer.offset > last) return std::nullopt;
        return Refusal{error, transfer.offset < first ? static_cast<std::size_t>(first - transfer.offset) : 0};
    };
    return {Step::Kind::refuse,
            -1,
            first,
            0,
            "cannot write the bytes from " + std::to_string(first) + " to " + std::to_string(last),
            Offered::either,
            std::move(rule)};
}
Step no_size_limit() {
    return {Step::Kind::refuse, -1, 0, 0, "stores every write"};
}
// The refusal that the windows keep is taken: the one given, or none.
Step take_refusal(std::optional<Report> report = std::nullopt) {
    return {Step::Kind::take_refusal, -1, 0, 0, {}, Offered::either, {}, report};
}

std::string describe(const Step& step) {
    switch (step.kind) {
    case Step::Kind::read:
        return "read " + std::to_string(step.size) + " @" + std::to_string(step.offset) + " on " +
               std::to_string(step.handle);
    case Step::Kind::write:
        return "write \"" + step.data + "\" @" + std::to_string(step.offset) + " on " + std::to_string(step.handle);
    case Step::Kind::hand_on:
        return "hand on every window";
    case Step::Kind::open:
        return "open " + std::to_string(step.handle);
    case Step::Kind::close:
        return "close " + std::to_string(step.handle);
    case Step::Kind::system_holds:
        return "the system holds the file";
    case Step::Kind::read_in_memory:
        return "record of " + std::to_string(step.size) + " @" + std::to_string(step.offset) + " read in memory on " +
               std::to_string(step.handle);
    case Step::Kind::write_in_memory:
        return "record \"" + step.data + "\" @" + std::to_string(step.offset) + " written in memory on " +
               std::to_string(step.handle);
    case Step::Kind::hold:
        return "records of " + std::to_string(step.size) + " held for " + std::to_string(step.handle);
    case Step::Kind::read_held:
        return "held record @" + std::to_string(step.offset) + " read on " + std::to_string(step.handle);
    case Step::Kind::write_held:
        return "held record \"" + step.data + "\" @" + std::to_string(step.offset) + " written on " +
               std::to_string(step.handle);
    case Step::Kind::reopen:
        return "reopen " + std::to_string(step.handle);
    case Step::Kind::refuse:
        return "the system " + step.data;
    case Step::Kind::take_refusal:
        break;
    }
    return "take the refusal kept";
}

// Handles 3 and 4 of one file, each with the file's window, beside the
// plain file that the same steps are made on. Every refusal that a step or
// a noted call returns is kept, in order.
//
// Once a step sets the system's rules (size_limit, bad_stretch), the
// refusals are modelled instead: each write is also made directly on a
// second plain file under the same rules, which stops at its first refused
// write, as the program would. The windows hand written bytes on in the
// order of the writes, so when they meet a refusal the system holds what
// that second file does, and nothing more reaches it while they keep the
// refusal, which waits for the step that takes it. Meanwhile every transfer
// is refused and no record is given a place. Once it is taken, the file is
// what the system holds.
class TwoHandles {
public:
    explicit TwoHandles(const std::string& initial, std::size_t size = window_size)
        : system_file_(initial), plain_{initial}, windows_(system_, size) {
        for (Handle handle : {3, 4}) run(open(handle));
    }

    void run(const Step& step) {
        SCOPED_TRACE(describe(step));
        switch (step.kind) {
        case Step::Kind::read:
            read_through_windows(step.handle, step.offset, step.size);
            break;
        case Step::Kind::write:
            write_through_windows(step.handle, step.offset, step.data);
            break;
        case Step::Kind::hand_on:
            windows_.hand_on_written();
            settle();
            if (model_refusal_) {
                EXPECT_TRUE(kept_) << "every window handed on, and a write that the system refused never met";
            } else {
                EXPECT_EQ(system_file_, plain_.bytes);
            }
            break;
        case Step::Kind::open:
            system_.reach(user(step.handle).system, system_file_);
            open_[step.handle] = windows_.attach(the_file);
            ASSERT_NE(open_[step.handle], nullptr);
            break;
        case Step::Kind::close:
            windows_.detach(window(step.handle), step.handle);
            settle();
            open_.erase(step.handle);
            break;
        case Step::Kind::system_holds:
            EXPECT_EQ(system_file_, kept_ ? stored_->bytes : plain_.bytes);
            break;
        case Step::Kind::read_in_memory:
            read_in_memory(step);
            break;
        case Step::Kind::write_in_memory:
            write_in_memory(step);
            break;
        case Step::Kind::hold:
            held_[step.handle] = windows_.held(window(step.handle), step.handle, step.size, true);
            break;
        case Step::Kind::read_held:
            read_held(step);
            break;
        case Step::Kind::write_held:
            write_held(step);
            break;
        case Step::Kind::reopen:
            run(close(step.handle));
            run(open(step.handle));
            break;
        case Step::Kind::refuse:
            if (!stored_) stored_ = plain_;
            rule_ = step.rule;
            system_.refuse(step.rule);
            break;
        case Step::Kind::take_refusal: {
            std::optional<Report> taken = refused(windows_);
            EXPECT_EQ(taken, step.report);
            if (taken) {
                EXPECT_TRUE(model_refusal_ && taken->error == *model_refusal_)
                    << "the cause that the system gave the write made directly";
                plain_.bytes = system_file_;
                if (stored_) stored_->bytes = system_file_;
                model_refusal_.reset();
            }
            kept_ = windows_.keeps_refusal();
            break;
        }
        }
    }

    void close_all() {
        while (!open_.empty()) run(close(open_.begin()->first));
        EXPECT_EQ(system_file_, plain_.bytes) << "after the last handle is closed";
    }

    // Every refusal met was taken: none is kept, and no write made directly
    // was refused without the windows meeting it.
    void expect_no_refusal_left() const {
        EXPECT_FALSE(windows_.keeps_refusal()) << "a refusal kept and never taken";
        EXPECT_FALSE(model_refusal_.has_value()) << "a write refused directly whose refusal the windows never met";
    }

    // Takes the refusal the windows keep, if any, and keeps it in order.
    void note() { ::note(reports_, windows_); }
    const std::vector<Report>& reports() const { return reports_; }

    Window& window(Handle handle) { return *open_.at(handle); }
    FakeSystem& system() { return system_; }
    const std::string& system_file() const { return system_file_; }
    // Another program changes the file beneath the windows.
    void change_on_system(std::size_t offset, const std::string& bytes) { system_file_.replace(offset, bytes.size(), bytes); }
    const PlainFile& plain() const { return plain_; }
    FileWindows& windows() { return windows_; }
    // How many places the kept held records gave, to read and to write.
    std::size_t held_reads() const { return held_reads_; }
    std::size_t held_writes() const { return held_writes_; }

private:
    // After each call of the windows: without modelled refusals, the refusal
    // is taken at once; with them, one met now must be the model's, with
    // the system holding what the writes made directly left, and one kept
    // stays so until a step takes it.
    void settle() {
        if (!stored_) {
            note();
            return;
        }
        const bool keeps = windows_.keeps_refusal();
        if (keeps && !kept_) {
            EXPECT_TRUE(model_refusal_.has_value()) << "a refusal that no write made directly met";
        }
        if (keeps) {
            EXPECT_EQ(system_file_, stored_->bytes) << "the file as the writes made directly left it";
        }
        EXPECT_TRUE(keeps || !kept_) << "a refusal kept went without being taken";
        kept_ = keeps;
    }

    // A write made: on the plain file, and directly under the system's rules
    // until the first one they refuse.
    void made(Handle handle, std::int64_t offset, const std::string& data) {
        plain_.write(offset, data);
        if (!stored_ || model_refusal_) return;
        std::optional<Refusal> refusal =
            rule_ ? rule_({Transfer::Kind::write, user(handle).system, offset, data.size()}) : std::nullopt;
        std::size_t stored = refusal ? std::min(refusal->stored, data.size()) : data.size();
        // As the system, which grows the file only by bytes it stores.
        if (stored > 0) stored_->write(offset, data.substr(0, stored));
        if (refusal) model_refusal_ = refusal->error;
    }

    void read_through_windows(Handle handle, std::int64_t offset, std::size_t size) {
        const bool was_kept = kept_;
        CountResult result;
        std::string bytes = read_through(windows_, window(handle), handle, offset, size, result);
        settle();
        if (kept_) {
            EXPECT_EQ(result.error, FileError::handing_on_refused) << "a read while a refusal is kept";
            if (was_kept) {
                EXPECT_EQ(result.count, 0u);
            }
            return;
        }
        std::string expected = plain_.read(offset, size);
        EXPECT_EQ(result.error, FileError::none);
        EXPECT_EQ(result.count, expected.size());
        EXPECT_EQ(bytes, expected);
    }

    void write_through_windows(Handle handle, std::int64_t offset, const std::string& data) {
        const bool was_kept = kept_;
        CountResult result = write_through(windows_, window(handle), handle, offset, data);
        settle();
        if (kept_) {
            EXPECT_EQ(result.error, FileError::handing_on_refused) << "a write while a refusal is kept";
            if (was_kept) {
                EXPECT_EQ(result.count, 0u);
            }
            return;
        }
        made(handle, offset, data);
        EXPECT_EQ(result.error, FileError::none);
        EXPECT_EQ(result.count, data.size());
    }

    // A place in memory is given only while no refusal is kept, and as the
    // case says.
    void expect_offered(const Step& step, bool given, bool was_kept, const char* what) const {
        if (given) {
            EXPECT_FALSE(was_kept) << what << " given while a refusal is kept";
        }
        if (step.offered == Offered::either) return;
        EXPECT_EQ(given, step.offered == Offered::yes) << what << (given ? " given" : " not given");
    }

    // The bytes at a place in memory are the plain file's, all of them.
    void expect_plain_bytes(const std::byte* place, std::int64_t offset, std::size_t size) const {
        std::string expected = plain_.read(offset, size);
        EXPECT_EQ(expected.size(), size) << "a record past the end of the file given in memory";
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(place), size), expected)
            << "other bytes in memory than the file's";
    }

    void read_in_memory(const Step& step) {
        const bool was_kept = kept_;
        std::byte* place = windows_.bytes_in_memory(window(step.handle), user(step.handle), step.offset, step.size, false);
        settle();
        expect_offered(step, place != nullptr, was_kept, "a place to read");
        if (place != nullptr) {
            expect_plain_bytes(place, step.offset, step.size);
        } else {
            read_through_windows(step.handle, step.offset, step.size);
        }
    }

    void write_in_memory(const Step& step) {
        const bool was_kept = kept_;
        std::byte* place =
            windows_.bytes_in_memory(window(step.handle), user(step.handle), step.offset, step.data.size(), true);
        settle();
        expect_offered(step, place != nullptr, was_kept, "a place to write");
        if (place == nullptr) {
            write_through_windows(step.handle, step.offset, step.data);
            return;
        }
        std::memcpy(place, step.data.data(), step.data.size());
        windows_.mark_written(window(step.handle), user(step.handle), step.offset, step.data.size());
        made(step.handle, step.offset, step.data);
    }

    // Kept records that give a place describe the window as the windows
    // describe it now: the same place, in the same memory. The place is
    // used only then, as memory that records no longer describe may be
    // gone.
    void read_held(const Step& step) {
        const HeldRecords& kept = held_[step.handle];
        const std::uint64_t at = kept.place_to_read(step.offset);
        expect_offered(step, at != HeldRecords::no_offset, kept_, "a held place to read");
        if (at == HeldRecords::no_offset) {
            read_through_windows(step.handle, step.offset, kept.size());
            return;
        }
        ++held_reads_;
        HeldRecords now = windows_.held(window(step.handle), step.handle, kept.size(), true);
        if (now.place_to_read(step.offset) != at || now.bytes(at) != kept.bytes(at)) {
            ADD_FAILURE() << "held records that no longer describe the window give a place to read";
            return;
        }
        expect_plain_bytes(kept.bytes(at), step.offset, kept.size());
    }

    // Records of another size than the held ones are not written through
    // them, as a statement does not.
    void write_held(const Step& step) {
        HeldRecords& kept = held_[step.handle];
        const std::uint64_t at =
            kept.size() == step.data.size() ? kept.place_to_write(step.offset) : HeldRecords::no_offset;
        expect_offered(step, at != HeldRecords::no_offset, kept_, "a held place to write");
        if (at == HeldRecords::no_offset) {
            write_through_windows(step.handle, step.offset, step.data);
            return;
        }
        ++held_writes_;
        HeldRecords now = windows_.held(window(step.handle), step.handle, kept.size(), true);
        if (now.place_to_write(step.offset) != at || now.bytes(at) != kept.bytes(at)) {
            ADD_FAILURE() << "held records that no longer describe the window give a place to write";
            return;
        }
        std::memcpy(kept.bytes(at), step.data.data(), step.data.size());
        windows_.mark_held_written(kept);
        made(step.handle, step.offset, step.data);
        // They then place the next record where the windows do.
        const std::int64_t next = step.offset + static_cast<std::int64_t>(kept.size());
        EXPECT_EQ(kept.place_to_write(next),
                  windows_.held(window(step.handle), step.handle, kept.size(), true).place_to_write(next))
            << "the held records after a record written at their place";
    }

    FakeSystem system_;
    std::string system_file_;
    PlainFile plain_;
    FileWindows windows_;
    std::map<Handle, Window*> open_;
    std::vector<Report> reports_;
    std::map<Handle, HeldRecords> held_;
    std::size_t held_reads_ = 0;
    std::size_t held_writes_ = 0;

    // The modelled refusals: the file as the writes made directly under the
    // rules left it, the rules, the cause of the first write they refused,
    // and whether the windows keep a refusal.
    std::optional<PlainFile> stored_;
    RefusalRule rule_;
    std::optional<FileError> model_refusal_;
    bool kept_ = false;
};

// ---- the same bytes as without windows

struct Sequence {
    std::string name;
    std::string initial;
    std::vector<Step> steps;
    std::size_t window = window_size;
};

void PrintTo(const Sequence& sequence, std::ostream* out) {
    *out << sequence.name;
}

// rowmask's pattern: read a pixel, read its left neighbour, write the pixel.
std::vector<Step> pixel_by_pixel(std::int64_t first, std::int64_t last) {
    std::vector<Step> steps;
    for (std::int64_t offset = first; offset <= last; offset += 2) {
        steps.push_back(read(3, offset, 2));
        steps.push_back(read(3, offset - 2, 2));
        steps.push_back(write(3, offset, {static_cast<char>('0' + offset % 10), static_cast<char>('a' + offset % 26)}));
    }
    return steps;
}

// blkswap's through a link: each block read through one handle, then
// written through the other, past the end of the file.
std::vector<Step> block_by_block(std::size_t block, std::size_t blocks) {
    std::vector<Step> steps;
    for (std::size_t k = 0; k < blocks; ++k) {
        auto offset = static_cast<std::int64_t>(k * block);
        steps.push_back(read(3, offset, block));
        steps.push_back(write(4, offset, std::string(block, static_cast<char>('a' + k))));
    }
    steps.push_back(read(3, 0, block * blocks + 4));
    return steps;
}

std::vector<Sequence> sequences() {
    return {
        {"ReadsWithinAWindowAcrossItsEndAndUpToTheEndOfTheFile",
         letters,
         {read(3, 0, 5), read(3, 5, 11), read(3, 14, 6), read(4, 30, 20), read(3, 40, 1), read(4, 39, 5)}},
        {"ReadsWhollyPastTheEndFindTheEnd",
         letters,
         {read(3, 47, 3), read(3, 48, 16), read(4, 200, 2), read(3, 16, 4), read(4, 40, 16)}},
        {"AWriteIsReadBackThroughItsHandle",
         letters,
         {write(3, 2, "wxyz"), read(3, 0, 8), write(3, 14, "crossing"), read(3, 10, 12), hand_on(), read(3, 0, 40)}},
        {"AWriteThroughOneHandleIsReadThroughTheOther",
         letters,
         {write(3, 5, "12345"), read(4, 0, 16), write(4, 15, "ab"), read(3, 14, 4), close(3), read(4, 0, 40)}},
        {"ClosingTheWriterHandsItsBytesOnWhileTheOtherHandleStays",
         letters,
         {write(4, 3, "abc"), write(4, 20, "def"), close(4), system_holds(), read(3, 0, 24), open(4), write(4, 1, "g"),
          close(4), system_holds(), read(3, 0, 4)}},
        {"ClosingTheLastHandleHandsTheFileOn",
         letters,
         {write(3, 0, "x"), write(4, 39, "y"), close(3), close(4), system_holds(), open(3), read(3, 0, 40)}},
        {"AWriteAtTheEndExtendsTheFile",
         letters,
         {write(3, 40, "tail"), read(4, 36, 10), write(4, 44, "more"), read(3, 40, 16), read(3, 48, 4), hand_on()}},
        {"AWritePastTheEndLeavesZerosInTheSameWindow",
         letters,
         {write(3, 45, "A"), read(4, 40, 8), write(3, 42, "B"), read(4, 38, 12), write(4, 47, "C"), read(3, 44, 8),
          hand_on()}},
        {"AWriteFarPastTheEndLeavesZerosInTheWindowsBetween",
         letters,
         {write(3, 100, "far"), read(4, 90, 20), read(4, 40, 20), write(4, 60, "mid"), read(3, 56, 48), hand_on()}},
        {"AWriteAcrossSeveralWindowEnds",
         letters,
         {write(3, 10, "0123456789abcdefghijklmnopqrstuvwxyz!?"), read(4, 0, 56), read(4, 50, 4), read(3, 30, 2)}},
        {"AnEmptyFileGrowsByItsWrites",
         "",
         {read(3, 0, 4), write(4, 0, "abc"), read(3, 0, 4), write(3, 20, "z"), read(4, 0, 24), read(4, 21, 1),
          hand_on()}},
        {"AnEmptyFileFirstWrittenFarFromItsStart", "", {write(3, 33, "q"), read(4, 0, 40), write(4, 5, "r"), read(3, 0, 40)}},
        {"FlushesBetweenWritesChangeNothing",
         letters,
         {write(3, 1, "a"), hand_on(), write(3, 2, "b"), read(4, 0, 4), hand_on(), write(4, 17, "c"), hand_on(),
          hand_on(), read(3, 0, 20)}},
        {"PixelByPixelAcrossWindowEnds", letters, pixel_by_pixel(2, 38)},
        {"PixelByPixelPastTheEnd", letters, pixel_by_pixel(30, 44)},
        {"BlockByBlockThroughTwoHandles", letters, block_by_block(6, 9)},
        {"BlocksLongerThanAWindowThroughTwoHandles", letters, block_by_block(21, 3)},
    };
}

// Every transfer with the system lies in one window: memory use is one
// window a file, whatever the transfers asked of the windows.
void expect_within_windows(const std::vector<Transfer>& transfers, std::size_t size) {
    for (const Transfer& transfer : transfers) {
        if (transfer.size == 0) continue;
        auto first = static_cast<std::size_t>(transfer.offset);
        EXPECT_EQ(first / size, (first + transfer.size - 1) / size) << transfer;
    }
}

// The system delivers whole reads, or at most 5 bytes a read request.
class SameAsWithoutWindows : public ::testing::TestWithParam<std::tuple<Sequence, bool>> {};

TEST_P(SameAsWithoutWindows, GivesTheSameBytesAndCountsAndLeavesTheSameFile) {
    const auto& [sequence, in_pieces] = GetParam();
    TwoHandles file(sequence.initial, sequence.window);
    if (in_pieces) file.system().deliver_at_most(5);
    for (const Step& step : sequence.steps) file.run(step);
    file.run(hand_on());
    file.close_all();
    expect_within_windows(file.system().transfers(), sequence.window);
    EXPECT_EQ(file.reports(), std::vector<Report>{});
    file.expect_no_refusal_left();
}

INSTANTIATE_TEST_SUITE_P(Sequences, SameAsWithoutWindows,
                         ::testing::Combine(::testing::ValuesIn(sequences()), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<Sequence, bool>>& info) {
                             return std::get<0>(info.param).name + (std::get<1>(info.param) ? "InPieces" : "");
                         });

// Records that statements move themselves, in memory and through held
// records, among the transfers. Window 0 of letters holds "ABCDEFGHIJKLMNOP",
// so that a place in the wrong window, or memory that the file no longer
// holds, shows in the bytes.
std::vector<Sequence> record_sequences() {
    const std::string twenty = letters.substr(0, 20);
    return {
        // A record that crosses a window's end is never given in memory:
        // the window holds only part of it.
        {"RecordsInWindowsOfFourBytes",
         letters,
         {read_in_memory(3, 0, 3, Offered::yes), read_in_memory(3, 1, 3, Offered::yes), hold(3, 3),
          read_held(3, 1, Offered::yes), read_held(3, 2, Offered::no), read_in_memory(3, 2, 3, Offered::no),
          write_in_memory(4, 4, "ab", Offered::yes), hold(4, 2), write_held(4, 6, "cd", Offered::yes),
          write_held(4, 8, "ef", Offered::no), read_held(3, 1, Offered::no), read(3, 2, 8),
          write_in_memory(3, 10, "gh", Offered::yes), hold(3, 2), write_held(3, 12, "ij", Offered::no),
          read_in_memory(4, 36, 3, Offered::yes), hold(4, 2), read_held(4, 38, Offered::yes),
          read_in_memory(4, 38, 3, Offered::no), read(3, 0, 40)},
         4},
        // Both handles hold records of one window, which each then writes
        // into: a write moves the records of the other on.
        {"TwoHandlesEachHoldingRecords",
         letters,
         {read_in_memory(3, 0, 2), hold(3, 2), hold(4, 2), read_held(3, 4, Offered::yes),
          read_held(4, 14, Offered::yes), write_in_memory(4, 6, "ab", Offered::yes), read_held(3, 4, Offered::no),
          read_held(4, 14, Offered::no), hold(3, 2), hold(4, 2), read_held(3, 6, Offered::yes),
          write_held(4, 8, "cd", Offered::yes), read_held(3, 6, Offered::no), read_held(4, 8, Offered::yes),
          write_held(3, 10, "ef", Offered::no), hold(3, 2), hold(4, 2), write_held(4, 12, "gh", Offered::no),
          write_held(3, 14, "ij", Offered::no), hold(3, 2), read_held(3, 14, Offered::yes), read(4, 0, 16), hand_on(),
          hold(3, 2), write_held(3, 16, "kl", Offered::no)}},
        // Only the handle that wrote the window's last run may lengthen it,
        // whichever handle holds records of the window as it stands.
        {"OnlyTheWindowsWriterHoldsAPlaceToWrite",
         letters,
         {write_in_memory(4, 4, "ab", Offered::yes), hold(3, 2), hold(4, 2), write_held(4, 6, "cd", Offered::yes),
          hold(3, 2), write_held(3, 8, "ef", Offered::no), hold(3, 2), hold(4, 2), write_held(4, 10, "gh", Offered::no),
          hold(3, 2), hold(4, 2), write_held(3, 12, "ij", Offered::no), hold(3, 2),
          write_held(3, 14, "kl", Offered::yes), read(4, 0, 16)}},
        // A window of the file's last 4 bytes past a gap: the window's memory
        // beyond them still holds window 0's bytes, and the records written
        // past the end leave the gap between, which reads as zeros.
        {"AWritePastTheEndLeavesAGapOverOlderMemory",
         twenty,
         {read_in_memory(3, 0, 2, Offered::yes), read_in_memory(3, 18, 2, Offered::yes),
          write_in_memory(3, 28, "ab", Offered::no), write_in_memory(3, 30, "cd", Offered::yes), hold(3, 2),
          hold(4, 2), read_held(3, 24, Offered::no), read_held(4, 20, Offered::no), read_held(3, 28, Offered::no),
          write_held(3, 32, "ef", Offered::no), read(4, 16, 16), read_in_memory(3, 22, 2, Offered::yes),
          read(3, 0, 40)}},
        {"AWritePastTheEndOfTheSameWindowLeavesAGapOfZeros",
         twenty,
         {read_in_memory(3, 0, 2), read_in_memory(4, 16, 2), write_in_memory(4, 24, "ab", Offered::no), hold(4, 2),
          write_held(4, 26, "cd", Offered::yes), hold(3, 2), read_held(3, 20, Offered::no),
          read_in_memory(4, 22, 2, Offered::yes), read(3, 16, 16)}},
        // Handle 4 moves the window away and back; the records that handle 3
        // keeps describe it no more, not even once it holds the same bytes.
        {"AWindowMovedByTheOtherHandle",
         letters,
         {read_in_memory(3, 4, 2), hold(3, 2), read_held(3, 6, Offered::yes), read(4, 20, 4),
          read_held(3, 6, Offered::no), read_held(3, 22, Offered::no), read_in_memory(4, 2, 2),
          read_held(3, 6, Offered::no), write_in_memory(3, 10, "ab"), hold(3, 2), read_in_memory(4, 30, 2),
          write_held(3, 12, "cd", Offered::no), read_held(3, 10, Offered::no), hold(4, 2),
          read_held(4, 12, Offered::yes), read_in_memory(3, 18, 2), read_held(4, 12, Offered::no)}},
        {"AHandleClosedAndReopenedWithTheSameNumber",
         letters,
         {read_in_memory(3, 2, 2), hold(3, 2), reopen(3), read_held(3, 4, Offered::no), write_in_memory(3, 6, "ab"),
          hold(3, 2), reopen(3), system_holds(), write_held(3, 8, "cd", Offered::no), hold(3, 2), hold(4, 2),
          close(3), close(4), system_holds(), open(3), open(4), read_held(3, 4, Offered::no),
          read_held(4, 4, Offered::no), write_held(3, 10, "ef", Offered::no), read_in_memory(4, 0, 16),
          read(3, 0, 40)}},
        {"TheLastWholeRecordOfAWindow",
         letters,
         {read_in_memory(3, 14, 2, Offered::yes), hold(3, 2), hold(4, 4), read_held(3, 14, Offered::yes),
          read_held(4, 12, Offered::yes), read_held(3, 15, Offered::no), read_in_memory(3, 15, 2, Offered::no),
          write_in_memory(3, 12, "ab", Offered::yes), hold(3, 2), write_held(3, 14, "cd", Offered::yes),
          write_held(3, 16, "ef", Offered::no), write_in_memory(4, 28, "gh", Offered::yes), hold(4, 2),
          read_held(4, 30, Offered::yes), write_held(4, 30, "ij", Offered::yes), write_held(4, 32, "kl", Offered::no),
          read_in_memory(3, 38, 2, Offered::yes), read_in_memory(3, 39, 2, Offered::no), hold(3, 2),
          read_held(3, 38, Offered::yes), read_held(3, 39, Offered::no), read(4, 0, 48)}},
        // The refusal of handle 4's run, met when handle 3's read moves the
        // window; the records both hold give no place while it is kept, nor
        // after.
        {"ARefusalMetAtAMoveIsKeptUntilTaken",
         letters,
         {size_limit(20, FileError::no_space), write_in_memory(3, 2, "ab"), hand_on(),
          write_in_memory(4, 19, "cd", Offered::yes), hold(4, 2), write_held(4, 21, "ef", Offered::yes), hold(3, 2),
          read_held(3, 17, Offered::yes), read(3, 2, 2), system_holds(), read_held(3, 17, Offered::no),
          write_held(4, 23, "gh", Offered::no), read_in_memory(3, 4, 2, Offered::no),
          write_in_memory(3, 4, "ij", Offered::no), hand_on(), take_refusal(Report{4, FileError::no_space, 1, 4}),
          take_refusal(), read_held(3, 17, Offered::no), read(3, 16, 8), no_size_limit(),
          write_in_memory(3, 20, "kl"), hand_on()}},
        {"ARefusalMetAtAPlaceInMemoryInAnotherWindow",
         letters,
         {size_limit(10, FileError::none), write_in_memory(4, 8, "abcd", Offered::yes), hold(4, 2),
          write_held(4, 12, "ef", Offered::yes), write_in_memory(3, 20, "gh", Offered::no),
          read_in_memory(4, 0, 2, Offered::no), write_held(4, 14, "ij", Offered::no),
          take_refusal(Report{4, FileError::none, 2, 6}), read_in_memory(4, 8, 4, Offered::yes),
          write_in_memory(3, 10, "k"), hand_on(), take_refusal(Report{3, FileError::none, 0, 1}), read(4, 0, 16)}},
        {"ARefusalMetAtTheWritersClose",
         letters,
         {size_limit(10, FileError::no_space), write_in_memory(4, 8, "abcd", Offered::yes), hold(3, 2),
          read_held(3, 0, Offered::yes), close(4), system_holds(), read_held(3, 0, Offered::no), open(4),
          read(4, 0, 4), take_refusal(Report{4, FileError::no_space, 2, 4}), read_held(3, 0, Offered::no),
          read(3, 0, 16), read_in_memory(4, 8, 4, Offered::yes)}},
        // The writer closes last: the window's memory goes with the refused
        // bytes, and the records held of it give no place in the window
        // taken again.
        {"ARefusalMetAtTheLastClose",
         letters,
         {size_limit(30, FileError::no_space), write_in_memory(3, 28, "abcd"), hold(3, 2), close(4), close(3),
          open(4), open(3), read_held(3, 32, Offered::no), read(4, 28, 4), take_refusal(Report{3, FileError::no_space, 2, 4}),
          read(4, 24, 16), write_held(3, 32, "ef", Offered::no), take_refusal(), hand_on(),
          take_refusal(Report{3, FileError::no_space, 0, 2})}},
        {"ARefusalMetAtHandOn",
         letters,
         {size_limit(36, FileError::none), write_in_memory(3, 32, "ab"), hold(3, 2), write_held(3, 34, "cd", Offered::yes),
          write_held(3, 36, "ef", Offered::yes), hold(4, 2), read_held(4, 36, Offered::yes), hand_on(),
          read_held(4, 36, Offered::no), write_held(3, 38, "gh", Offered::no), take_refusal(Report{3, FileError::none, 4, 6}),
          take_refusal(), read(4, 30, 10), write_in_memory(3, 30, "ij"), hand_on()}},
        // The runs after the refused one are not handed on, though the
        // system would store them.
        {"ARefusalOfABadStretchStopsTheRunsAfterIt",
         letters,
         {bad_stretch(6, 7, FileError::other), write_in_memory(3, 2, "ab"), write_in_memory(3, 6, "cd"), hold(3, 2),
          write_held(3, 8, "ef", Offered::yes), write_in_memory(3, 12, "gh"), hold(4, 2),
          read_held(4, 12, Offered::yes), hand_on(), system_holds(), read_held(4, 12, Offered::no),
          take_refusal(Report{3, FileError::other, 0, 4}), read(4, 0, 16), write_in_memory(3, 12, "ij"),
          write_in_memory(4, 20, "kl"), hand_on(), read_in_memory(3, 12, 2, Offered::yes)}},
    };
}

INSTANTIATE_TEST_SUITE_P(Records, SameAsWithoutWindows,
                         ::testing::Combine(::testing::ValuesIn(record_sequences()), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<Sequence, bool>>& info) {
                             return std::get<0>(info.param).name + (std::get<1>(info.param) ? "InPieces" : "");
                         });

// Reads, writes, flushes and closes drawn from a seeded generator, over
// offsets that reach a few windows past the end of the file.
std::vector<Step> drawn_steps(unsigned seed, int count) {
    std::mt19937 draw(seed);
    std::vector<Step> steps;
    for (int k = 0; k < count; ++k) {
        unsigned kind = draw() % 100;
        Handle handle = 3 + static_cast<Handle>(draw() % 2);
        auto offset = static_cast<std::int64_t>(draw() % 90);
        std::size_t size = 1 + draw() % 20;
        if (kind < 45) {
            steps.push_back(read(handle, offset, size));
        } else if (kind < 90) {
            std::string data;
            for (std::size_t n = 0; n < size; ++n) data.push_back(static_cast<char>('!' + draw() % 90));
            steps.push_back(write(handle, offset, data));
        } else if (kind < 94) {
            steps.push_back(hand_on());
        } else if (kind < 98) {
            steps.push_back(close(handle));
            steps.push_back(open(handle));
        } else {
            steps.insert(steps.end(), {close(3), close(4), system_holds(), open(4), open(3)});
        }
    }
    return steps;
}

class DrawnSequences : public ::testing::TestWithParam<unsigned> {};

TEST_P(DrawnSequences, GiveTheSameBytesAndCountsAndLeaveTheSameFile) {
    for (bool in_pieces : {false, true}) {
        SCOPED_TRACE(in_pieces ? "reads delivered in pieces" : "whole reads");
        TwoHandles file(GetParam() % 2 == 0 ? letters : "");
        if (in_pieces) file.system().deliver_at_most(5);
        for (const Step& step : drawn_steps(GetParam(), 400)) {
            file.run(step);
            if (::testing::Test::HasFailure()) return;
        }
        file.close_all();
        expect_within_windows(file.system().transfers(), window_size);
        EXPECT_EQ(file.reports(), std::vector<Report>{});
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, DrawnSequences, ::testing::Range(1u, 13u));

// The same with records among the transfers: placed in memory, mostly
// followed by records moved through the records then held, as a statement
// engine holds those of the unit it found last; and records moved through
// the records kept from earlier, whatever steps came between. Records follow
// the handle's last one more often than not, as the programs' do.
std::vector<Step> drawn_record_steps(unsigned seed, int count, std::size_t window) {
    std::mt19937 draw(seed);
    std::vector<Step> steps;
    std::map<Handle, std::size_t> held_size{{3, 1}, {4, 1}};
    std::map<Handle, std::int64_t> next{{3, 0}, {4, 0}};
    auto bytes = [&draw](std::size_t size) {
        std::string data;
        for (std::size_t n = 0; n < size; ++n) data.push_back(static_cast<char>('!' + draw() % 90));
        return data;
    };
    // A few records of the held size, each read or written at the place
    // that the records held give.
    auto held_run = [&](Handle handle, std::int64_t offset) {
        for (unsigned n = draw() % 5; n > 0; --n) {
            if (draw() % 2 == 0) {
                steps.push_back(read_held(handle, offset));
            } else {
                steps.push_back(write_held(handle, offset, bytes(held_size[handle])));
            }
            offset += static_cast<std::int64_t>(held_size[handle]);
        }
        return offset;
    };
    for (int k = 0; k < count; ++k) {
        unsigned kind = draw() % 100;
        Handle handle = 3 + static_cast<Handle>(draw() % 2);
        std::size_t size = 1 + draw() % std::min<std::size_t>(6, window);
        std::int64_t offset =
            draw() % 3 != 0 ? next[handle] : static_cast<std::int64_t>(draw() % (5 * window));
        next[handle] = offset + static_cast<std::int64_t>(size);
        if (kind < 10) {
            steps.push_back(read(handle, offset, size));
        } else if (kind < 20) {
            steps.push_back(write(handle, offset, bytes(size)));
        } else if (kind < 60) {
            if (kind < 40) {
                steps.push_back(read_in_memory(handle, offset, size));
            } else {
                steps.push_back(write_in_memory(handle, offset, bytes(size)));
            }
            if (draw() % 3 != 0) {
                steps.push_back(hold(handle, size));
                held_size[handle] = size;
                next[handle] = held_run(handle, next[handle]);
            }
        } else if (kind < 80) {
            next[handle] = held_run(handle, offset);
        } else if (kind < 90) {
            steps.push_back(hand_on());
        } else if (kind < 97) {
            steps.push_back(reopen(handle));
        } else {
            steps.insert(steps.end(), {close(3), close(4), system_holds(), open(4), open(3)});
        }
    }
    return steps;
}

class DrawnRecordSequences : public ::testing::TestWithParam<unsigned> {};

TEST_P(DrawnRecordSequences, GiveTheSameBytesInMemoryAndThroughHeldRecords) {
    for (std::size_t window : {std::size_t{16}, std::size_t{5}}) {
        SCOPED_TRACE("windows of " + std::to_string(window) + " bytes");
        TwoHandles file(GetParam() % 2 == 0 ? letters : "", window);
        for (const Step& step : drawn_record_steps(GetParam(), 400, window)) {
            file.run(step);
            if (::testing::Test::HasFailure()) return;
        }
        file.run(hand_on());
        file.close_all();
        expect_within_windows(file.system().transfers(), window);
        EXPECT_EQ(file.reports(), std::vector<Report>{});
        // The records held gave places to read and to write: the steps took
        // the course that the statements take.
        EXPECT_GT(file.held_reads(), 0u);
        EXPECT_GT(file.held_writes(), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, DrawnRecordSequences, ::testing::Range(1u, 13u));

// ---- the system asked for large transfers only

TEST(FileWindowsTest, AWindowIsFilledOnceAndServesEveryTransferInside) {
    TwoHandles file(letters);
    for (std::int64_t offset = 2; offset < 16; offset += 2) {
        file.run(read(3, offset, 2));
        file.run(write(4, offset - 2, "pq"));
    }
    EXPECT_EQ(file.system().transfers(), std::vector<Transfer>{read_request(3, 0, 16)})
        << "nothing but the fill before the written bytes are handed on";
    EXPECT_EQ(file.system_file(), letters);
    file.run(hand_on());
    EXPECT_EQ(file.system().transfers(), (std::vector<Transfer>{read_request(3, 0, 16), write_request(4, 0, 14)}));
}

TEST(FileWindowsTest, MovingAWindowHandsOnItsWrittenBytesBeforeItIsFilledAgain) {
    TwoHandles file(letters);
    file.run(write(3, 4, "ab"));
    file.run(read(4, 20, 2));
    file.run(read(3, 5, 1));
    EXPECT_EQ(file.system().transfers(), (std::vector<Transfer>{read_request(3, 0, 16), write_request(3, 4, 2),
                                                                read_request(4, 16, 16), read_request(3, 0, 16)}));
    file.close_all();
}

// ---- refusals of the system

// The fill of the window at base (the whole window asked for) is refused.
RefusalRule window_fill_refused_at(std::int64_t base) {
    return [base](const Transfer& transfer) -> std::optional<Refusal> {
        if (transfer.kind == Transfer::Kind::read && transfer.offset == base && transfer.size == window_size) {
            return Refusal{FileError::other, 0};
        }
        return std::nullopt;
    };
}

// Every read that touches the bytes from first to last is refused.
RefusalRule reads_refused_over(std::int64_t first, std::int64_t last) {
    return [=](const Transfer& transfer) -> std::optional<Refusal> {
        std::int64_t end = transfer.offset + static_cast<std::int64_t>(transfer.size);
        if (transfer.kind == Transfer::Kind::read && transfer.offset <= last && end > first) {
            return Refusal{FileError::other, 0};
        }
        return std::nullopt;
    };
}

TEST(FileWindowsTest, ARefusedFillAsksTheSystemForExactlyTheBytesOfTheRead) {
    TwoHandles file(letters);
    file.system().refuse(window_fill_refused_at(16));
    file.run(read(3, 20, 6));
    EXPECT_EQ(file.system().transfers(), (std::vector<Transfer>{read_request(3, 16, 16), read_request(3, 20, 6)}));
    file.close_all();
}

TEST(FileWindowsTest, AReadRefusedByTheSystemMeetsTheRequestOfTheRead) {
    TwoHandles file(letters);
    file.system().refuse(reads_refused_over(16, 31));
    CountResult result;
    std::string bytes = read_through(file.windows(), file.window(3), 3, 20, 6, result);
    EXPECT_EQ(result.error, FileError::other);
    EXPECT_EQ(result.count, 0u);
    EXPECT_EQ(file.system().transfers(), (std::vector<Transfer>{read_request(3, 16, 16), read_request(3, 20, 6)}));
    // The other windows of the file are served as before.
    file.run(read(4, 2, 6));
    file.close_all();
}

// The bytes before the refused stretch are delivered; the refusal meets the
// read that asks for the rest.
TEST(FileWindowsTest, AReadAcrossIntoARefusedStretchDeliversTheBytesBeforeIt) {
    TwoHandles file(letters);
    file.system().refuse(reads_refused_over(16, 31));
    CountResult result;
    EXPECT_EQ(read_through(file.windows(), file.window(3), 3, 10, 12, result), letters.substr(10, 6));
    EXPECT_EQ(result.error, FileError::none);
    EXPECT_EQ(result.count, 6u);
    read_through(file.windows(), file.window(3), 3, 16, 6, result);
    EXPECT_EQ(result.error, FileError::other);
    EXPECT_EQ(result.count, 0u);
    EXPECT_EQ(file.system().transfers(), (std::vector<Transfer>{read_request(3, 0, 16), read_request(3, 16, 16),
                                                                read_request(3, 16, 16), read_request(3, 16, 6)}));
    file.run(read(3, 0, 4));
    file.close_all();
}

// The read that meets the refused fill of window 0 first hands on what was
// written into window 1, and the system then gives those bytes to the read.
TEST(FileWindowsTest, WrittenBytesReachTheSystemBeforeARefusedFillAndAreReadBack) {
    TwoHandles file(letters);
    file.run(write(4, 14, "XYZW"));
    file.system().forget_transfers();
    file.system().refuse(window_fill_refused_at(0));
    file.run(read(3, 12, 8));
    EXPECT_EQ(file.system().transfers(), (std::vector<Transfer>{write_request(4, 16, 2), read_request(3, 0, 16),
                                                                read_request(3, 12, 8)}));
    file.run(system_holds());
    file.close_all();
}

TEST(FileWindowsTest, AWriteWhoseWindowCannotBeFilledGoesToTheSystemInOrder) {
    TwoHandles file(letters);
    file.system().refuse(window_fill_refused_at(16));
    file.run(write(3, 14, "abcd"));
    EXPECT_EQ(file.system().transfers(), (std::vector<Transfer>{read_request(3, 0, 16), write_request(3, 14, 2),
                                                                read_request(3, 16, 16), write_request(3, 16, 2)}));
    file.run(system_holds());
    file.run(read(4, 10, 6));
    file.close_all();
}

// ---- written bytes that the system refuses

enum class Trigger { hand_on, read_elsewhere, write_elsewhere, close_writer, close_every_handle };

struct TriggerCase {
    std::string name;
    Trigger trigger;
};

struct RefusalCase {
    std::string name;
    Refusal refusal;
};

void PrintTo(const TriggerCase& trigger, std::ostream* out) {
    *out << trigger.name;
}
void PrintTo(const RefusalCase& refusal, std::ostream* out) {
    *out << refusal.name;
}

const std::vector<TriggerCase> triggers = {
    {"HandingOnOfEveryWindow", Trigger::hand_on},
    {"ReadThroughTheOtherHandleElsewhere", Trigger::read_elsewhere},
    {"WriteElsewhere", Trigger::write_elsewhere},
    {"CloseOfTheWriter", Trigger::close_writer},
    {"CloseOfEveryHandle", Trigger::close_every_handle},
};

const std::vector<RefusalCase> refusals = {
    {"NothingStoredNoMore", {FileError::none, 0}},
    {"PartStoredNoMore", {FileError::none, 5}},
    {"NoSpaceAtOnce", {FileError::no_space, 0}},
    {"NoSpaceAfterPart", {FileError::no_space, 3}},
    {"AccessDenied", {FileError::access_denied, 0}},
    {"InputOutputErrorAfterPart", {FileError::other, 6}},
};

// A read or a write that must hand the written bytes on first is not made
// when they are refused: it fails with nothing transferred, and the windows
// keep the refusal.
void set_off(TwoHandles& file, Trigger trigger) {
    switch (trigger) {
    case Trigger::hand_on:
        file.windows().hand_on_written();
        file.note();
        return;
    case Trigger::read_elsewhere: {
        CountResult result;
        read_through(file.windows(), file.window(3), 3, 20, 2, result);
        file.note();
        EXPECT_EQ(result.error, FileError::handing_on_refused);
        EXPECT_EQ(result.count, 0u);
        return;
    }
    case Trigger::write_elsewhere: {
        CountResult result = write_through(file.windows(), file.window(4), 4, 33, "w");
        file.note();
        EXPECT_EQ(result.error, FileError::handing_on_refused);
        EXPECT_EQ(result.count, 0u);
        return;
    }
    case Trigger::close_writer:
        file.run(close(4));
        return;
    case Trigger::close_every_handle:
        file.run(close(3));
        file.run(close(4));
        return;
    }
}

class RefusedFlush : public ::testing::TestWithParam<std::tuple<RefusalCase, TriggerCase>> {};

// Handle 4 writes two runs of the first window; the system refuses the
// transfer of the first, and the second, written after it, is not handed on.
TEST_P(RefusedFlush, IsReportedOnceWithTheWriterAndTheFileHoldsTheBytesStoredInOrder) {
    const auto& [refusal_case, trigger_case] = GetParam();
    const Refusal refusal = refusal_case.refusal;
    TwoHandles file(letters);
    file.run(write(4, 3, "abcd"));
    file.run(write(4, 7, "efgh"));
    file.run(write(4, 13, "ij"));
    const std::string seen = file.plain().bytes;
    file.system().forget_transfers();
    int writes_seen = 0;
    file.system().refuse([&writes_seen, refusal](const Transfer& transfer) -> std::optional<Refusal> {
        if (transfer.kind == Transfer::Kind::write && ++writes_seen == 1) return refusal;
        return std::nullopt;
    });

    set_off(file, trigger_case.trigger);

    ASSERT_FALSE(file.system().transfers().empty());
    EXPECT_EQ(file.system().transfers().front(), write_request(4, 3, 8)) << "the first run, in one transfer";
    EXPECT_EQ(std::count_if(file.system().transfers().begin(), file.system().transfers().end(),
                            [](const Transfer& transfer) { return transfer.kind == Transfer::Kind::write; }),
              1)
        << "the run after the refused one is not handed on";
    EXPECT_EQ(file.reports(), (std::vector<Report>{{4, refusal.error, refusal.stored, 8}}));
    std::string stored = letters;
    stored.replace(3, refusal.stored, seen, 3, refusal.stored);
    EXPECT_EQ(file.system_file(), stored);

    // Nothing of the refused bytes waits: the file reads as the system holds it.
    if (trigger_case.trigger == Trigger::close_every_handle) file.run(open(3));
    CountResult result;
    EXPECT_EQ(read_through(file.windows(), file.window(3), 3, 0, 16, result), stored.substr(0, 16));
    file.note();
    // Later transfers of written bytes reach the system, and the refused
    // bytes are not handed on, nor returned, again.
    file.run(write(3, 30, "E"));
    file.windows().hand_on_written();
    file.note();
    EXPECT_EQ(file.system_file().substr(30, 1), "E");
    EXPECT_EQ(file.reports().size(), 1u);
    // A later refusal is returned for its own bytes only.
    file.system().refuse([](const Transfer& transfer) -> std::optional<Refusal> {
        if (transfer.kind == Transfer::Kind::write) return Refusal{FileError::no_space, 0};
        return std::nullopt;
    });
    file.run(write(3, 31, "F"));
    file.windows().hand_on_written();
    file.note();
    EXPECT_EQ(file.reports(),
              (std::vector<Report>{{4, refusal.error, refusal.stored, 8}, {3, FileError::no_space, 0, 1}}));
}

// Only bytes that were written are handed on, a run at a time in ascending
// order: bytes the window holds because they were read stay as the file has
// them, even when another program changed them meanwhile.
TEST(FileWindowsTest, HandsOnOnlyTheWrittenRunsInAscendingOrder) {
    TwoHandles file(letters);
    file.run(read(3, 0, 16));
    file.run(write(4, 2, "ab"));
    file.run(write(4, 4, "cd"));
    file.run(write(4, 10, "e"));
    file.run(write(3, 12, "fg"));
    file.change_on_system(0, "0123456789**");
    file.system().forget_transfers();
    file.windows().hand_on_written();
    file.note();
    EXPECT_EQ(file.system().transfers(),
              (std::vector<Transfer>{write_request(3, 2, 4), write_request(3, 10, 1), write_request(3, 12, 2)}))
        << "one transfer a run, by the last writer";
    EXPECT_EQ(file.system_file().substr(0, 16), "01abcd6789e*fgOP");
    EXPECT_TRUE(file.reports().empty());
}

// A window holds at most a bounded number of written runs: a write that
// would start one more hands the runs before it on first, in order.
TEST(FileWindowsTest, AWriteBeyondTheRunLimitHandsOnTheRunsBeforeIt) {
    const std::size_t limit = Window::written_run_limit;
    const std::string initial(4 * limit, '.');
    TwoHandles file(initial, initial.size());
    for (std::size_t k = 0; k < limit; ++k) file.run(write(4, 2 * k, "x"));
    EXPECT_TRUE(file.system().transfers().size() == 1 && file.system().transfers().front().kind == Transfer::Kind::read)
        << "the runs wait while the limit is not reached";
    file.run(write(4, 2 * limit, "y"));
    std::vector<Transfer> expected{file.system().transfers().front()};
    for (std::size_t k = 0; k < limit; ++k) expected.push_back(write_request(4, 2 * k, 1));
    EXPECT_EQ(file.system().transfers(), expected);
    file.run(hand_on());
    EXPECT_EQ(file.system().transfers().back(), write_request(4, 2 * limit, 1));
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusedFlush, ::testing::Combine(::testing::ValuesIn(refusals), ::testing::ValuesIn(triggers)),
                         [](const ::testing::TestParamInfo<std::tuple<RefusalCase, TriggerCase>>& info) {
                             return std::get<0>(info.param).name + "At" + std::get<1>(info.param).name;
                         });

// A write that crosses a window end, where the system stores only part of
// what the first window hands on: the write stops at the window end, with
// the refusal kept.
TEST(FileWindowsTest, ARefusedFlushInsideAWriteAcrossAWindowEndIsReportedWithTheBytesItStored) {
    TwoHandles file(letters);
    file.run(write(4, 10, "0123"));
    file.system().refuse([](const Transfer& transfer) -> std::optional<Refusal> {
        if (transfer.kind == Transfer::Kind::write && transfer.offset == 10) return Refusal{FileError::no_space, 4};
        return std::nullopt;
    });
    CountResult result = write_through(file.windows(), file.window(4), 4, 14, "4567");
    EXPECT_EQ(result.error, FileError::handing_on_refused);
    EXPECT_EQ(result.count, 2u);
    EXPECT_EQ(refused(file.windows()), (Report{4, FileError::no_space, 4, 6}));
    EXPECT_EQ(file.system_file(), letters.substr(0, 10) + "0123" + letters.substr(14));
}

// A file is known by its device and its index together: two files with one
// index on two devices, or two indexes on one device, get windows of their
// own, and one handle of a file shares the window of its other handles.
TEST(FileWindowsTest, AFileIsItsDeviceAndIndexTogether) {
    FakeSystem system;
    FileWindows windows(system, window_size);
    Window* first = windows.attach({1, 7});
    EXPECT_NE(windows.attach({2, 7}), first) << "the same index on another device";
    EXPECT_NE(windows.attach({1, 8}), first) << "another index on the same device";
    EXPECT_EQ(windows.attach({1, 7}), first) << "the same file";
}

// Two files, the first reached by handle 3 and the second by handle 5,
// each with its window.
struct TwoFiles {
    TwoFiles() {
        system.reach(user(3).system, first);
        system.reach(user(5).system, second);
    }
    FakeSystem system;
    FileWindows windows{system, window_size};
    std::string first = letters;
    std::string second = letters;
    Window* first_window = windows.attach({1, 1});
    Window* second_window = windows.attach({1, 2});
};

TEST(FileWindowsTest, AfterARefusalInOneFileTheOtherFilesAreStillHandedOn) {
    TwoFiles files;
    auto& [system, windows, first, second, first_window, second_window] = files;
    ASSERT_NE(first_window, nullptr);
    ASSERT_NE(second_window, nullptr);
    ASSERT_NE(first_window, second_window);
    system.refuse([](const Transfer& transfer) -> std::optional<Refusal> {
        if (transfer.kind == Transfer::Kind::write && transfer.handle == user(3).system) {
            return Refusal{FileError::no_space, 0};
        }
        return std::nullopt;
    });
    std::vector<Report> reports;
    write_through(windows, *first_window, 3, 1, "one");
    note(reports, windows);
    // The write that hands the first file's bytes on meets their refusal and
    // is not made; made again, it is.
    CountResult refused_first = write_through(windows, *second_window, 5, 2, "two");
    note(reports, windows);
    EXPECT_EQ(refused_first.count, 0u);
    write_through(windows, *second_window, 5, 2, "two");
    note(reports, windows);
    write_through(windows, *second_window, 5, 17, "more");
    note(reports, windows);

    windows.hand_on_written();
    note(reports, windows);
    windows.detach(*first_window, 3);
    note(reports, windows);
    windows.detach(*second_window, 5);
    note(reports, windows);

    EXPECT_EQ(reports, (std::vector<Report>{{3, FileError::no_space, 0, 3}}));
    EXPECT_EQ(first, letters);
    std::string expected = letters;
    expected.replace(2, 3, "two");
    expected.replace(17, 4, "more");
    EXPECT_EQ(second, expected);
}

// ---- written bytes reach the system in the order of their writes

// A write that meets the refusal of the bytes written before it is not
// made: the files hold nothing of it.

TEST(FileWindowsTest, AWriteBeforeTheBytesWrittenEarlierHandsThemOnFirst) {
    FakeSystem system;
    FileWindows windows(system, window_size);
    std::string file = letters;
    system.reach(user(3).system, file);
    Window* window = windows.attach(the_file);
    ASSERT_NE(window, nullptr);
    // The system stores nothing from offset 10 on.
    system.refuse([](const Transfer& transfer) -> std::optional<Refusal> {
        if (transfer.kind == Transfer::Kind::write && transfer.offset + static_cast<std::int64_t>(transfer.size) > 10) {
            return Refusal{FileError::no_space, transfer.offset >= 10 ? 0 : static_cast<std::size_t>(10 - transfer.offset)};
        }
        return std::nullopt;
    });

    write_through(windows, *window, 3, 12, "late");

    EXPECT_FALSE(windows.keeps_refusal());
    CountResult early = write_through(windows, *window, 3, 2, "early");

    ASSERT_EQ(refused(windows), (Report{3, FileError::no_space, 0, 4}));
    EXPECT_EQ(early.count, 0u);
    EXPECT_EQ(file, letters) << "the second write reached the file before the first was refused";
}

TEST(FileWindowsTest, AWriteToAnotherFileHandsOnTheBytesWrittenEarlierFirst) {
    TwoFiles files;
    auto& [system, windows, first, second, first_window, second_window] = files;
    ASSERT_NE(first_window, nullptr);
    ASSERT_NE(second_window, nullptr);
    system.refuse([](const Transfer& transfer) -> std::optional<Refusal> {
        if (transfer.kind == Transfer::Kind::write && transfer.handle == user(3).system) {
            return Refusal{FileError::no_space, 0};
        }
        return std::nullopt;
    });

    write_through(windows, *first_window, 3, 1, "one");

    EXPECT_FALSE(windows.keeps_refusal());
    std::string bytes(4, '\0');
    CountResult read = windows.read(*second_window, user(5), 0, reinterpret_cast<std::byte*>(bytes.data()), bytes.size());
    EXPECT_EQ(read.error, FileError::none);
    EXPECT_FALSE(windows.keeps_refusal()) << "a read hands nothing on";
    CountResult two = write_through(windows, *second_window, 5, 2, "two");

    ASSERT_EQ(refused(windows), (Report{3, FileError::no_space, 0, 3}));
    EXPECT_EQ(two.count, 0u);
    EXPECT_EQ(second, letters) << "the other file's write reached it before the refusal";
}

// A window that the system refuses to fill leaves the write to go to the
// file directly; another window's written bytes go before it, in the order
// of the writes.
TEST(FileWindowsTest, AWritePastAWindowThatCannotBeFilledGoesAfterTheOtherWindowsBytes) {
    TwoFiles files;
    auto& [system, windows, first, second, first_window, second_window] = files;
    ASSERT_NE(first_window, nullptr);
    ASSERT_NE(second_window, nullptr);
    system.refuse([](const Transfer& transfer) -> std::optional<Refusal> {
        if (transfer.kind == Transfer::Kind::read && transfer.handle == user(5).system) {
            return Refusal{FileError::other, 0};
        }
        return std::nullopt;
    });
    write_through(windows, *first_window, 3, 1, "one");
    EXPECT_FALSE(windows.keeps_refusal());
    system.forget_transfers();

    CountResult two = write_through(windows, *second_window, 5, 2, "two");

    EXPECT_FALSE(windows.keeps_refusal());
    EXPECT_EQ(two.count, 3u);
    EXPECT_EQ(system.transfers(), (std::vector<Transfer>{read_request(5, 0, window_size), write_request(3, 1, 3),
                                                         write_request(5, 2, 3)}));
    EXPECT_EQ(first.substr(1, 3), "one");
    EXPECT_EQ(second.substr(2, 3), "two");
}

// ---- a refusal at the close of the writer

// How handle 3 puts its bytes into the window.
enum class Placing { write, in_memory };

struct PlacingCase {
    std::string name;
    Placing placing;
};

void PrintTo(const PlacingCase& placing, std::ostream* out) {
    *out << placing.name;
}

class RefusedAtTheWritersClose : public ::testing::TestWithParam<PlacingCase> {};

// The system refuses every write on handle 4's system handle. The refusal
// meets handle 4's close and names it; handle 3 then finds the file as the
// system holds it, and its own bytes go on through its own system handle.
TEST_P(RefusedAtTheWritersClose, NamesTheWriterAndLeavesTheWindowToTheOtherHandle) {
    TwoHandles file(letters);
    file.run(write(4, 3, "ab"));
    file.system().forget_transfers();
    file.system().refuse([](const Transfer& transfer) -> std::optional<Refusal> {
        if (transfer.kind == Transfer::Kind::write && transfer.handle == user(4).system) {
            return Refusal{FileError::access_denied, 0};
        }
        return std::nullopt;
    });

    file.run(close(4));
    EXPECT_EQ(file.reports(), (std::vector<Report>{{4, FileError::access_denied, 0, 2}}));
    EXPECT_EQ(file.system_file(), letters);

    CountResult result;
    EXPECT_EQ(read_through(file.windows(), file.window(3), 3, 0, 16, result), letters.substr(0, 16));
    file.note();
    const std::string data = "xy";
    switch (GetParam().placing) {
    case Placing::write: {
        CountResult written = write_through(file.windows(), file.window(3), 3, 5, data);
        file.note();
        EXPECT_EQ(written.error, FileError::none);
        EXPECT_EQ(written.count, data.size());
        break;
    }
    case Placing::in_memory: {
        std::byte* place = file.windows().bytes_in_memory(file.window(3), user(3), 5, data.size(), true);
        file.note();
        ASSERT_NE(place, nullptr);
        std::memcpy(place, data.data(), data.size());
        file.windows().mark_written(file.window(3), user(3), 5, data.size());
        break;
    }
    }
    file.run(close(3));

    EXPECT_EQ(file.reports(), (std::vector<Report>{{4, FileError::access_denied, 0, 2}}));
    std::string expected = letters;
    expected.replace(5, data.size(), data);
    EXPECT_EQ(file.system_file(), expected);
    EXPECT_EQ(file.system().transfers(), (std::vector<Transfer>{write_request(4, 3, 2), read_request(3, 0, 16),
                                                                write_request(3, 5, 2)}));
}

INSTANTIATE_TEST_SUITE_P(Placings, RefusedAtTheWritersClose,
                         ::testing::Values(PlacingCase{"Written", Placing::write},
                                           PlacingCase{"PutInMemory", Placing::in_memory}),
                         [](const ::testing::TestParamInfo<PlacingCase>& info) { return info.param.name; });

// ---- windows filled again after a write past them

// Two files, each read through its window; the system then changes those
// written past the windows, and the windows are told.
struct ForgetCase {
    std::string name;
    std::array<bool, 2> written_past;
    std::function<void(FileWindows&)> forget;
    std::array<bool, 2> refilled;
};

void PrintTo(const ForgetCase& forget, std::ostream* out) {
    *out << forget.name;
}

constexpr std::array<FileIdentity, 2> two_files{FileIdentity{1, 1}, FileIdentity{1, 2}};
constexpr std::array<Handle, 2> their_handles{3, 5};

class ForgottenWindows : public ::testing::TestWithParam<ForgetCase> {};

TEST_P(ForgottenWindows, AreFilledAgainAndTheOthersServeFromMemory) {
    const ForgetCase& forget = GetParam();
    FakeSystem system;
    FileWindows windows(system, window_size);
    std::array<std::string, 2> files{letters, letters};
    std::array<Window*, 2> opened{};
    for (std::size_t k = 0; k < 2; ++k) {
        system.reach(user(their_handles[k]).system, files[k]);
        opened[k] = windows.attach(two_files[k]);
        ASSERT_NE(opened[k], nullptr);
        CountResult result;
        EXPECT_EQ(read_through(windows, *opened[k], their_handles[k], 0, 16, result), letters.substr(0, 16));
    }
    for (std::size_t k = 0; k < 2; ++k) {
        if (forget.written_past[k]) files[k].replace(2, 3, "out");
    }

    forget.forget(windows);

    for (std::size_t k = 0; k < 2; ++k) {
        SCOPED_TRACE("file " + std::to_string(k));
        SystemHandle system_handle = user(their_handles[k]).system;
        std::size_t reads_before = system.reads_on(system_handle);
        CountResult result;
        EXPECT_EQ(read_through(windows, *opened[k], their_handles[k], 0, 16, result), files[k].substr(0, 16));
        EXPECT_FALSE(windows.keeps_refusal());
        EXPECT_EQ(system.reads_on(system_handle) - reads_before, forget.refilled[k] ? 1u : 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ForgottenWindows,
    ::testing::Values(
        ForgetCase{"TheFirstFile", {true, false}, [](FileWindows& windows) { windows.forget(two_files[0]); }, {true, false}},
        ForgetCase{"TheSecondFile", {false, true}, [](FileWindows& windows) { windows.forget(two_files[1]); }, {false, true}},
        ForgetCase{"AFileWithoutAWindow", {false, false}, [](FileWindows& windows) { windows.forget({1, 3}); },
                   {false, false}},
        ForgetCase{"EveryFile", {true, false}, [](FileWindows& windows) { windows.forget_all(); }, {true, true}}),
    [](const ::testing::TestParamInfo<ForgetCase>& info) { return info.param.name; });

// ---- memory that stays fixed

TEST(FileWindowsTest, FilesOpenedInTurnReuseOneWindowWithItsMemoryAndSeeOnlyTheirOwnBytes) {
    FakeSystem system;
    FileWindows windows(system, window_size);
    // Each file has its own number at 16, where the window of the file
    // before it was left, with that file's own number and mark.
    std::vector<std::string> files;
    for (std::size_t k = 0; k < 1000; ++k) {
        std::string number = std::to_string(k);
        files.push_back(letters.substr(0, 16) + number + letters.substr(16 + number.size()));
    }
    Window* first = nullptr;
    std::byte* memory = nullptr;
    for (std::size_t k = 0; k < files.size(); ++k) {
        SCOPED_TRACE("file " + std::to_string(k));
        const std::string original = files[k];
        system.reach(user(3).system, files[k]);
        Window* window = windows.attach({7, k});
        ASSERT_NE(window, nullptr);
        if (first == nullptr) {
            first = window;
            memory = window->bytes();
        }
        EXPECT_EQ(window, first) << "a window free again is taken by the next file";
        EXPECT_EQ(window->bytes(), memory) << "the window keeps its memory for the next file";
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(window->bytes()) % run_time::window_alignment, 0u)
            << "a window's memory starts on a page boundary";
        CountResult result;
        EXPECT_EQ(read_through(windows, *window, 3, 16, 8, result), original.substr(16, 8));
        std::string mark = std::to_string(k);
        write_through(windows, *window, 3, 20, mark);
        EXPECT_FALSE(windows.keeps_refusal());
        EXPECT_EQ(read_through(windows, *window, 3, 18, 8, result),
                  original.substr(18, 2) + mark + original.substr(20 + mark.size(), 6 - mark.size()));
        windows.detach(*window, 3);
        EXPECT_FALSE(windows.keeps_refusal());
        std::string expected = original;
        expected.replace(20, mark.size(), mark);
        ASSERT_EQ(files[k], expected);
    }
}

TEST(FileWindowsTest, WindowsAreFewWhateverTheFilesOpenAndAFileKeepsItsOwn) {
    FakeSystem system;
    FileWindows windows(system, window_size);
    std::vector<Window*> taken;
    for (std::uint64_t k = 0; k < 10000; ++k) {
        Window* window = windows.attach({9, k});
        if (window == nullptr) break;
        taken.push_back(window);
    }
    ASSERT_FALSE(taken.empty());
    ASSERT_LT(taken.size(), 10000u) << "every file opened at once took a window of its own";
    // A second handle of an open file shares its window, even with none free.
    EXPECT_EQ(windows.attach({9, 0}), taken.front());
    EXPECT_EQ(windows.attach({9, 10000}), nullptr);
    // A window given back is taken by the next file, fresh.
    windows.detach(*taken.back(), 3);
    EXPECT_FALSE(windows.keeps_refusal());
    Window* again = windows.attach({9, 20000});
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again, taken.back());
    EXPECT_EQ(again->file(), (FileIdentity{9, 20000}));
    EXPECT_FALSE(again->loaded());
}

}  // namespace
