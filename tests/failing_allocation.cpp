// Kept in a file of its own, so that no caller sees the replaced operators
// and mistakes free() for a mismatched deallocation.
#include "failing_allocation.h"

#include <cstdlib>
#include <new>

namespace {

enum class Armed { no, size, count };

Armed armed = Armed::no;
std::size_t failing_size = 0;
std::size_t allocations_left = 0;
bool failed = false;
std::size_t failed_size = 0;

bool fails(std::size_t size) {
    switch (armed) {
    case Armed::no:
        return false;
    case Armed::size:
        if (size != failing_size) return false;
        break;
    case Armed::count:
        if (allocations_left-- > 0) return false;
        break;
    }
    armed = Armed::no;
    failed = true;
    failed_size = size;
    return true;
}

}  // namespace

namespace testing_support {

void fail_next_allocation_of_size(std::size_t size) {
    armed = Armed::size;
    failing_size = size;
    failed = false;
}

void fail_allocation_after(std::size_t allocations) {
    armed = Armed::count;
    allocations_left = allocations;
    failed = false;
}

bool disarm_allocation_failure() {
    armed = Armed::no;
    return failed;
}

std::size_t failed_allocation_size() {
    return failed_size;
}

}  // namespace testing_support

void* operator new(std::size_t size) {
    if (fails(size)) throw std::bad_alloc();
    if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
    throw std::bad_alloc();
}

void operator delete(void* memory) noexcept {
    std::free(memory);
}

void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}

// The array and non-throwing forms are replaced too, so that an allocation
// made with them fails as armed also where a sanitizer's run-time library
// would otherwise serve it.
void* operator new[](std::size_t size) {
    return ::operator new(size);
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (fails(size)) return nullptr;
    return std::malloc(size == 0 ? 1 : size);
}

void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    return ::operator new(size, tag);
}

void operator delete[](void* memory) noexcept {
    std::free(memory);
}

void operator delete[](void* memory, std::size_t) noexcept {
    std::free(memory);
}

void operator delete(void* memory, const std::nothrow_t&) noexcept {
    std::free(memory);
}

void operator delete[](void* memory, const std::nothrow_t&) noexcept {
    std::free(memory);
}
