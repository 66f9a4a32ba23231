// The two diagnostics with which a run can end, and the failures of the
// parts beneath the record files (a refused console line, written bytes
// refused when the file layer handed them on) turned into them.
#pragma once

#include <string_view>

#include "console_output.h"
#include "error_table.h"
#include "file_services.h"
#include "program_end.h"

namespace run_time {

// Writes the file-statement diagnostic to standard error and ends the
// program with status 1. Written bytes the file layer still holds go to the
// system first; when the system refuses them, the run ends with the
// diagnostic of their write instead, as it would have ended at that write.
[[noreturn]] void report_runtime_error(const ProgramEnd& end, StatementKind kind, std::string_view name,
                                       ErrorNumber number);

// The diagnostic of written bytes that the system refused when the file
// layer handed them on: WRITE and the name of the unit that wrote them.
RuntimeError write_refusal_error(const UnitTable& units, const WriteRefusal& refusal);
[[noreturn]] void report_write_refusal(const ProgramEnd& end, const WriteRefusal& refusal);

// Ends the run with the diagnostic of the refusal of written bytes that the
// file layer keeps, when it keeps one; returns otherwise. Every caller of a
// file-layer call that may hand written bytes on asks this before it looks
// at the call's own result.
void report_kept_refusal(const ProgramEnd& end);

// Ends the run when a console message met a failure, or written file bytes
// handed on before one of its lines were refused; returns otherwise.
void check_console_outcome(const ProgramEnd& end, const ConsoleOutput& output, LineFailure failure);

// The number with which a write ends when the system refused some of its
// bytes, or stored fewer of them than it was handed.
ErrorNumber write_failure_number(const CountResult& result, std::size_t size);

// Writes the file-statement diagnostic to standard error; it cannot tell of
// a failure of its own.
void write_diagnostic(FileServices& files, const RuntimeError& error);

// Writes the system diagnostic to standard error and ends the process with
// status 255 at once, closing nothing.
[[noreturn]] void report_system_error(const ProgramEnd& end, std::string_view code, std::string_view text);

}  // namespace run_time
