// The library's own entry points, the path the programs take: open_unit,
// the read and write statements in their three forms (the whole item list,
// one item, item by item), close_unit, write_message and the end of the
// program, over the buffered layer with windows of a few dozen bytes, over a
// small system of files held in memory whose files refuse writes by rules of
// their own. Beside it runs a plain model: the statements carried out
// directly on the files' byte strings, each record handed to the system as
// one request at once, with no window and nothing written later.
//
// The layer hands written bytes to the system later than the statement that
// wrote them, in the order of the writes, and when the system refuses them
// the run ends with the WRITE diagnostic of the unit that wrote them, at a
// later statement. The model ends at its first failure, where the
// statements would have ended without windows. So:
//   - while neither has ended, every call returns the model's outcome (0, or
//     -1 once a read met an end of file it accepts), every read item holds
//     the model's bytes, the console is the model's byte for byte, and so is
//     every file that no unit is bound to, and every file after a console
//     write, which goes after every file byte written before it;
//   - a statement at which the model ends for any other cause than a write
//     refused by the system ends the library's run too;
//   - once the model has ended, the library goes on with the statements
//     that follow until its run ends, or is ended as a program's body ends;
//     its outcomes are no longer compared;
//   - when the library's run has ended: the exit status, standard output,
//     standard error (the diagnostic byte for byte), the order of the bytes
//     of the two, and every file are the model's at the moment the model
//     ended, and every handle is closed.
//
// Where the statements leave a choice to the library, the model does as
// the library's tests say: an open asks for reading and writing, else
// reading, else writing, and creates a missing file (F6414 when the file
// allows nothing); a name bound to another unit, or a second name of a file
// bound to another unit, is F6413; a statement on a unit that is not bound
// is F6416 with an empty name; a write the system refuses for its access is
// F6421, and one of which it stores less, with or without an error, F6422;
// any refused read is F6500.
//
// The input, a byte at a time from the front, zeros once it runs out:
//   a byte: the window size (bits 0-1: 16, 24, 40, 64 bytes), whether a
//     refusal is no_space or a count short of the request without an error
//     (bit 2), and a file that cannot read one byte of its first contents
//     (bits 3-4: none, or the file) in which of its windows (bits 5-7);
//   for each of the files one, two and three, three bytes: its length (up
//     to three windows); its rule (bits 6-7 none, a size limit, a capacity
//     of bytes stored, or a bad stretch of a quarter window; bits 0-5 where,
//     or how many, in sixteenths of a window); what it allows an open (bits
//     0-1: reading and writing, reading, writing, nothing) and whether it is
//     a positioned device (bit 2). The name one-link reaches the file one;
//     the file new is not there until an open creates it;
//   a byte for the command-line arguments (bits 0-1 how many, then two bits
//     each for which), and one for the lines of the standard input (the
//     same), which empty names take, and which the prompt reads once no
//     argument is left;
//   then the steps, each from one byte: bits 0-2 the kind (open, write,
//     read, write, read, close, console message, open), bits 3-4 the unit
//     (1 to 4);
//     for an open, bits 5-7 the name field, then a byte for the record
//     length (up to three bytes past a window; 254: 65531, 255: 0);
//     for a statement, bits 5-6 its form (the item list, one item, item by
//     item, the item list) and bit 7 whether a read accepts the end of
//     file, then a byte for the record number (-1 to 38) and a byte for the
//     items (bits 0-1 how many, bits 2-4 which of them the item list gives
//     as two elements), and a byte for each item's size (up to two bytes
//     past the record length);
//     for a message, a byte for how many items (bits 0-1) and a byte for
//     each one's length.
//   The input's end ends the program as the return of its body does.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "buffered_files.h"
#include "console_text.h"
#include "error_table.h"
#include "fuzz_check.h"
#include "library.h"
#include "memory_system.h"
#include "runtime_harness.h"

