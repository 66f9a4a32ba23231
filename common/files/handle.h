// The file layer's handles: small numbers, of which the first three are the
// standard streams.
#pragma once

namespace run_time {

using Handle = int;

inline constexpr Handle standard_input = 0;
inline constexpr Handle standard_output = 1;
inline constexpr Handle standard_error = 2;

}  // namespace run_time
