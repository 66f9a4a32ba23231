// Makes one allocation fail: the global operator new of the test program
// that links failing_allocation.cpp throws std::bad_alloc once, for the first
// request of exactly the armed size after arming.
#pragma once

#include <cstddef>

namespace testing_support {

void fail_next_allocation_of_size(std::size_t size);

}  // namespace testing_support
