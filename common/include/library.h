// The run-time library as a program sees it: the command line, console
// messages, and the four statements on files of fixed-length records bound
// to unit numbers. Everything else in common/ lies beneath these calls.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

namespace run_time {

// A file-name field: 12 characters, blank-padded by get_argument, never
// terminated; a field nothing has filled holds zero bytes.
using NameField = std::array<char, 12>;

// ---- the command line

// Fills the field with the first field.size() bytes of argument n (0 is the
// program path), blank-padded, and sets status to the argument's whole
// length. For an argument that does not exist, status is -1 and the field is
// left as it was.
void get_argument(std::int16_t n, std::span<char> field, std::int16_t& status);

// ---- the console

// Lays the items out as one message of console lines of at most 79 bytes and
// writes them to standard output.
void write_message(std::span<const std::string_view> items);
void write_message(std::initializer_list<std::string_view> items);

// ---- record files

inline constexpr int end_of_file_outcome = -1;

// An item of a read or write statement: count elements of size bytes each,
// one after the other in memory, so that an array in index order is one
// item descriptor however many elements it holds.
struct ReadItem {
    void* data;
    std::size_t size;
    std::size_t count = 1;
};

struct WriteItem {
    const void* data;
    std::size_t size;
    std::size_t count = 1;
};

// The record number after this one. Past the last one it wraps to a
// negative number, as a 32-bit counter does, which the statements refuse.
inline std::int32_t next_record_number(std::int32_t record_number) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(record_number) + 1u);
}

// Binds the unit to the named file: an existing file is opened, read-write,
// else read-only, else write-only, and never shortened; a missing one is
// created empty. An empty name is taken from the command line or asked for.
void open_unit(std::int16_t unit, std::span<const char> name_field, std::int32_t record_length);

// The read and write statements with the whole item list in one call. A read
// returns 0, or -1 when it met an end of file that it accepts.
int read_record(std::int16_t unit, std::int32_t record_number, std::span<const ReadItem> items,
                bool accepts_end_of_file);
int write_record(std::int16_t unit, std::int32_t record_number, std::span<const WriteItem> items);

// The same statements with one item of size bytes, the common form.
int read_record(std::int16_t unit, std::int32_t record_number, void* data, std::size_t size,
                bool accepts_end_of_file);
int write_record(std::int16_t unit, std::int32_t record_number, const void* data, std::size_t size);

// The same statements item by item. Each call returns the statement's
// outcome so far: 0, or -1 once it has met an end of file that it accepts.
int start_read(std::int16_t unit, std::int32_t record_number, bool accepts_end_of_file);
int read_item(void* data, std::size_t size);
int end_read();

int start_write(std::int16_t unit, std::int32_t record_number);
int write_item(const void* data, std::size_t size);
int end_write();

// Ends the binding; the file remains. A unit that is not bound is left alone.
void close_unit(std::int16_t unit);

// ---- the program

// What a program tells of itself when its only argument is --help or
// --version (or /? on Windows): its name, the arguments of its synopsis and
// the one-line description of its manual page, as a sentence.
struct ProgramDescription {
    std::string_view name;
    std::string_view arguments;
    std::string_view summary;
};

// Sets the process up, builds the command line from the system's argument
// vector, runs the body, and ends the program with status 0 when it returns.
// Every failure of a statement ends the program with its diagnostic. A
// command line that asks for the help or the version is answered instead,
// before any file is opened.
[[noreturn]] void run_program(int argc, char** argv, const ProgramDescription& program, void (*body)());

}  // namespace run_time
