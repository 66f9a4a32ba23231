/*
 * Maps an error number to fixed wording for a diagnostic. The views returned refer to string
 * literals, so they stay valid for the whole run.
 */
#include "message_catalogue.h"

namespace run_time {

std::string_view catalogue_text(ErrorNumber number) {
    switch (number) {
    case ErrorNumber::names_a_device:
        return "a device cannot be used as a record file";
    case ErrorNumber::record_number_below_one:
        return "record number less than 1";
    // The limit is spelled out as text, so a change to max_record_length must be repeated here.
    case ErrorNumber::record_length_out_of_range:
        return "record length not in the range 1 to 65530";
    case ErrorNumber::invalid_access:
        return "invalid function, access code or data";
    case ErrorNumber::bound_to_another_unit:
        return "file already connected to another unit";
    case ErrorNumber::access_denied:
        return "access denied";
    case ErrorNumber::file_exists:
        return "file already exists";
    // Also the outcome of a read or write on a unit that is not bound.
    case ErrorNumber::file_not_found:
        return "file or path not found";
    case ErrorNumber::too_many_open_files:
        return "too many open files";
    case ErrorNumber::no_free_unit_slot:
        return "too many units connected";
    case ErrorNumber::write_refused:
        return "write refused: access denied or locked";
    // Covers short writes too: 100 of 512 bytes taken without an error ends here.
    case ErrorNumber::disk_full:
        return "no space left on device";
    case ErrorNumber::read_refused:
        return "read refused";
    case ErrorNumber::end_of_file:
        return "end of file encountered";
    case ErrorNumber::record_too_short_for_items:
        return "record too short for the items read";
    case ErrorNumber::items_exceed_record:
        return "items longer than the record";
    case ErrorNumber::no_memory:
        return "not enough memory for the file";
    }
    // Reached only by a value that has no case above.
    return "unknown error";
}

}  // namespace run_time