namespace {

using run_time::Access;
using run_time::ErrorNumber;
using run_time::FileError;
using run_time::FileIdentity;
using run_time::FileKind;
using run_time::SystemHandle;
using fuzz_support::Files;
using fuzz_support::Input;
using fuzz_support::MemorySystem;
using fuzz_support::Name;
using fuzz_support::RuleKind;

constexpr std::size_t file_count = 4;
constexpr std::size_t created_file = 3;

constexpr std::array<Name, 5> names{{{"one", 0}, {"two", 1}, {"three", 2}, {"one-link", 0}, {"new", 3}}};
constexpr std::array<const char*, file_count> file_names{"one", "two", "three", "new"};
constexpr std::array<FileIdentity, file_count> identities{{{1, 7}, {2, 7}, {1, 8}, {2, 9}}};

// The name fields an open may be given: names, a name with blanks around it
// in a 12-character field, one ended by zero characters, and the two empty
// fields (blanks, and the zero bytes of a field never filled).
const std::array<std::string, 8> name_fields{
    "one", "two", std::string("three\0\0\0\0\0\0\0", 12), "one-link", "new", "  two       ",
    std::string(12, ' '), std::string(12, '\0')};
// What empty names take: command-line arguments and lines of the standard
// input, some of them blank.
constexpr std::array<const char*, 4> argument_texts{"two", " new ", "  ", "one-link"};
constexpr std::array<const char*, 4> reply_texts{"three", " one ", "", "new"};

constexpr std::int32_t longest_record = 65530;
constexpr char untouched = 0x55;  // what a read item holds before its statement

const StepTrace trace("LIBRARY_STATEMENTS_FUZZ_TRACE");

// The bytes at the first offsets of file k; none has its top bit set, as
// every written byte has, so that a byte read or kept from the wrong place
// shows, and none is zero, as the bytes of a gap are.
std::string first_contents(std::size_t file, std::size_t length) {
    std::string bytes(length, '\0');
    for (std::size_t k = 0; k < length; ++k) bytes[k] = static_cast<char>(1 + (file * 50 + k) % 127);
    return bytes;
}

std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

// ---- the steps

enum class Kind { open, write, read, close, message };
enum class Form { item_list, one_item, item_by_item };

struct Item {
    std::size_t size = 0;
    std::size_t count = 1;  // elements of size bytes, in the item list form
    std::size_t bytes() const { return size * count; }
};

struct Step {
    Kind kind = Kind::open;
    std::int16_t unit = 1;
    std::size_t name = 0;
    std::int32_t record_length = 0;
    std::int32_t record = 1;
    Form form = Form::item_list;
    bool accepts_end_of_file = false;
    std::vector<Item> items;
    std::vector<std::string> texts;  // a message's items; a write's bytes
};

const char* kind_name(Kind kind) {
    constexpr std::array<const char*, 5> kind_names{"open", "write", "read", "close", "message"};
    return kind_names[static_cast<std::size_t>(kind)];
}

// ---- the model

// How the model's run ended: its status, and whether at a write that the
// system refused, which the library may meet later.
struct ModelEnd {
    int status = 0;
    bool write_refused = false;
};

// Thrown where the model's run ends, out of the statement that ends it.
struct ModelEnded {};

struct ModelUnit {
    std::int16_t unit = 0;
    std::string name;
    std::size_t file = 0;
    SystemHandle handle = -1;
    std::size_t record_length = 0;
};

class Model {
public:
    Model(const Files& files, std::vector<std::string> arguments, std::deque<std::string> replies)
        : system_(names, files, 500), arguments_(std::move(arguments)), replies_(std::move(replies)) {}

    const MemorySystem& system() const { return system_; }
    const std::string& standard_output() const { return standard_output_; }
    const std::string& standard_error() const { return standard_error_; }
    // Both outputs in the order in which their bytes come.
    const std::string& console() const { return console_; }
    const std::optional<ModelEnd>& ended() const { return ended_; }
    // The record length of the unit, for the sizes of its items; a unit
    // that is not bound takes a few bytes.
    std::size_t record_length(std::int16_t unit) const {
        const ModelUnit* bound = find(unit);
        return bound != nullptr ? bound->record_length : 4;
    }
    bool bound_to_file(std::size_t file) const {
        return std::any_of(units_.begin(), units_.end(), [&](const ModelUnit& bound) { return bound.file == file; });
    }

