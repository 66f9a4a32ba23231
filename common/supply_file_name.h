// The name for a unit opened with an empty name.
#pragma once

#include <cstdint>
#include <string>

namespace common {

// The next command-line argument that no empty name has taken yet, or else
// the reply to a prompt on the console. Never empty; when the standard input
// ends first, the open fails with the end-of-file number and an empty name.
std::string supply_file_name(std::int16_t unit);

}  // namespace common
