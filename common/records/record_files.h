// The statements on record files that a program reaches through library.h:
// open_unit and close_unit here, the read and write statements in
// statements.h. Each works on the view below, handed to it by the entry
// points of start-up.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "buffered_files.h"
#include "file_services.h"
#include "program_end.h"
#include "record_file.h"
#include "supply_file_name.h"

namespace run_time {

// What the statements work on: the bindings and the statement in progress,
// the file services (and the same services as the buffered layer, when they
// are it, whose calls the statements then make with the compiler seeing
// them whole), the end of the program for a failure, and the empty-name
// rule.
struct RecordFiles {
    UnitTable& units;
    StatementContext& statement;
    FileServices& files;
    BufferedFiles* buffered;
    const ProgramEnd& end;
    NameSupply names;
};

// Binds the unit to the named file: an existing file is opened, read-write,
// else read-only, else write-only, and never shortened; a missing one is
// created empty. An empty name is taken from the command line or asked for.
void open_unit(RecordFiles& record_files, std::int16_t unit, std::span<const char> name_field,
               std::int32_t record_length);

// Ends the binding; the file remains. A unit that is not bound is left alone.
void close_unit(RecordFiles& record_files, std::int16_t unit);

// The number of an open that the file layer refused for the cause, and of
// the end of a pipe that it could not open in place of a unit's handle.
ErrorNumber open_failure_number(FileError cause);

// Empties the slot, then closes its handle; the record file is kept until
// the close returns, so that a refusal of the written bytes handed on by the
// close can name it.
std::optional<RuntimeError> unbind(UnitTable& units, UnitSlot& slot, FileServices& files);

// Closes every bound unit in slot order, as at the end of the program,
// without starting a statement; the first refusal met, if any.
std::optional<RuntimeError> unbind_all_units(UnitTable& units, FileServices& files);

}  // namespace run_time
