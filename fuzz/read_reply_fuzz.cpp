// The reply to the file-name prompt, read from any standard input, against
// a model of the rule: a line ends at CR or LF, the byte after a CR goes
// with it, at most 81 characters are kept, and end-of-text and zero
// characters that end the input are not part of the last line. At a
// terminal a typed line may come in several reads; at most 79 of its
// characters count and the rest of it is dropped, and a line ended by the
// end-of-file key loses the end-of-text and zero characters typed last, as
// the end of a pipe does. The names the prompt
// takes from a stream end at their first zero character and are trimmed.
//
// At a terminal that gives characters (a Windows console) the 79 are
// characters of UTF-8, a line runs over its reads up to its line end, and
// the reply is not cut at 81 bytes.
//
// The first input byte chooses a terminal (whose reads return the pieces
// between 0xFF bytes), counting in bytes or in characters, or a pipe or file
// (the rest of the input as a stream).
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "console_input.h"
#include "fake_file_services.h"
#include "fuzz_check.h"
#include "runtime_harness.h"
#include "supply_file_name.h"

namespace {

using run_time::Reply;

constexpr std::size_t kept = 81;
constexpr std::size_t terminal_kept = 79;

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

// The lines typed at a terminal whose reads return these pieces, each cut
// to the request of 81 bytes. A typed line is a run of pieces up to the
// first one that brings an LF or is shorter than the request (an empty
// piece included); only its first piece counts. It gives no reply when that
// piece is empty, else the first 79 characters before its first CR or LF.
// A first piece shorter than the request without a CR or LF was ended by
// the end-of-file key: its trailing end-of-text and zero characters go, and
// no reply is left when nothing else was typed.
std::vector<std::optional<std::string>> terminal_replies(const std::deque<std::string>& pieces) {
    std::vector<std::string> first_pieces;
    bool line_open = false;
    for (const std::string& whole : pieces) {
        std::string piece = whole.substr(0, kept);
        if (!line_open) first_pieces.push_back(piece);
        line_open = piece.size() == kept && piece.find('\n') == std::string::npos;
    }
    std::vector<std::optional<std::string>> replies;
    for (const std::string& piece : first_pieces) {
        std::string line = piece.substr(0, piece.find_first_of("\r\n"));
        bool ended_by_key = line.size() == piece.size() && piece.size() < kept;
        if (ended_by_key) {
            while (!line.empty() && (line.back() == 26 || line.back() == '\0')) line.pop_back();
        }
        if (piece.empty() || (ended_by_key && line.empty())) {
            replies.emplace_back();
        } else {
            replies.push_back(line.substr(0, terminal_kept));
        }
    }
    return replies;
}

// The characters of UTF-8 text: each begins at a byte that is not a
// continuation byte, or at a continuation byte that has no character to
// join or would make it longer than 4 bytes.
std::vector<std::string> characters_of(const std::string& text) {
    std::vector<std::string> characters;
    for (char byte : text) {
        bool continuation = (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
        if (!continuation || characters.empty() || characters.back().size() == 4) characters.emplace_back();
        characters.back() += byte;
    }
    return characters;
}

// The lines typed at a terminal that gives characters, whose reads return
// these pieces, each cut to the request of 244 bytes. A typed line is a run
// of pieces up to the first one that brings a CR or LF, or is empty; the
// pieces after the last one make a line that the end of the pieces (an empty
// read) ends. It gives no reply when it is a lone empty piece, else its
// first 79 characters before that CR or LF.
std::vector<std::optional<std::string>> character_replies(const std::deque<std::string>& pieces) {
    std::vector<std::optional<std::string>> replies;
    std::optional<std::string> line;
    auto end_line = [&] {
        std::vector<std::string> characters = characters_of(*line);
        std::string kept;
        for (std::size_t k = 0; k < characters.size() && k < terminal_kept; ++k) kept += characters[k];
        replies.push_back(kept);
        line.reset();
    };
    for (const std::string& whole : pieces) {
        std::string piece = whole.substr(0, run_time::character_request);
        if (piece.empty()) {
            if (line) {
                end_line();
            } else {
                replies.emplace_back();
            }
            continue;
        }
        std::size_t end = piece.find_first_of("\r\n");
        line = line.value_or("") + piece.substr(0, end);
        if (end != std::string::npos) end_line();
    }
    if (line) end_line();
    return replies;
}

std::string trimmed(const std::string& text) {
    std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

const std::string prompt = "File name missing or blank - please enter file name\r\nUNIT 1? ";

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

// Each reply asks again until a name comes; the prompt that meets the end
// of the input ends the program with status 1.
void check_names(const std::string& input) {
    testing_support::FakeFileServices files;
    files.set_standard_input(input, false);
    testing_support::start_library(files);
    std::vector<std::string> replies = stream_replies(input);
    for (const std::string& reply : replies) {
        std::string name = trimmed(reply.substr(0, reply.find('\0')));
        if (!name.empty()) {
            std::string taken = testing_support::supply_file_name(1);
            FUZZ_CHECK(taken == name, "name \"%s\" instead of \"%s\"", taken.c_str(), name.c_str());
        }
    }
    int status = testing_support::run_until_end([] { testing_support::supply_file_name(1); });
    FUZZ_CHECK(status == 1, "the end of the input ended the program with %d", status);
    std::string prompts;
    for (std::size_t k = 0; k <= replies.size(); ++k) prompts += prompt;
    FUZZ_CHECK(files.standard_output() == prompts, "not one prompt per reply");
}

void check_terminal(const std::string& input, run_time::TerminalCount count) {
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
    console.terminal_count = count;
    bool characters = count == run_time::TerminalCount::characters;
    for (const std::optional<std::string>& line : characters ? character_replies(pieces) : terminal_replies(pieces)) {
        Reply reply = run_time::read_reply(console, files);
        FUZZ_CHECK(reply.kind == (line ? Reply::Kind::line : Reply::Kind::nothing), "wrong kind of terminal reply");
        if (line) FUZZ_CHECK(reply.text == *line, "reply \"%s\" instead of \"%s\"", reply.text.c_str(), line->c_str());
    }
    // Once the pieces are read, the terminal has nothing more.
    FUZZ_CHECK(run_time::read_reply(console, files).kind == Reply::Kind::nothing, "a reply after the last piece");
    for (const testing_support::Request& request : files.requests_of(testing_support::RequestKind::read)) {
        FUZZ_CHECK(request.size == (characters ? run_time::character_request : kept), "a terminal read of %zu bytes",
                   request.size);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] & 1) {
        check_terminal(input, data[0] & 2 ? run_time::TerminalCount::characters : run_time::TerminalCount::bytes);
    } else {
        check_stream(input);
        check_names(input);
    }
    return 0;
}
