// The console in trouble: standard output on a pipe nobody reads, and
// standard handles closed before the program starts. The file work
// completes, and no file the program opens receives a console byte or is
// read as the console.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "child_process.h"
#include "console_text.h"
#include "directory_state.h"
#include "reference_results.h"
#include "temporary_directory.h"

namespace {

using namespace testing_support;

const std::string input = pseudo_random_bytes(4 * block_size + 10, 21);
const std::string image = pseudo_random_bytes(image_end + 50, 22);
const std::string cut_image = pseudo_random_bytes(block_size + 2 * image_columns * 5 + 77, 23);

const std::string rowmask_messages = "application du masque sur l'image\r\nmasque en cours...";

ChildOptions output_to_closed_pipe() {
    ChildOptions options;
    options.standard_output_to_closed_pipe = true;
    return options;
}

ChildOptions without_handles(std::vector<int> handles) {
    ChildOptions options;
    options.closed_standard_handles = std::move(handles);
    return options;
}

class ConsoleFault : public ::testing::Test {
protected:
    ChildRun run(const std::string& program, const std::vector<std::string>& arguments, ChildOptions options) {
        options.working_directory = directory_.path();
        return run_child(program_path(program), arguments, options);
    }
    std::string path(const std::string& name) const { return directory_.file(name); }
    DirectoryState state() const { return directory_state(directory_.path()); }

