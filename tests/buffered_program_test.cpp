// The built programs on files that span several windows of the file layer:
// whatever the layer keeps in memory, standard output, standard error, the
// exit status and every byte of every file are those of the unbuffered
// rules, including when the system refuses written bytes that a window hands
// on late; one file reached through two names is refused as one file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "child_process.h"
#include "console_text.h"
#include "directory_state.h"
#include "file_windows.h"
#include "error_table.h"
#include "reference_results.h"
#include "temporary_directory.h"

namespace {

using namespace testing_support;

constexpr std::size_t window = run_time::file_window_size;
// A header block and enough data blocks to fill three windows and part of a
// fourth, then an incomplete block.
constexpr std::size_t data_blocks = 3 * window / block_size;
constexpr std::size_t tail_size = 1000;
constexpr std::size_t converted_size = (1 + data_blocks) * block_size;
static_assert(converted_size > 3 * window && converted_size < 4 * window);

const std::string input = pseudo_random_bytes(converted_size + tail_size, 1212);

// ---- console bytes

const std::string crlf = "\r\n";

std::string progress_line(const std::string& input_name, const std::string& output_name) {
    return "transformation " + field(input_name) + "-> " + field(output_name) + " en cours...";
}

const std::string rowmask_lines = "application du masque sur l'image\r\nmasque en cours...";

// ---- runs

ChildRun run_program(const std::string& program, const TemporaryDirectory& directory,
                     const std::vector<std::string>& arguments, std::optional<unsigned long> file_size_limit = {}) {
    ChildOptions options;
    options.working_directory = directory.path();
    options.file_size_limit = file_size_limit;
    return run_child(program_path(program), arguments, options);
}

// The same run with standard output on the pipe of standard error, so that
// the bytes of the two come in the order the program wrote them.
std::string interleaved_output(const std::string& program, const TemporaryDirectory& directory,
                               const std::vector<std::string>& arguments, unsigned long file_size_limit) {
    ChildOptions options;
    options.working_directory = directory.path();
    options.file_size_limit = file_size_limit;
    options.standard_output_file = "/proc/self/fd/2";
    ChildRun run = run_child(program_path(program), arguments, options);
    EXPECT_EQ(run.standard_output, "");
    return run.standard_error;
}

// ---- one file through two names

struct LinkCase {
    std::string name;
    bool symbolic;
    std::vector<std::string> arguments;
};

void PrintTo(const LinkCase& link_case, std::ostream* out) {
    *out << link_case.name;
}

class ThroughALink : public ::testing::TestWithParam<LinkCase> {};

// Two names that reach one file are one file: the header phase writes the
// header back unchanged, and the conversion phase refuses the second name,
// so the input is never converted in place.
TEST_P(ThroughALink, BlkswapRefusesTheSecondNameOfTheInput) {
    const LinkCase& link_case = GetParam();
    TemporaryDirectory directory;
    write_file(directory.file("in.fts"), input);
    if (link_case.symbolic) {
        std::filesystem::create_symlink("in.fts", directory.file("link.fts"));
    } else {
        std::filesystem::create_hard_link(directory.file("in.fts"), directory.file("link.fts"));
    }

    ChildRun run = run_program("blkswap", directory, link_case.arguments);

    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.standard_output, progress_line(link_case.arguments[0], link_case.arguments[1]) + crlf);
    EXPECT_EQ(run.standard_error,
              diagnostic(run_time::ErrorNumber::bound_to_another_unit, "OPEN", link_case.arguments[1]));
    DirectoryState expected = {{"in.fts", Entry::file(input)},
                               {"link.fts", link_case.symbolic ? Entry::link("in.fts") : Entry::file(input)}};
    EXPECT_EQ(state_differences(expected, directory_state(directory.path())), "");
    struct stat status;
    ASSERT_EQ(::stat(directory.file("in.fts").c_str(), &status), 0);
    EXPECT_EQ(status.st_nlink, link_case.symbolic ? 1u : 2u);
}

INSTANTIATE_TEST_SUITE_P(Links, ThroughALink,
                         ::testing::Values(LinkCase{"HardLinkAsOutput", false, {"in.fts", "link.fts"}},
                                           LinkCase{"HardLinkAsInput", false, {"link.fts", "in.fts"}},
                                           LinkCase{"SymbolicLinkAsOutput", true, {"in.fts", "link.fts"}},
                                           LinkCase{"SymbolicLinkAsInput", true, {"link.fts", "in.fts"}}),
                         [](const ::testing::TestParamInfo<LinkCase>& info) { return info.param.name; });

// ---- a file-size limit that refuses the written bytes of a window

struct LimitCase {
    std::string name;
    unsigned long limit;
};

void PrintTo(const LimitCase& limit_case, std::ostream* out) {
    *out << limit_case.name;
}

class BlkswapUnderAFileSizeLimit : public ::testing::TestWithParam<LimitCase> {};

