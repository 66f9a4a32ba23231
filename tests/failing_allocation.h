// Makes one allocation fail: the global operator new of a test program that
// links failing_allocation.cpp throws std::bad_alloc once, where the test
// has armed it to.
#pragma once

#include <cstddef>

namespace testing_support {

// The first allocation of exactly this size from now on fails.
void fail_next_allocation_of_size(std::size_t size);

// The allocation that follows this many more allocations fails.
void fail_allocation_after(std::size_t allocations);

// Whether the armed failure has happened since it was armed; disarms it.
bool disarm_allocation_failure();

// The size of the allocation that failed last.
std::size_t failed_allocation_size();

}  // namespace testing_support