    TemporaryDirectory directory_;
};

// ---- the file work completes whatever becomes of the console's lines

struct CompletedRun {
    std::string name;
    std::string program;
    std::vector<std::string> arguments;
    ChildOptions options;
    DirectoryState before;
    DirectoryState after;
};

void PrintTo(const CompletedRun& run, std::ostream* out) {
    *out << run.name;
}

class ConsoleFaultCompletes : public ConsoleFault, public ::testing::WithParamInterface<CompletedRun> {};

TEST_P(ConsoleFaultCompletes, TheFilesAreThoseOfANormalRun) {
    const CompletedRun& completed = GetParam();
    for (const auto& [name, entry] : completed.before) write_file(path(name), entry.content);
    ChildRun child = run(completed.program, completed.arguments, completed.options);
    EXPECT_EQ(child.signal, 0);
    EXPECT_EQ(child.exit_status, 0);
    EXPECT_EQ(child.standard_error, "");
    EXPECT_EQ(state_differences(completed.after, state()), "");
}

std::vector<CompletedRun> completed_runs() {
    const DirectoryState input_only = {{"in.fts", Entry::file(input)}};
    const DirectoryState converted = {{"in.fts", Entry::file(input)}, {"out.fts", Entry::file(swapped_blocks(input))}};
    const DirectoryState image_only = {{"img.fts", Entry::file(image)}};
    const DirectoryState accumulated_image = {{"img.fts", Entry::file(accumulated(image))}};
    ChildOptions reply_on_closed_pipe = output_to_closed_pipe();
    reply_on_closed_pipe.standard_input = "img.fts\n";
    return {
        // A closed pipe: the run goes on as if the console had taken the lines.
        {"BlkswapOnAClosedPipe", "blkswap", {"in.fts", "out.fts"}, output_to_closed_pipe(), input_only, converted},
        {"RowmaskOnAClosedPipe", "rowmask", {"img.fts"}, output_to_closed_pipe(), image_only, accumulated_image},
        // The prompt that nobody sees still takes its reply.
        {"PromptOnAClosedPipeTakesItsReply", "rowmask", {}, reply_on_closed_pipe, image_only, accumulated_image},
        // Standard output closed before the start: "OK!" is written while
        // the image is open, and would land in it if the image took the free
        // number 1.
        {"RowmaskWithoutStandardOutputLeavesOnlyPixelsInTheImage", "rowmask", {"img.fts"}, without_handles({1}),
         image_only, accumulated_image},
        {"BlkswapWithoutStandardOutputConvertsEveryBlock", "blkswap", {"in.fts", "out.fts"}, without_handles({1}),
         input_only, converted},
    };
}

INSTANTIATE_TEST_SUITE_P(Runs, ConsoleFaultCompletes, ::testing::ValuesIn(completed_runs()),
                         [](const ::testing::TestParamInfo<CompletedRun>& info) { return info.param.name; });

// ---- standard handles closed before the start

struct PromptWithoutInput {
    std::string name;
    std::string program;
    std::vector<std::string> arguments;
    DirectoryState before;
    std::string standard_output;
};

void PrintTo(const PromptWithoutInput& run, std::ostream* out) {
    *out << run.name;
}

class ConsoleFaultPrompt : public ConsoleFault, public ::testing::WithParamInterface<PromptWithoutInput> {};

// Without standard input the prompt meets the end of the input at once,
// and the open fails; nothing else is read in its place.
TEST_P(ConsoleFaultPrompt, WithoutStandardInputEndsTheOpen) {
    const PromptWithoutInput& prompted = GetParam();
    for (const auto& [name, entry] : prompted.before) write_file(path(name), entry.content);
    ChildRun child = run(prompted.program, prompted.arguments, without_handles({0}));
    EXPECT_EQ(child.signal, 0);
    EXPECT_EQ(child.exit_status, 1);
    EXPECT_EQ(child.standard_output, prompted.standard_output);
    EXPECT_EQ(child.standard_error, diagnostic(run_time::ErrorNumber::end_of_file, "OPEN", ""));
    EXPECT_EQ(state_differences(prompted.before, state()), "");
}

std::vector<PromptWithoutInput> prompts_without_input() {
    return {
        {"RowmaskAskingForItsOnlyName", "rowmask", {}, {}, rowmask_messages + "\r\n" + prompt("1") + "\r\n"},
        // With one argument, the second open of the output asks for its name
        // while the input is open: the reply must not be read from the input.
        {"BlkswapDoesNotReadItsOpenInput", "blkswap", {"a.fts"}, {{"a.fts", Entry::file(input)}},
         "transformation " + field("a.fts") + "-> " + std::string(12, '\0') + " en cours...\r\n" + prompt("2") +
             "\r\n"},
    };
}

INSTANTIATE_TEST_SUITE_P(Runs, ConsoleFaultPrompt, ::testing::ValuesIn(prompts_without_input()),
                         [](const ::testing::TestParamInfo<PromptWithoutInput>& info) { return info.param.name; });

// ---- standard output open only for reading

// The system refuses the first console line for the stream's access, as it
// refuses a write on a file opened only for reading: the run ends there,
// with the diagnostic of a refused console write. blkswap has written the
// header only; rowmask has not opened the image yet.
TEST_F(ConsoleFault, AStandardOutputOpenOnlyForReadingEndsTheRunAtTheFirstLine) {
    struct Case {
        const char* title;
        const char* program;
        std::vector<std::string> arguments;
        DirectoryState before;
        DirectoryState after;
    };
    const Case cases[] = {
        {"blkswap", "blkswap", {"in.fts", "out.fts"}, {{"in.fts", Entry::file(input)}},
         {{"in.fts", Entry::file(input)}, {"out.fts", Entry::file(input.substr(0, block_size))}}},
        {"rowmask", "rowmask", {"img.fts"}, {{"img.fts", Entry::file(image)}}, {{"img.fts", Entry::file(image)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        TemporaryDirectory directory;
        for (const auto& [name, entry] : c.before) write_file(directory.file(name), entry.content);
        ChildOptions options;
        options.working_directory = directory.path();
        options.standard_output_read_only = true;
        ChildRun child = run_child(program_path(c.program), c.arguments, options);
        EXPECT_EQ(child.signal, 0);
        EXPECT_EQ(child.exit_status, 1);
        EXPECT_EQ(child.standard_error, diagnostic(run_time::ErrorNumber::write_refused, "WRITE", "CON"));
        EXPECT_EQ(state_differences(c.after, directory_state(directory.path())), "");
    }
}

// A standard stream closed before the start is the empty device: the name
// of the stream reaches it, reads as an empty file and takes every write.
TEST_F(ConsoleFault, AClosedStandardStreamIsTheEmptyDevice) {
    write_file(path("a.fts"), input);
    ChildRun from_closed_input = run("blkswap", {"/dev/stdin", "b.fts"}, without_handles({0}));
    EXPECT_EQ(from_closed_input.signal, 0);
    EXPECT_EQ(from_closed_input.exit_status, 1);
    EXPECT_EQ(from_closed_input.standard_output, "");
    EXPECT_EQ(from_closed_input.standard_error, diagnostic(run_time::ErrorNumber::end_of_file, "READ", "/dev/stdin"));
    EXPECT_EQ(state_differences({{"a.fts", Entry::file(input)}}, state()), "");

    ChildRun to_closed_output = run("blkswap", {"a.fts", "/dev/stdout"}, without_handles({1}));
    EXPECT_EQ(to_closed_output.signal, 0);
    EXPECT_EQ(to_closed_output.exit_status, 0);
    EXPECT_EQ(to_closed_output.standard_error, "");
    EXPECT_EQ(state_differences({{"a.fts", Entry::file(input)}}, state()), "");
}

// The diagnostic is written while the image is open: it would land in the
// image if the image took the free number 2.
TEST_F(ConsoleFault, DiagnosticWithoutStandardErrorStaysOutOfTheImage) {
    write_file(path("cut.fts"), cut_image);
    ChildRun child = run("rowmask", {"cut.fts"}, without_handles({2}));
    EXPECT_EQ(child.signal, 0);
    EXPECT_EQ(child.exit_status, 1);
    EXPECT_EQ(child.standard_output, rowmask_messages + "\r\n");
    EXPECT_EQ(state_differences({{"cut.fts", Entry::file(accumulated(cut_image))}}, state()), "");
}

}  // namespace