// The system stores the bytes below the limit and refuses the rest: the run
// ends with the diagnostic of the write, before any later console line,
// and the output holds every byte below the limit.
TEST_P(BlkswapUnderAFileSizeLimit, EndsWithTheWriteDiagnosticAndKeepsEveryByteBelowTheLimit) {
    const LimitCase& limit_case = GetParam();
    const std::string output_name = "out.fts";
    const std::vector<std::string> arguments = {"in.fts", output_name};
    std::string expected_output = converted_size > limit_case.limit ? swapped_blocks(input).substr(0, limit_case.limit)
                                                                    : swapped_blocks(input);
    // A header that cannot be written ends the run before the progress line.
    const bool past_header = limit_case.limit >= block_size;
    const std::string console = past_header ? progress_line("in.fts", output_name) : "";
    const std::string failure = diagnostic(run_time::ErrorNumber::disk_full, "WRITE", output_name);

    for (bool interleaved : {false, true}) {
        SCOPED_TRACE(interleaved ? "standard output on standard error" : "standard output apart");
        TemporaryDirectory directory;
        write_file(directory.file("in.fts"), input);

        if (interleaved) {
            EXPECT_EQ(interleaved_output("blkswap", directory, arguments, limit_case.limit),
                      console + failure + (past_header ? crlf : ""));
        } else {
            ChildRun run = run_program("blkswap", directory, arguments, limit_case.limit);
            EXPECT_EQ(run.signal, 0);
            EXPECT_EQ(run.exit_status, 1);
            EXPECT_EQ(run.standard_output, past_header ? console + crlf : "");
            EXPECT_EQ(run.standard_error, failure);
        }
        DirectoryState expected = {{"in.fts", Entry::file(input)},
                                   {output_name, Entry::file(expected_output)}};
        EXPECT_EQ(state_differences(expected, directory_state(directory.path())), "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Limits, BlkswapUnderAFileSizeLimit,
    ::testing::Values(LimitCase{"InsideTheHeader", 1500},
                      LimitCase{"InsideALaterWindow", 2 * window + 12345},
                      LimitCase{"InsideTheLastWindowHandedOnAtTheClose", 3 * window + 101},
                      LimitCase{"AtAWindowBoundary", 2 * window},
                      LimitCase{"AtTheStartOfTheLastWindow", 3 * window}),
    [](const ::testing::TestParamInfo<LimitCase>& info) { return info.param.name; });

// rowmask's image lies in one window, handed on before "OK!" is written: a
// limit inside it ends the run with the write diagnostic and no "OK!", and
// the image holds every updated byte below the limit. An image cut short
// after the limit ends the same way: the write would have failed before the
// read met the end.
struct RowmaskLimitCase {
    std::string name;
    unsigned long limit;
    std::size_t image_size;
};

void PrintTo(const RowmaskLimitCase& limit_case, std::ostream* out) {
    *out << limit_case.name;
}

class RowmaskUnderAFileSizeLimit : public ::testing::TestWithParam<RowmaskLimitCase> {};

TEST_P(RowmaskUnderAFileSizeLimit, EndsWithTheWriteDiagnosticBeforeAnyLaterLine) {
    const RowmaskLimitCase& limit_case = GetParam();
    const std::string original = pseudo_random_bytes(limit_case.image_size, 3434);
    std::string expected = accumulated(original);
    if (limit_case.limit < expected.size()) expected.replace(limit_case.limit, std::string::npos, original.substr(limit_case.limit));
    const std::string failure = diagnostic(run_time::ErrorNumber::disk_full, "WRITE", "img.fts");

    for (bool interleaved : {false, true}) {
        SCOPED_TRACE(interleaved ? "standard output on standard error" : "standard output apart");
        TemporaryDirectory directory;
        write_file(directory.file("img.fts"), original);

        if (interleaved) {
            EXPECT_EQ(interleaved_output("rowmask", directory, {"img.fts"}, limit_case.limit),
                      rowmask_lines + failure + crlf);
        } else {
            ChildRun run = run_program("rowmask", directory, {"img.fts"}, limit_case.limit);
            EXPECT_EQ(run.signal, 0);
            EXPECT_EQ(run.exit_status, 1);
            EXPECT_EQ(run.standard_output, rowmask_lines + crlf);
            EXPECT_EQ(run.standard_error, failure);
        }
        EXPECT_EQ(state_differences({{"img.fts", Entry::file(expected)}}, directory_state(directory.path())), "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Limits, RowmaskUnderAFileSizeLimit,
    ::testing::Values(RowmaskLimitCase{"BeforeTheFirstUpdatedPixel", 1000, image_end + 100},
                      RowmaskLimitCase{"BetweenTwoPixels", 100000, image_end + 100},
                      RowmaskLimitCase{"InsideAPixel", 100001, image_end + 100},
                      RowmaskLimitCase{"AtTheEndOfTheImage", image_end - 2, image_end},
                      RowmaskLimitCase{"BeforeTheEndOfAnImageCutShort", 60001, 120000}),
    [](const ::testing::TestParamInfo<RowmaskLimitCase>& info) { return info.param.name; });

}  // namespace
