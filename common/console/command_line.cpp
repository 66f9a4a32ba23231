#include "command_line.h"

#include <algorithm>
#include <limits>

namespace run_time {

namespace {

constexpr std::size_t max_entries = std::numeric_limits<std::int16_t>::max();

std::int16_t entry_count(std::size_t size) {
    return static_cast<std::int16_t>(std::min(size, max_entries));
}

bool ends_tail(char byte) {
    return byte == '\r' || byte == '\0';
}

bool is_separator(char byte) {
    return byte == ' ' || byte == '\t';
}

// Walks the tail one byte at a time; a tail without its own terminator ends
// where the view ends.
class TailReader {
public:
    explicit TailReader(std::string_view tail) : tail_(tail) {}
    char peek() const { return position_ < tail_.size() ? tail_[position_] : '\0'; }
    void advance() { ++position_; }

private:
    std::string_view tail_;
    std::size_t position_ = 0;
};

// A run of backslashes: halved before a double quote, which is then literal
// for an odd run and switches the quoting for an even one.
void take_backslashes(TailReader& reader, std::string& argument, bool& inside_quotes) {
    std::size_t run = 0;
    while (reader.peek() == '\\') {
        ++run;
        reader.advance();
    }
    if (reader.peek() != '"') {
        argument.append(run, '\\');
        return;
    }
    argument.append(run / 2, '\\');
    reader.advance();
    if (run % 2 == 1) {
        argument.push_back('"');
    } else {
        inside_quotes = !inside_quotes;
    }
}

// Takes one argument whose first byte is the reader's next byte; returns
// false when the tail ended with it.
bool take_argument(TailReader& reader, std::string& argument) {
    bool inside_quotes = false;
    for (;;) {
        char byte = reader.peek();
        if (ends_tail(byte)) return false;
        if (!inside_quotes && is_separator(byte)) return true;
        if (byte == '\\') {
            take_backslashes(reader, argument, inside_quotes);
            continue;
        }
        reader.advance();
        if (byte == '"') {
            inside_quotes = !inside_quotes;
        } else {
            argument.push_back(byte);
        }
    }
}

}  // namespace

CommandLine command_line_from_vector(int argc, const char* const* argv) {
    CommandLine line;
    line.entries.clear();
    line.entries.emplace_back(argc > 0 && argv[0] != nullptr ? argv[0] : "");
    for (int index = 1; index < argc; ++index) line.entries.emplace_back(argv[index]);
    line.count = entry_count(line.entries.size());
    return line;
}

CommandLine split_command_tail(std::string program_path, std::string_view tail) {
    CommandLine line;
    line.entries.clear();
    line.entries.push_back(std::move(program_path));
    TailReader reader(tail);
    for (;;) {
        while (is_separator(reader.peek())) reader.advance();
        if (ends_tail(reader.peek())) break;
        std::string argument;
        bool more = take_argument(reader, argument);
        line.entries.push_back(std::move(argument));
        if (!more) break;
    }
    line.count = entry_count(line.entries.size());
    return line;
}

void get_argument(const CommandLine& line, std::int16_t n, std::span<char> field, std::int16_t& status) {
    if (n < 0 || n >= line.count) {
        status = -1;
        return;
    }
    const std::string& entry = line.entries[static_cast<std::size_t>(n)];
    std::size_t copied = std::min(entry.size(), field.size());
    std::copy_n(entry.begin(), copied, field.begin());
    std::fill(field.begin() + static_cast<std::ptrdiff_t>(copied), field.end(), ' ');
    status = static_cast<std::int16_t>(std::min<std::size_t>(entry.size(), std::numeric_limits<std::int16_t>::max()));
}

}  // namespace run_time