    // Each runs the step, and returns the outcome of each call, or throws
    // ModelEnded where the run ends.
    std::vector<int> open(const Step& step) {
        std::string name(trim_blanks(name_field(name_fields[step.name])));
        if (name.empty()) name = supply_name(step.unit);
        if (step.record_length < 1 || step.record_length > longest_record) {
            fail(ErrorNumber::record_length_out_of_range, "OPEN", name);
        }
        // Names are compared as they stand: they hold no directory part
        // and no capital letter.
        for (const ModelUnit& other : units_) {
            if (other.unit != step.unit && other.name == name) fail(ErrorNumber::bound_to_another_unit, "OPEN", name);
        }
        close(step.unit);
        SystemHandle handle = open_attempts(name);
        const std::size_t file = file_of(name);
        for (const ModelUnit& other : units_) {
            if (other.file == file) {
                system_.close(handle);
                fail(ErrorNumber::bound_to_another_unit, "OPEN", name);
            }
        }
        units_.push_back({step.unit, name, file, handle, static_cast<std::size_t>(step.record_length)});
        return {};
    }

    // A write hands the system its record, its items' bytes cut or padded
    // with zero bytes to the record length, at once.
    std::vector<int> write(const Step& step, const std::string& data) {
        const ModelUnit& unit = bound(step.unit, "WRITE");
        const std::size_t offset = record_offset(unit, step.record, "WRITE");
        std::string record = data.substr(0, std::min(data.size(), unit.record_length));
        record.resize(unit.record_length, '\0');
        run_time::CountResult written = system_.write_at(unit.handle, static_cast<std::int64_t>(offset),
                                                        fuzz_support::as_bytes(record), record.size());
        if (written.error == FileError::access_denied) fail(ErrorNumber::write_refused, "WRITE", unit.name, true);
        if (written.error != FileError::none || written.count < record.size()) {
            fail(ErrorNumber::disk_full, "WRITE", unit.name, true);
        }
        if (data.size() > unit.record_length) fail(ErrorNumber::items_exceed_record, "WRITE", unit.name);
        return calls_of(step, std::vector<int>(step.items.size(), 0), 0);
    }

    // A read asks the system for the whole record at once; the items take
    // its bytes in order, up to the end of the file or of the record.
    std::vector<int> read(const Step& step, std::vector<std::string>& items) {
        const ModelUnit& unit = bound(step.unit, "READ");
        const std::size_t offset = record_offset(unit, step.record, "READ");
        std::string record(unit.record_length, '\0');
        run_time::CountResult got = system_.read_at(unit.handle, static_cast<std::int64_t>(offset),
                                                    reinterpret_cast<std::byte*>(record.data()), record.size());
        if (got.error != FileError::none) fail(ErrorNumber::read_refused, "READ", unit.name);
        const std::size_t present = got.count;
        std::size_t position = 0;
        int outcome = 0;
        std::vector<int> after_items;
        for (std::string& item : items) {
            for (std::size_t k = 0; k < item.size() && outcome == 0; ++k) {
                if (position == unit.record_length) fail(ErrorNumber::record_too_short_for_items, "READ", unit.name);
                if (position == present) {
                    outcome = end_of_file(step, unit);
                    break;
                }
                item[k] = record[position++];
            }
            after_items.push_back(outcome);
        }
        // The rest of the record is read and dropped, and may meet the end.
        if (outcome == 0 && present < unit.record_length) outcome = end_of_file(step, unit);
        return calls_of(step, after_items, outcome);
    }

    std::vector<int> close(std::int16_t unit) {
        auto bound = std::find_if(units_.begin(), units_.end(), [&](const ModelUnit& u) { return u.unit == unit; });
        if (bound == units_.end()) return {};
        system_.close(bound->handle);
        units_.erase(bound);
        return {};
    }

    // The message's text in console lines of at most 79 bytes; a line whose
    // 79th column is used is written at once, and the last line is written
    // even when it is empty. Each line's end waits for the next line.
    std::vector<int> message(const Step& step) {
        std::string text;
        for (const std::string& item : step.texts) text += item;
        for (std::size_t start = 0;; start += 79) {
            write_line(text.substr(start, 79));
            if (text.size() - start < 79) break;
        }
        return {};
    }

    // The program's body returns.
    void end() {
        close_all_units();
        ended_ = ModelEnd{0, false};
    }

private:
    static std::string_view name_field(std::string_view field) {
        return field.substr(0, std::min(field.find('\0'), std::size_t{81}));
    }

    static std::size_t file_of(const std::string& name) {
        for (const Name& known : names) {
            if (name == known.text) return known.file;
        }
        FUZZ_CHECK(false, "the name %s reaches no file", name.c_str());
        return 0;
    }

