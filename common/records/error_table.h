// The numbers of the failures with which a file statement or a console write
// ends the program, and the one-line text that the diagnostic gives each.
#pragma once

#include <cstdint>
#include <string_view>

namespace run_time {

enum class ErrorNumber : std::int16_t {
    names_a_device = 6202,
    record_number_below_one = 6311,
    record_length_out_of_range = 6315,
    invalid_access = 6412,
    bound_to_another_unit = 6413,
    access_denied = 6414,
    file_exists = 6415,
    file_not_found = 6416,
    too_many_open_files = 6417,
    no_free_unit_slot = 6418,
    write_refused = 6421,
    disk_full = 6422,
    read_refused = 6500,
    end_of_file = 6501,
    record_too_short_for_items = 6508,
    items_exceed_record = 6601,
    no_memory = 6700,
};

std::string_view catalogue_text(ErrorNumber number);

}  // namespace run_time
