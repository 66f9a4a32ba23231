// The end of the program when written bytes are refused on the way out: the
// end routine runs once, closes every handle once, and the run ends with one
// diagnostic, that of the first refusal, and status 1. The fake stands for
// bytes the system refused when a close handed them on.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "console_text.h"
#include "fake_file_services.h"
#include "library.h"
#include "runtime_harness.h"

namespace {

using run_time::ErrorNumber;
using run_time::FileError;
using run_time::Handle;
using testing_support::diagnostic;
using testing_support::FakeFileServices;
using testing_support::Request;
using testing_support::RequestKind;

void open(std::int16_t unit, std::string_view name) {
    run_time::open_unit(unit, std::span<const char>(name.data(), name.size()), 2);
}

Handle handle_of(std::int16_t unit) {
    for (const run_time::UnitSlot& slot : testing_support::library_state().units.slots) {
        if (slot.file && slot.unit == unit) return slot.file->handle;
    }
    return -1;
}

// How many times each handle was closed.
std::map<Handle, int> closes(const FakeFileServices& fake) {
    std::map<Handle, int> counted;
    for (const Request& request : fake.requests_of(RequestKind::close)) ++counted[request.handle];
    return counted;
}

struct EndCase {
    const char* title;
    // The units whose close is refused, and the cause.
    std::vector<std::int16_t> refused_units;
    FileError cause;
    // Whether the body closes unit 1 itself, or leaves every unit to the end.
    bool body_closes_unit_1;
    std::string expected_error;
};

const EndCase end_cases[] = {
    {"a refusal at the end routine's close", {1}, FileError::no_space, false,
     diagnostic(ErrorNumber::disk_full, "WRITE", "FIRST.DAT")},
    {"a refusal of the second unit only", {2}, FileError::access_denied, false,
     diagnostic(ErrorNumber::write_refused, "WRITE", "SECOND.DAT")},
    {"two refusals: the first in slot order is written", {1, 2}, FileError::no_space, false,
     diagnostic(ErrorNumber::disk_full, "WRITE", "FIRST.DAT")},
    {"a refusal at close_unit, then the end routine closes the rest", {1}, FileError::no_space, true,
     diagnostic(ErrorNumber::disk_full, "WRITE", "FIRST.DAT")},
    {"refusals at close_unit and in the end routine: only the close_unit's", {1, 2}, FileError::no_space, true,
     diagnostic(ErrorNumber::disk_full, "WRITE", "FIRST.DAT")},
};

TEST(ProgramEnd, TheEndRoutineRunsOnceAndWritesTheFirstRefusal) {
    for (const EndCase& c : end_cases) {
        SCOPED_TRACE(c.title);
        FakeFileServices fake;
        testing_support::start_library(fake);
        fake.add_file("FIRST.DAT", "ab");
        fake.add_file("SECOND.DAT", "cd");
        std::map<Handle, int> expected_closes;
        int status = testing_support::run_until_end([&] {
            run_time::write_message({"en cours..."});
            open(1, "FIRST.DAT");
            open(2, "SECOND.DAT");
            std::vector<Handle> refused;
            for (std::int16_t unit : c.refused_units) refused.push_back(handle_of(unit));
            expected_closes = {{handle_of(1), 1}, {handle_of(2), 1}};
            fake.refuse([refused, cause = c.cause](const Request& request) -> std::optional<FileError> {
                if (request.kind != RequestKind::close) return std::nullopt;
                for (Handle handle : refused) {
                    if (request.handle == handle) return cause;
                }
                return std::nullopt;
            });
            if (c.body_closes_unit_1) run_time::close_unit(1);
            testing_support::end_program(0);
        });
        EXPECT_EQ(status, 1);
        EXPECT_EQ(fake.standard_error(), c.expected_error);
        EXPECT_EQ(closes(fake), expected_closes);
        EXPECT_EQ(fake.open_handles(), 0u);
        // The pending line end of the message is written once, at the end.
        EXPECT_EQ(fake.standard_output(), "en cours...\r\n");
        EXPECT_EQ(testing_support::library_state().units.slots[0].file, nullptr);
        EXPECT_EQ(testing_support::library_state().units.slots[1].file, nullptr);
    }
}

// Without a refusal the end routine closes everything and the status stands.
TEST(ProgramEnd, WithoutARefusalTheStatusIsTheBodys) {
    FakeFileServices fake;
    testing_support::start_library(fake);
    fake.add_file("FIRST.DAT", "ab");
    int status = testing_support::run_until_end([] {
        open(1, "FIRST.DAT");
        testing_support::end_program(0);
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(fake.standard_error(), "");
    EXPECT_EQ(fake.requests_of(RequestKind::close).size(), 1u);
}

}  // namespace