    const ModelUnit* find(std::int16_t unit) const {
        for (const ModelUnit& bound : units_) {
            if (bound.unit == unit) return &bound;
        }
        return nullptr;
    }

    // A statement on a unit that is not bound fails as an open of a file
    // without a name would.
    const ModelUnit& bound(std::int16_t unit, const char* statement) {
        const ModelUnit* found = find(unit);
        if (found == nullptr) fail(ErrorNumber::file_not_found, statement, "");
        return *found;
    }

    std::size_t record_offset(const ModelUnit& unit, std::int32_t record, const char* statement) {
        if (record < 1) fail(ErrorNumber::record_number_below_one, statement, unit.name);
        return static_cast<std::size_t>(record - 1) * unit.record_length;
    }

    int end_of_file(const Step& step, const ModelUnit& unit) {
        if (!step.accepts_end_of_file) fail(ErrorNumber::end_of_file, "READ", unit.name);
        return run_time::end_of_file_outcome;
    }

    // What each call of the statement returns: the item-by-item form
    // returns the outcome so far from its start, each item and its end.
    static std::vector<int> calls_of(const Step& step, const std::vector<int>& after_items, int outcome) {
        if (step.form != Form::item_by_item) return {outcome};
        std::vector<int> calls{0};
        calls.insert(calls.end(), after_items.begin(), after_items.end());
        calls.push_back(outcome);
        return calls;
    }

    // An empty name takes the next command-line argument not yet taken;
    // once none is left, the pending line end goes first, then the prompt
    // asks for a reply until one is not blank.
    std::string supply_name(std::int16_t unit) {
        if (next_argument_ < arguments_.size()) {
            std::string name(trim_blanks(std::string_view(arguments_[next_argument_++]).substr(0, 80)));
            if (!name.empty()) return name;
        } else if (line_end_pending_) {
            write_output("\r\n");
        }
        for (;;) {
            write_output(testing_support::prompt(std::to_string(unit)));
            if (replies_.empty()) fail(ErrorNumber::end_of_file, "OPEN", "");
            std::string name(trim_blanks(name_field(replies_.front())));
            replies_.pop_front();
            if (!name.empty()) return name;
        }
    }

    // Read and write, else read only, else write only; a file that is not
    // there is created, for reading and writing.
    SystemHandle open_attempts(const std::string& name) {
        if (!system_.exists(name)) return system_.create(name).handle;
        for (Access access : {Access::read_write, Access::read, Access::write}) {
            run_time::SystemOpened opened = system_.open(name, access);
            if (opened.error == FileError::none) return opened.handle;
        }
        fail(ErrorNumber::access_denied, "OPEN", name);
    }

    void write_line(const std::string& line) {
        if (line_end_pending_) write_output("\r\n");
        write_output(line);
        line_end_pending_ = true;
    }

    void close_all_units() {
        while (!units_.empty()) close(units_.front().unit);
        if (line_end_pending_) write_output("\r\n");
    }

    void write_output(const std::string& text) {
        standard_output_ += text;
        console_ += text;
    }

    [[noreturn]] void fail(ErrorNumber number, const char* statement, const std::string& name,
                           bool write_refused = false) {
        trace("  the model ends: F%d %s(%s)", static_cast<int>(number), statement, name.c_str());
        const std::string diagnostic = testing_support::diagnostic(number, statement, name);
        standard_error_ += diagnostic;
        console_ += diagnostic;
        close_all_units();
        ended_ = ModelEnd{1, write_refused};
        throw ModelEnded{};
    }

