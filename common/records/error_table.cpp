/*
 * Maps each error number to the line of text a diagnostic prints beneath it, by a search through a
 * constant table that needs no memory at run time.
 */
#include "error_table.h"

#include <array>

namespace run_time {

namespace {

struct Entry {
    ErrorNumber number;
    std::string_view text;
};

// The size must match the number of rows: a larger one would compile and leave rows with number 0
// and empty text, a smaller one would not compile. A new ErrorNumber needs a row here too.
constexpr std::array<Entry, 17> entries = {{
    {ErrorNumber::names_a_device, "a device cannot be used as a record file"},
    {ErrorNumber::record_number_below_one, "record number less than 1"},
    {ErrorNumber::record_length_out_of_range, "record length not in the range 1 to 65530"},
    {ErrorNumber::invalid_access, "invalid function, access code or data"},
    {ErrorNumber::bound_to_another_unit, "file already connected to another unit"},
    {ErrorNumber::access_denied, "access denied"},
    {ErrorNumber::file_exists, "file already exists"},
    {ErrorNumber::file_not_found, "file or path not found"},
    {ErrorNumber::too_many_open_files, "too many open files"},
    {ErrorNumber::no_free_unit_slot, "too many units connected"},
    {ErrorNumber::write_refused, "write refused: access denied or locked"},
    {ErrorNumber::disk_full, "no space left on device"},
    {ErrorNumber::read_refused, "read refused"},
    {ErrorNumber::end_of_file, "end of file encountered"},
    {ErrorNumber::record_too_short_for_items, "record too short for the items read"},
    {ErrorNumber::items_exceed_record, "items longer than the record"},
    {ErrorNumber::no_memory, "not enough memory for the file"},
}};

}  // namespace

// For 6422 this returns "no space left on device"; a number without a row gets the fallback. The
// views point at string literals, so callers may keep them.
std::string_view catalogue_text(ErrorNumber number) {
    for (const Entry& entry : entries) {
        if (entry.number == number) return entry.text;
    }
    return "unknown error";
}

}  // namespace run_time
