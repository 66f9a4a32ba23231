// Kept in a file of its own, so that no caller sees the replaced operators
// and mistakes free() for a mismatched deallocation.
#include "failing_allocation.h"

#include <cstdlib>
#include <new>

namespace {

std::size_t failing_size = 0;

}  // namespace

namespace testing_support {

void fail_next_allocation_of_size(std::size_t size) {
    failing_size = size;
}

}  // namespace testing_support

void* operator new(std::size_t size) {
    if (size != 0 && size == failing_size) {
        failing_size = 0;
        throw std::bad_alloc();
    }
    if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
    throw std::bad_alloc();
}

void operator delete(void* memory) noexcept {
    std::free(memory);
}

void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}