    MemorySystem system_;
    std::vector<std::string> arguments_;
    std::deque<std::string> replies_;
    std::size_t next_argument_ = 0;
    std::vector<ModelUnit> units_;
    std::string standard_output_;
    std::string standard_error_;
    std::string console_;
    bool line_end_pending_ = false;
    std::optional<ModelEnd> ended_;
};

// ---- the library beside the model

// The bytes of a write's items; each differs from the file's first contents
// and from the bytes of the writes before.
std::vector<std::string> written_items(const std::vector<Item>& items, std::size_t serial) {
    std::vector<std::string> texts;
    for (std::size_t k = 0; k < items.size(); ++k) {
        std::string bytes(items[k].bytes(), '\0');
        for (std::size_t j = 0; j < bytes.size(); ++j) {
            bytes[j] = static_cast<char>(0x80 | ((serial * 37 + k * 11 + j) & 0x7f));
        }
        texts.push_back(bytes);
    }
    return texts;
}

// A message's item of the length, with zero, carriage-return and line-feed
// bytes among its letters, which the console writes unchanged.
std::string message_item(std::size_t length, std::size_t serial) {
    std::string text(length, '\0');
    for (std::size_t k = 0; k < length; ++k) {
        std::size_t at = (serial * 7 + k) % 31;
        text[k] = at == 0 ? '\0' : at == 1 ? '\r' : at == 2 ? '\n' : static_cast<char>('a' + at % 26);
    }
    return text;
}

std::string joined(const std::vector<std::string>& texts) {
    std::string all;
    for (const std::string& text : texts) all += text;
    return all;
}

class Session {
public:
    Session(const Files& files, std::size_t window, const std::vector<std::string>& arguments,
            const std::deque<std::string>& replies)
        : window_(window),
          system_(names, files, 100, joined_lines(replies)),
          buffered_(system_, window),
          model_(files, arguments, replies) {
        std::vector<std::string> entries{"prog"};
        entries.insert(entries.end(), arguments.begin(), arguments.end());
        testing_support::start_library(buffered_, entries);
    }

    // Decodes and runs one step; false once the library's run has ended.
    bool step(Input& input) {
        Step step = decoded(input);
        trace("step %zu: %s unit %d%s", steps_, kind_name(step.kind), step.unit, details(step).c_str());
        ++steps_;
        if (model_.ended()) return run_library(step).ended < 0;
        std::vector<std::string> model_items = read_items(step);
        std::vector<int> expected;
        try {
            expected = run_model(step, model_items);
        } catch (const ModelEnded&) {
        }
        LibraryRun library = run_library(step);
        if (library.ended >= 0) {
            FUZZ_CHECK(model_.ended(), "step %zu (%s of unit %d): the library's run ended with status %d; the model "
                                       "went on", steps_ - 1, kind_name(step.kind), step.unit, library.ended);
            return false;
        }
        if (const std::optional<ModelEnd>& ended = model_.ended()) {
            FUZZ_CHECK(ended->write_refused,
                       "step %zu (%s of unit %d): the model's run ended at a failure of its own, the library's went on",
                       steps_ - 1, kind_name(step.kind), step.unit);
            trace("  the library goes on: the refused bytes may wait in a window");
            return true;
        }
        FUZZ_CHECK(library.calls == expected, "step %zu (%s of unit %d, record %d): outcomes %s; the model %s",
                   steps_ - 1, kind_name(step.kind), step.unit, step.record, listed(library.calls).c_str(),
                   listed(expected).c_str());
        if (step.kind == Kind::read) {
            FUZZ_CHECK(library.items == model_items, "step %zu (read of unit %d, record %d): other item bytes than "
                                                     "the model's", steps_ - 1, step.unit, step.record);
        }
        expect_console("while both run");
        // A console write hands every written byte on first; a closed file
        // holds what was written to it.
        const bool console_written = step.kind == Kind::message || system_.standard_output().size() > console_before_;
        for (std::size_t k = 0; k < file_count; ++k) {
            if (console_written || !model_.bound_to_file(k)) expect_file(k, "while both run");
        }
        console_before_ = system_.standard_output().size();
        return true;
    }

    // The end of the input: the program's body returns, unless its run has
    // ended already.
    void finish(bool library_ended) {
        if (!library_ended) {
            int status = testing_support::run_until_end([] { testing_support::end_program(0); });
            trace("the library's run ends with status %d", status);
            FUZZ_CHECK(status >= 0, "the end of the program returned");
            library_status_ = status;
        }
        if (!model_.ended()) model_.end();
        const ModelEnd& ended = *model_.ended();
        FUZZ_CHECK(library_status_ == ended.status, "the run ends with status %d; the model's with %d",
                   library_status_, ended.status);
        expect_console("at the end");
        // The end routine closes the units, then writes the pending line
        // end: a refusal that it met is told after that line end, where a
        // failure of a statement is told before it.
        const bool met_at_the_end = !library_ended && library_status_ == 1;
        expect_text(system_.console(),
                    met_at_the_end ? model_.standard_output() + model_.standard_error() : model_.console(),
                    "the console in the order of its bytes", "at the end");
        for (std::size_t k = 0; k < file_count; ++k) expect_file(k, "at the end");
        FUZZ_CHECK(system_.open_handles() == 0, "%zu system handles left open at the end", system_.open_handles());
    }

private:
    struct LibraryRun {
        int ended = -1;  // the status the run ended with, -1 while it goes on
        std::vector<int> calls;
        std::vector<std::string> items;
    };

