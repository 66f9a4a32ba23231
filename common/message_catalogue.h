// The one-line explanation of each error number.
#pragma once

#include <string_view>

#include "error_numbers.h"

namespace run_time {

std::string_view catalogue_text(ErrorNumber number);

}  // namespace run_time
