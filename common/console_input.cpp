#include "console_input.h"

#include <algorithm>

namespace run_time {

namespace {

constexpr char carriage_return = '\r';
constexpr char line_feed = '\n';
constexpr char end_of_text = 26;

bool ends_line(char byte) {
    return byte == carriage_return || byte == line_feed;
}

// The bytes of a line, of which only the first 81 are kept. End-of-text and
// zero characters are held back until something follows them, since those
// that end the input are not part of the line.
class LineBuilder {
public:
    void take(char byte) {
        if (byte == end_of_text || byte == '\0') {
            held_.push_back(byte);
            return;
        }
        release_held();
        keep(byte);
    }
    void release_held() {
        for (char held : held_) keep(held);
        held_.clear();
    }
    const std::string& text() const { return text_; }

private:
    void keep(char byte) {
        if (text_.size() < reply_limit) text_.push_back(byte);
    }
    std::string text_;
    std::string held_;
};

// One read request of 81 bytes at a terminal: the rest of a longer line stays
// in the terminal's own input.
Reply read_terminal_reply(ConsoleInput& input, FileServices& files) {
    std::array<std::byte, reply_limit> bytes;
    CountResult result = files.read(input.handle, bytes.data(), bytes.size());
    if (result.error != FileError::none) return {Reply::Kind::end_of_input, {}};
    if (result.count == 0) return {Reply::Kind::nothing, {}};
    std::string text(reinterpret_cast<const char*>(bytes.data()), result.count);
    text.erase(std::find_if(text.begin(), text.end(), ends_line), text.end());
    return {Reply::Kind::line, text};
}

bool fill(ConsoleInput& input, FileServices& files) {
    if (input.ended) return false;
    CountResult result = files.read(input.handle, input.buffer.data(), input.buffer.size());
    input.cursor = 0;
    input.length = result.error == FileError::none ? result.count : 0;
    if (input.length == 0) input.ended = true;
    return input.length > 0;
}

std::optional<char> next_byte(ConsoleInput& input, FileServices& files) {
    if (input.cursor == input.length && !fill(input, files)) return std::nullopt;
    return static_cast<char>(input.buffer[input.cursor++]);
}

Reply read_buffered_reply(ConsoleInput& input, FileServices& files) {
    LineBuilder line;
    bool took_any = false;
    for (;;) {
        std::optional<char> byte = next_byte(input, files);
        if (!byte) break;
        took_any = true;
        if (ends_line(*byte)) {
            // The byte after a CR is its LF, whatever it is.
            if (*byte == carriage_return) next_byte(input, files);
            line.release_held();
            return {Reply::Kind::line, line.text()};
        }
        line.take(*byte);
    }
    if (!took_any || line.text().empty()) return {Reply::Kind::end_of_input, {}};
    return {Reply::Kind::line, line.text()};
}

}  // namespace

Reply read_reply(ConsoleInput& input, FileServices& files) {
    if (files.is_terminal(input.handle)) return read_terminal_reply(input, files);
    return read_buffered_reply(input, files);
}

}  // namespace run_time