    static std::string joined_lines(const std::deque<std::string>& lines) {
        std::string all;
        for (const std::string& line : lines) all += line + "\n";
        return all;
    }

    Step decoded(Input& input) {
        const std::uint8_t op = input.byte();
        constexpr std::array<Kind, 8> kinds{Kind::open, Kind::write, Kind::read,    Kind::write,
                                            Kind::read, Kind::close, Kind::message, Kind::open};
        Step step;
        step.kind = kinds[op & 7];
        step.unit = static_cast<std::int16_t>(1 + ((op >> 3) & 3));
        switch (step.kind) {
        case Kind::open: {
            step.name = op >> 5;
            const std::uint8_t length = input.byte();
            // The two record lengths next to those an open takes, else one
            // up to a few bytes longer than a window.
            if (length >= 254) {
                step.record_length = length == 255 ? 0 : longest_record + 1;
            } else {
                step.record_length = 1 + length % static_cast<int>(window_ + 3);
            }
            break;
        }
        case Kind::write:
        case Kind::read:
            decode_statement(input, op, step);
            break;
        case Kind::close:
            break;
        case Kind::message: {
            const std::size_t count = input.byte() & 3;
            for (std::size_t k = 0; k < count; ++k) step.texts.push_back(message_item(input.byte(), steps_ + k));
            break;
        }
        }
        return step;
    }

    void decode_statement(Input& input, std::uint8_t op, Step& step) {
        constexpr std::array<Form, 4> forms{Form::item_list, Form::one_item, Form::item_by_item, Form::item_list};
        step.form = forms[(op >> 5) & 3];
        step.accepts_end_of_file = (op & 0x80) != 0;
        step.record = input.byte() % 40 - 1;
        const std::uint8_t items = input.byte();
        const std::size_t count = step.form == Form::one_item ? 1 : items & 3;
        const std::size_t largest = model_.record_length(step.unit) + 2;
        for (std::size_t k = 0; k < count; ++k) {
            Item item{input.byte() % (largest + 1), 1};
            if (step.form == Form::item_list && (items >> (2 + k) & 1) != 0) item.count = 2;
            step.items.push_back(item);
        }
        if (step.kind == Kind::write) step.texts = written_items(step.items, steps_);
    }

    static std::vector<std::string> read_items(const Step& step) {
        std::vector<std::string> items;
        for (const Item& item : step.items) items.emplace_back(item.bytes(), untouched);
        return items;
    }

    std::vector<int> run_model(const Step& step, std::vector<std::string>& items) {
        switch (step.kind) {
        case Kind::open:
            return model_.open(step);
        case Kind::write:
            return model_.write(step, joined(step.texts));
        case Kind::read:
            return model_.read(step, items);
        case Kind::close:
            return model_.close(step.unit);
        case Kind::message:
            break;
        }
        return model_.message(step);
    }

    LibraryRun run_library(const Step& step) {
        LibraryRun run;
        run.items = read_items(step);
        run.ended = testing_support::run_until_end([&] { call_library(step, run); });
        if (run.ended >= 0) {
            trace("  the library's run ends with status %d", run.ended);
            library_status_ = run.ended;
        } else {
            trace("  the library: %s", listed(run.calls).c_str());
        }
        return run;
    }

    static void call_library(const Step& step, LibraryRun& run) {
        switch (step.kind) {
        case Kind::open: {
            const std::string& field = name_fields[step.name];
            run_time::open_unit(step.unit, std::span<const char>(field.data(), field.size()), step.record_length);
            return;
        }
        case Kind::write:
            write_in_library(step, run);
            return;
        case Kind::read:
            read_in_library(step, run);
            return;
        case Kind::close:
            run_time::close_unit(step.unit);
            return;
        case Kind::message:
            break;
        }
        std::vector<std::string_view> items(step.texts.begin(), step.texts.end());
        run_time::write_message(std::span<const std::string_view>(items));
    }

