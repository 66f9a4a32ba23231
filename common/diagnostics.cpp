#include "diagnostics.h"

#include <string>

#include "message_catalogue.h"
#include "program_end.h"
#include "runtime.h"

namespace common {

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
void write_error(std::string_view text) {
    runtime().files->write(standard_error, reinterpret_cast<const std::byte*>(text.data()), text.size());
}

}  // namespace

void report_runtime_error(StatementKind kind, std::string_view name, ErrorNumber number) {
    std::string_view text = catalogue_text(number);
    write_error("\r\n");
    write_error("run-time error ");
    write_error("F" + std::to_string(static_cast<int>(number)));
    write_error(statement_word(kind));
    write_error(name);
    write_error(text.empty() ? ")\r\n" : ")\r\n- ");
    write_error(text);
    write_error("\r\n");
    end_program(1);
}

void report_system_error(std::string_view code, std::string_view text) {
    write_error("\r\n");
    write_error("run-time error ");
    write_error(code);
    write_error("\r\n");
    write_error("- ");
    write_error(text);
    write_error("\r\n");
    end_process(255);
}

}  // namespace common
