/*
 * Writes run-time error messages to standard error through the file services and ends the program.
 * Statement failures and refused earlier writes end with status 1 after the end-of-program
 * routine; system errors end with 255 and skip it. A write refusal kept by the file services takes
 * precedence over the failure at hand, so it is looked for before a statement or console failure
 * is reported.
 */
#include "diagnostics.h"

#include <array>
#include <charconv>

namespace run_time {

namespace {

// READ shares the return after the switch, so a kind without a case of its own would also print as
// READ.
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
// told about it. The written bytes the file layer held went to the system
// before the diagnostic began, so its writes hand nothing on.
void write_error(FileServices& files, std::string_view text) {
    files.write(standard_error, reinterpret_cast<const std::byte*>(text.data()), text.size());
}

}  // namespace

void write_diagnostic(FileServices& files, const RuntimeError& error) {
    std::string_view text = catalogue_text(error.number());
    // Formatted in place: the diagnostic of an open that ran out of memory
    // (F6700) must not need memory itself.
    std::array<char, 8> code{'F'};
    // No terminator is written, so code_end alone gives the length: 6700 becomes the five
    // characters F6700. The array leaves room for seven digits.
    char* code_end = std::to_chars(code.data() + 1, code.data() + code.size(), static_cast<int>(error.number())).ptr;
    write_error(files, "\r\n");
    write_error(files, "run-time error ");
    write_error(files, std::string_view(code.data(), static_cast<std::size_t>(code_end - code.data())));
    write_error(files, statement_word(error.kind()));
    write_error(files, error.name());
    write_error(files, text.empty() ? ")\r\n" : ")\r\n- ");
    write_error(files, text);
    write_error(files, "\r\n");
}

void report_runtime_error(const ProgramEnd& end, StatementKind kind, std::string_view name, ErrorNumber number) {
    // Handing on the held bytes may itself bring up a refusal, so this comes before the check for
    // a kept one. If one is found, the next call does not return and the caller's own error is
    // never printed.
    end.files->hand_on_written();
    report_kept_refusal(end);
    write_diagnostic(*end.files, RuntimeError(kind, name, number));
    end_program(end, 1);
}

// The kind is WRITE whatever statement is running when the refusal comes to light.
RuntimeError write_refusal_error(const UnitTable& units, const WriteRefusal& refusal) {
    return {StatementKind::WRITE, name_of_handle(units, refusal.handle),
            write_failure_number(refusal.result, refusal.size)};
}

void report_write_refusal(const ProgramEnd& end, const WriteRefusal& refusal) {
    write_diagnostic(*end.files, write_refusal_error(*end.units, refusal));
    end_program(end, 1);
}

void report_kept_refusal(const ProgramEnd& end) {
    if (std::optional<WriteRefusal> refusal = end.files->take_refusal()) report_write_refusal(end, *refusal);
}

void check_console_outcome(const ProgramEnd& end, const ConsoleOutput& output, LineFailure failure) {
    // Checked even when the console line itself succeeded.
    report_kept_refusal(end);
    switch (failure) {
    case LineFailure::none:
        return;
    case LineFailure::device_full:
        report_runtime_error(end, StatementKind::WRITE, output.name, ErrorNumber::disk_full);
    case LineFailure::access_refused:
        break;
    }
    report_runtime_error(end, StatementKind::WRITE, output.name, ErrorNumber::write_refused);
}

// The error decides first, then the count: 200 of 512 bytes stored without an error gives
// disk_full.
ErrorNumber write_failure_number(const CountResult& result, std::size_t size) {
    if (result.error == FileError::no_space) return ErrorNumber::disk_full;
    if (result.error != FileError::none) return ErrorNumber::write_refused;
    return result.count < size ? ErrorNumber::disk_full : ErrorNumber::write_refused;
}

void report_system_error(const ProgramEnd& end, std::string_view code, std::string_view text) {
    write_error(*end.files, "\r\n");
    write_error(*end.files, "run-time error ");
    write_error(*end.files, code);
    write_error(*end.files, "\r\n");
    write_error(*end.files, "- ");
    write_error(*end.files, text);
    write_error(*end.files, "\r\n");
    exit_without_end_routine(end, 255);
}

}  // namespace run_time
