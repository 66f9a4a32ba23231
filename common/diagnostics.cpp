#include "diagnostics.h"

#include <array>
#include <charconv>

#include "message_catalogue.h"

namespace run_time {

namespace {

std::string_view statement_word(StatementKind kind) {
    switch (kind) {
    case StatementKind::CLOSE:
        return ": CLOSE(";
    case StatementKind::WRITE:
        return ": WRITE(";
    case StatementKind::OPEN:
        return ": OPEN(";
    case StatementKind::READ:
        break;
    }
    return ": READ(";
}

// Diagnostics are best effort: a standard error that refuses them cannot be
// told about it.
void write_error(const ProgramEnd& end, std::string_view text) {
    end.files->write(standard_error, reinterpret_cast<const std::byte*>(text.data()), text.size());
}

}  // namespace

void report_runtime_error(const ProgramEnd& end, StatementKind kind, std::string_view name, ErrorNumber number) {
    std::string_view text = catalogue_text(number);
    // Formatted in place: the diagnostic of an open that ran out of memory
    // (F6700) must not need memory itself.
    std::array<char, 8> code{'F'};
    char* code_end = std::to_chars(code.data() + 1, code.data() + code.size(), static_cast<int>(number)).ptr;
    write_error(end, "\r\n");
    write_error(end, "run-time error ");
    write_error(end, std::string_view(code.data(), static_cast<std::size_t>(code_end - code.data())));
    write_error(end, statement_word(kind));
    write_error(end, name);
    write_error(end, text.empty() ? ")\r\n" : ")\r\n- ");
    write_error(end, text);
    write_error(end, "\r\n");
    end_program(end, 1);
}

void report_system_error(const ProgramEnd& end, std::string_view code, std::string_view text) {
    write_error(end, "\r\n");
    write_error(end, "run-time error ");
    write_error(end, code);
    write_error(end, "\r\n");
    write_error(end, "- ");
    write_error(end, text);
    write_error(end, "\r\n");
    exit_without_end_routine(end, 255);
}

}  // namespace run_time
