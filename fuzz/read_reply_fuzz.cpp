// The reply to the file-name prompt, read from any standard input, against
// a model of the rule: a line ends at CR or LF, the byte after a CR goes
// with it, at most 81 characters are kept, and end-of-text and zero
// characters that end the input are not part of the last line.
//
// The first input byte chooses a terminal (whose reads return the pieces
// between 0xFF bytes) or a pipe or file (the rest of the input as a stream).
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "console_input.h"
#include "fake_file_services.h"
#include "fuzz_check.h"

namespace {

using run_time::Reply;

constexpr std::size_t kept = 81;

bool ends_line(char byte) {
    return byte == '\r' || byte == '\n';
}

// The replies of a stream, in order, up to the end of the input.
std::vector<std::string> stream_replies(const std::string& input) {
    std::vector<std::string> replies;
    std::size_t position = 0;
    while (position < input.size()) {
        std::size_t end = position;
        while (end < input.size() && !ends_line(input[end])) ++end;
        std::string line = input.substr(position, end - position);
        if (end == input.size()) {
            while (!line.empty() && (line.back() == 26 || line.back() == '\0')) line.pop_back();
            if (line.empty()) break;
            position = end;
        } else {
            position = end + (input[end] == '\r' ? 2 : 1);
        }
        replies.push_back(line.substr(0, kept));
    }
    return replies;
}

// A terminal read of at most 81 bytes; the line is what comes before its
// first CR or LF.
std::optional<std::string> terminal_reply(const std::string& piece) {
    if (piece.empty()) return std::nullopt;
    std::string line = piece.substr(0, kept);
    for (std::size_t k = 0; k < line.size(); ++k) {
        if (ends_line(line[k])) return line.substr(0, k);
    }
    return line;
}

void check_stream(const std::string& input) {
    testing_support::FakeFileServices files;
    files.set_standard_input(input, false);
    run_time::ConsoleInput console;
    std::vector<std::string> expected = stream_replies(input);
    for (const std::string& line : expected) {
        Reply reply = run_time::read_reply(console, files);
        FUZZ_CHECK(reply.kind == Reply::Kind::line, "a reply is missing");
        FUZZ_CHECK(reply.text == line, "reply \"%s\" instead of \"%s\"", reply.text.c_str(), line.c_str());
    }
    // The end stays the end.
    for (int again = 0; again < 2; ++again) {
        FUZZ_CHECK(run_time::read_reply(console, files).kind == Reply::Kind::end_of_input, "a reply after the end");
    }
}

void check_terminal(const std::string& input) {
    std::deque<std::string> pieces{std::string()};
    for (char byte : input) {
        if (static_cast<unsigned char>(byte) == 0xFF) {
            pieces.emplace_back();
        } else {
            pieces.back() += byte;
        }
    }
    testing_support::FakeFileServices files;
    files.set_terminal_reads(pieces);
    run_time::ConsoleInput console;
    for (const std::string& piece : pieces) {
        Reply reply = run_time::read_reply(console, files);
        std::optional<std::string> line = terminal_reply(piece);
        FUZZ_CHECK(reply.kind == (line ? Reply::Kind::line : Reply::Kind::nothing), "wrong kind of terminal reply");
        if (line) FUZZ_CHECK(reply.text == *line, "reply \"%s\" instead of \"%s\"", reply.text.c_str(), line->c_str());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] & 1) {
        check_terminal(input);
    } else {
        check_stream(input);
    }
    return 0;
}
