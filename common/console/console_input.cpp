#include "console_input.h"

#include <string_view>

namespace run_time {

namespace {

constexpr char carriage_return = '\r';
constexpr char line_feed = '\n';
constexpr char end_of_text = 26;

bool ends_line(char byte) {
    return byte == carriage_return || byte == line_feed;
}

// The first 81 bytes of a line, in the same storage whatever the length of
// the line. End-of-text and zero characters are stored on trial: those that
// end the input are not part of the line, so they count only once another
// byte follows them. A byte past the 81st is not stored at all, since it
// could never count.
class LineBuilder {
public:
    void take(char byte) {
        if (stored_ < bytes_.size()) bytes_[stored_++] = byte;
        if (byte != end_of_text && byte != '\0') release_held();
    }
    void release_held() { kept_ = stored_; }
    std::string text() const { return std::string(bytes_.data(), kept_); }

private:
    std::array<char, reply_limit> bytes_{};
    std::size_t stored_ = 0;
    std::size_t kept_ = 0;  // the stored bytes that are part of the line
};

using TypedPiece = std::array<char, reply_limit>;

CountResult read_piece(ConsoleInput& input, FileServices& files, TypedPiece& bytes) {
    return files.read(input.handle, reinterpret_cast<std::byte*>(bytes.data()), bytes.size());
}

// At a terminal a read returns at most one typed line, and a line longer
// than the request comes in several reads. The line is over with the read
// that brings its LF, or fewer bytes than were asked for (a line ended with
// the end-of-file key, or nothing more to come).
bool ends_typed_line(std::string_view piece, std::size_t requested) {
    return piece.size() < requested || piece.find(line_feed) != std::string_view::npos;
}

// A piece that filled the request without a line end is the start of a
// longer line, or a whole line that the end-of-file key ended there: the
// terminal holds the rest of a longer one, so a line is whole when nothing
// waits. Where the terminal cannot tell, the line is taken to go on.
bool has_rest(ConsoleInput& input, FileServices& files) {
    std::optional<std::size_t> waiting = files.bytes_waiting(input.handle);
    return !waiting || *waiting > 0;
}

// The rest of a typed line is read and dropped: none of it stays in the
// terminal's input for the next prompt or the next program. Lines typed
// after it stay there, and no read waits for typing that is not part of it.
void drop_rest_of_typed_line(ConsoleInput& input, FileServices& files) {
    TypedPiece bytes;
    while (has_rest(input, files)) {
        CountResult read = read_piece(input, files, bytes);
        if (read.error != FileError::none) return;
        if (ends_typed_line(std::string_view(bytes.data(), read.count), bytes.size())) return;
    }
}

// One read request of 81 bytes at a terminal, of which at most 79 characters
// count, as on the MS-DOS console, whose request of 81 bytes ends with the
// line end CR LF.
Reply read_terminal_reply(ConsoleInput& input, FileServices& files) {
    TypedPiece bytes;
    CountResult read = read_piece(input, files, bytes);
    if (read.error != FileError::none) return {Reply::Kind::end_of_input, {}};
    if (read.count == 0) return {Reply::Kind::nothing, {}};
    std::string_view piece(bytes.data(), read.count);
    if (!ends_typed_line(piece, bytes.size())) drop_rest_of_typed_line(input, files);
    std::string_view line = piece.substr(0, piece.find_first_of("\r\n"));
    // A line ended with the end-of-file key: end-of-text and zero bytes
    // typed last end the input, as they do through a pipe.
    if (line.size() == piece.size() && piece.size() < bytes.size()) {
        while (!line.empty() && (line.back() == end_of_text || line.back() == '\0')) line.remove_suffix(1);
        if (line.empty()) return {Reply::Kind::nothing, {}};
    }
    return {Reply::Kind::line, std::string(line.substr(0, terminal_reply_characters))};
}

// The first 79 characters of a typed line, whole, in UTF-8: a character is
// a byte that is not a continuation byte (10xxxxxx) with the continuation
// bytes after it, up to 4 bytes in all. Once the 80th character begins,
// nothing more of the line is stored. A console gives only UTF-8; other
// bytes still count by the same rule, so the storage is bounded whatever
// comes.
class CharacterLine {
public:
    void take(char byte) {
        if (full_) return;
        bool continues = (static_cast<unsigned char>(byte) & 0xC0) == 0x80 && 0 < last_length_ &&
                         last_length_ < longest_character;
        if (!continues) {
            if (characters_ == terminal_reply_characters) {
                full_ = true;
                return;
            }
            ++characters_;
            last_length_ = 0;
        }
        bytes_[stored_++] = byte;
        ++last_length_;
    }
    Reply reply() const { return {Reply::Kind::line, std::string(bytes_.data(), stored_)}; }

private:
    std::array<char, longest_reply> bytes_{};
    std::size_t stored_ = 0;
    std::size_t characters_ = 0;
    std::size_t last_length_ = 0;  // the bytes of the last character begun
    bool full_ = false;
};

// At a terminal that gives characters a typed line may come in several
// reads, and only its line end ends it: such a console keeps what a read
// leaves of the line for the next, and brings a line's CR LF in one read
// (windows_system_files.h). Its characters are kept up to the 79th, in
// whichever reads they come, and the rest of the line is read and dropped
// with its line end, as at any terminal. An empty read ends the line as it
// stands (nothing, when it is the first), and so does a read that fails
// once part of the line has come (the first one failing is the end of the
// input).
Reply read_character_reply(ConsoleInput& input, FileServices& files) {
    CharacterLine line;
    std::array<char, character_request> bytes;
    for (bool first = true;; first = false) {
        CountResult read = files.read(input.handle, reinterpret_cast<std::byte*>(bytes.data()), bytes.size());
        if (read.error != FileError::none) return first ? Reply{Reply::Kind::end_of_input, {}} : line.reply();
        if (read.count == 0) return first ? Reply{Reply::Kind::nothing, {}} : line.reply();
        std::string_view piece(bytes.data(), read.count);
        std::size_t end = piece.find_first_of("\r\n");
        for (char byte : piece.substr(0, end)) line.take(byte);
        if (end != std::string_view::npos) return line.reply();
    }
}

// Reads the next block of the input: false at its end.
bool fill(ConsoleInput& input, FileServices& files) {
    if (input.ended) return false;
    CountResult read = files.read(input.handle, input.buffer.data(), input.buffer.size());
    input.cursor = 0;
    input.length = read.error == FileError::none ? read.count : 0;
    if (input.length == 0) input.ended = true;
    return input.length > 0;
}

std::optional<char> next_byte(ConsoleInput& input, FileServices& files) {
    if (input.cursor == input.length && !fill(input, files)) return std::nullopt;
    return static_cast<char>(input.buffer[input.cursor++]);
}

Reply read_buffered_reply(ConsoleInput& input, FileServices& files) {
    LineBuilder line;
    if (input.drops_next_byte) {
        input.drops_next_byte = false;
        next_byte(input, files);
    }
    bool took_any = false;
    for (;;) {
        std::optional<char> byte = next_byte(input, files);
        if (!byte) break;
        took_any = true;
        if (ends_line(*byte)) {
            input.drops_next_byte = *byte == carriage_return;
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
    if (files.is_terminal(input.handle)) {
        if (input.terminal_count == TerminalCount::characters) return read_character_reply(input, files);
        return read_terminal_reply(input, files);
    }
    return read_buffered_reply(input, files);
}

}  // namespace run_time