    static void write_in_library(const Step& step, LibraryRun& run) {
        const std::vector<std::string>& texts = step.texts;
        switch (step.form) {
        case Form::one_item:
            run.calls.push_back(run_time::write_record(step.unit, step.record, texts[0].data(), texts[0].size()));
            return;
        case Form::item_by_item:
            run.calls.push_back(run_time::start_write(step.unit, step.record));
            for (const std::string& text : texts) run.calls.push_back(run_time::write_item(text.data(), text.size()));
            run.calls.push_back(run_time::end_write());
            return;
        case Form::item_list:
            break;
        }
        std::vector<run_time::WriteItem> list;
        for (std::size_t k = 0; k < texts.size(); ++k) {
            list.push_back({texts[k].data(), step.items[k].size, step.items[k].count});
        }
        run.calls.push_back(run_time::write_record(step.unit, step.record, list));
    }

    static void read_in_library(const Step& step, LibraryRun& run) {
        std::vector<std::string>& items = run.items;
        switch (step.form) {
        case Form::one_item:
            run.calls.push_back(run_time::read_record(step.unit, step.record, items[0].data(), items[0].size(),
                                                      step.accepts_end_of_file));
            return;
        case Form::item_by_item:
            run.calls.push_back(run_time::start_read(step.unit, step.record, step.accepts_end_of_file));
            for (std::string& item : items) run.calls.push_back(run_time::read_item(item.data(), item.size()));
            run.calls.push_back(run_time::end_read());
            return;
        case Form::item_list:
            break;
        }
        std::vector<run_time::ReadItem> list;
        for (std::size_t k = 0; k < items.size(); ++k) {
            list.push_back({items[k].data(), step.items[k].size, step.items[k].count});
        }
        run.calls.push_back(run_time::read_record(step.unit, step.record, list, step.accepts_end_of_file));
    }

    void expect_console(const char* when) const {
        expect_text(system_.standard_output(), model_.standard_output(), "standard output", when);
        expect_text(system_.standard_error(), model_.standard_error(), "standard error", when);
    }

    void expect_file(std::size_t k, const char* when) const {
        FUZZ_CHECK(system_.present(k) == model_.system().present(k), "%s, the file %s is %s; the model's is %s", when,
                   file_names[k], system_.present(k) ? "there" : "not there",
                   model_.system().present(k) ? "there" : "not there");
        expect_text(system_.file(k), model_.system().file(k), file_names[k], when);
    }

    static void expect_text(const std::string& held, const std::string& expected, const char* what, const char* when) {
        if (held == expected) return;
        std::size_t first = 0;
        while (first < held.size() && first < expected.size() && held[first] == expected[first]) ++first;
        FUZZ_CHECK(false, "%s, %s holds %zu bytes, the model's %zu; the first difference at %zu", when, what,
                   held.size(), expected.size(), first);
    }

    static std::string listed(const std::vector<int>& calls) {
        std::string text = "(";
        for (int call : calls) text += (text.size() > 1 ? " " : "") + std::to_string(call);
        return text + ")";
    }

    static std::string details(const Step& step) {
        switch (step.kind) {
        case Kind::open:
            return ", name field " + std::to_string(step.name) + ", record length " +
                   std::to_string(step.record_length);
        case Kind::write:
        case Kind::read: {
            constexpr std::array<const char*, 3> form_names{"item list", "one item", "item by item"};
            std::string text = ", record " + std::to_string(step.record) + ", " +
                               form_names[static_cast<std::size_t>(step.form)] +
                               (step.accepts_end_of_file && step.kind == Kind::read ? ", accepts the end" : "") +
                               ", items of";
            for (const Item& item : step.items) text += " " + std::to_string(item.bytes());
            return text;
        }
        case Kind::close:
            return "";
        case Kind::message:
            break;
        }
        std::string text = ", items of";
        for (const std::string& item : step.texts) text += " " + std::to_string(item.size());
        return text;
    }

