// Whether a child's address space can be limited: the sanitizers reserve far
// more address space than any such limit, so their builds leave it out.
#pragma once

namespace testing_support {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool address_space_can_be_limited = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool address_space_can_be_limited = false;
#else
inline constexpr bool address_space_can_be_limited = true;
#endif
#else
inline constexpr bool address_space_can_be_limited = true;
#endif

}  // namespace testing_support
