// What a fuzz target does when the code disagrees with its model: it says
// how, and aborts, which libFuzzer reports as a crash with the input.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition, ...)                                                  \
    do {                                                                            \
        if (!(condition)) {                                                         \
            std::fprintf(stderr, "check failed: %s: ", #condition);                 \
            std::fprintf(stderr, __VA_ARGS__);                                      \
            std::fprintf(stderr, "\n");                                             \
            std::abort();                                                           \
        }                                                                           \
    } while (false)

// Tells each step on the standard error when the target's trace variable
// is set, so that the steps of a failing input can be read.
class StepTrace {
public:
    explicit StepTrace(const char* variable) : on_(std::getenv(variable) != nullptr) {}

    [[gnu::format(printf, 2, 3)]] void operator()(const char* format, ...) const {
        if (!on_) return;
        va_list arguments;
        va_start(arguments, format);
        std::vfprintf(stderr, format, arguments);
        va_end(arguments);
        std::fputc('\n', stderr);
    }

private:
    bool on_;
};