    const std::size_t window_;
    MemorySystem system_;  // beneath the buffered layer
    run_time::BufferedFiles buffered_;
    Model model_;
    std::size_t steps_ = 0;
    std::size_t console_before_ = 0;
    int library_status_ = -1;
};

// ---- the set-up

struct SetUp {
    std::size_t window = 16;
    Files files = Files(file_count);
    std::vector<std::string> arguments;
    std::deque<std::string> replies;
};

void set_up_file(Input& input, SetUp& setup, std::size_t k, FileError refusal) {
    fuzz_support::StoredFile& file = setup.files[k];
    const std::size_t window = setup.window;
    file.bytes = first_contents(k, input.byte() % (3 * window));
    const std::uint8_t rule = input.byte();
    constexpr std::array<RuleKind, 4> kinds{RuleKind::none, RuleKind::size_limit, RuleKind::capacity,
                                            RuleKind::bad_stretch};
    file.rule.kind = kinds[rule >> 6];
    file.rule.value = (rule & 0x3f) * std::max<std::size_t>(1, window / 16);
    file.rule.length = std::max<std::size_t>(1, window / 4);
    file.rule.error = refusal;
    const std::uint8_t kind = input.byte();
    constexpr std::array<std::array<bool, 2>, 4> allowed{{{true, true}, {true, false}, {false, true}, {false, false}}};
    file.readable = allowed[kind & 3][0];
    file.writable = allowed[kind & 3][1];
    file.kind = (kind & 4) != 0 ? FileKind::positioned_device : FileKind::regular_file;
}

// One file may have a byte that cannot be read, in the middle of a window
// and among its first contents: the file never grows shorter, so that
// window can never be filled, and every read of a record that covers the
// byte is refused, through the layer as in the model.
void set_up_unreadable_byte(std::uint8_t setup_byte, SetUp& setup) {
    const std::size_t unreadable_file = (setup_byte >> 3) & 3;
    if (unreadable_file == 0) return;
    fuzz_support::StoredFile& file = setup.files[unreadable_file - 1];
    const std::size_t window = setup.window;
    if (file.bytes.size() <= window / 2) return;
    const std::size_t windows = (file.bytes.size() - window / 2 + window - 1) / window;
    file.unreadable = ((setup_byte >> 5) % windows) * window + window / 2;
}

template <std::size_t count>
std::vector<std::string> texts_from(std::uint8_t byte, const std::array<const char*, count>& texts) {
    std::vector<std::string> chosen;
    for (std::size_t k = 0; k < (byte & 3u); ++k) chosen.emplace_back(texts[(byte >> (2 + 2 * k)) & 3]);
    return chosen;
}

SetUp set_up(Input& input) {
    SetUp setup;
    const std::uint8_t first = input.byte();
    constexpr std::array<std::size_t, 4> window_sizes{16, 24, 40, 64};
    setup.window = window_sizes[first & 3];
    const FileError refusal = (first & 4) != 0 ? FileError::none : FileError::no_space;
    for (std::size_t k = 0; k < file_count; ++k) setup.files[k].identity = identities[k];
    for (std::size_t k = 0; k < created_file; ++k) set_up_file(input, setup, k, refusal);
    setup.files[created_file].present = false;
    set_up_unreadable_byte(first, setup);
    setup.arguments = texts_from(input.byte(), argument_texts);
    std::vector<std::string> replies = texts_from(input.byte(), reply_texts);
    setup.replies.assign(replies.begin(), replies.end());

    for (std::size_t k = 0; k < created_file; ++k) {
        const fuzz_support::StoredFile& file = setup.files[k];
        constexpr std::array<const char*, 4> rule_names{"no rule", "size limit", "capacity", "bad stretch at"};
        trace("file %s: %zu bytes, %s %zu, %s%s%s%s", names[k].text, file.bytes.size(),
              rule_names[static_cast<int>(file.rule.kind)], file.rule.value,
              file.readable ? (file.writable ? "read-write" : "read-only")
                            : (file.writable ? "write-only" : "no access"),
              file.kind == FileKind::positioned_device ? ", a device" : "",
              file.unreadable ? ", cannot read the byte at " : "",
              file.unreadable ? std::to_string(*file.unreadable).c_str() : "");
    }
    trace("windows of %zu bytes; a refusal %s; %zu arguments, %zu lines of input", setup.window,
          refusal == FileError::none ? "stores less without an error" : "is no_space", setup.arguments.size(),
          setup.replies.size());
    return setup;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input input(data, size);
    SetUp setup = set_up(input);
    Session session(setup.files, setup.window, setup.arguments, setup.replies);
    bool going_on = true;
    for (int step = 0; step < 200 && input.more() && going_on; ++step) going_on = session.step(input);
    session.finish(!going_on);
    return 0;
}
