// The console in trouble: standard output on a pipe nobody reads, and
// standard handles closed before the program starts. The file work
// completes, and no file the program opens receives a console byte or is
// read as the console.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "child_process.h"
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

// ---- a closed pipe: the run goes on as if the console had taken the lines

TEST_F(ConsoleFault, BlkswapCompletesOnAClosedPipe) {
    write_file(path("in.fts"), input);
    ChildRun child = run("blkswap", {"in.fts", "out.fts"}, output_to_closed_pipe());
    EXPECT_EQ(child.signal, 0);
    EXPECT_EQ(child.exit_status, 0);
    EXPECT_EQ(child.standard_error, "");
    EXPECT_EQ(state_differences({{"in.fts", Entry::file(input)}, {"out.fts", Entry::file(swapped_blocks(input))}},
                                state()),
              "");
}

TEST_F(ConsoleFault, RowmaskCompletesOnAClosedPipe) {
    write_file(path("img.fts"), image);
    ChildRun child = run("rowmask", {"img.fts"}, output_to_closed_pipe());
    EXPECT_EQ(child.signal, 0);
    EXPECT_EQ(child.exit_status, 0);
    EXPECT_EQ(child.standard_error, "");
    EXPECT_EQ(state_differences({{"img.fts", Entry::file(accumulated(image))}}, state()), "");
}

// The prompt that nobody sees still takes its reply.
TEST_F(ConsoleFault, PromptOnAClosedPipeTakesItsReply) {
    write_file(path("img.fts"), image);
    ChildOptions options = output_to_closed_pipe();
    options.standard_input = "img.fts\n";
    ChildRun child = run("rowmask", {}, options);
    EXPECT_EQ(child.exit_status, 0);
    EXPECT_EQ(child.standard_error, "");
    EXPECT_EQ(state_differences({{"img.fts", Entry::file(accumulated(image))}}, state()), "");
}

// ---- standard handles closed before the start

// "OK!" is written while the image is open: it would land in the image if
// the image took the free number 1.
TEST_F(ConsoleFault, RowmaskWithoutStandardOutputLeavesOnlyPixelsInTheImage) {
    write_file(path("img.fts"), image);
    ChildRun child = run("rowmask", {"img.fts"}, without_handles({1}));
    EXPECT_EQ(child.signal, 0);
    EXPECT_EQ(child.exit_status, 0);
    EXPECT_EQ(child.standard_error, "");
    EXPECT_EQ(state_differences({{"img.fts", Entry::file(accumulated(image))}}, state()), "");
}

TEST_F(ConsoleFault, BlkswapWithoutStandardOutputConvertsEveryBlock) {
    write_file(path("in.fts"), input);
    ChildRun child = run("blkswap", {"in.fts", "out.fts"}, without_handles({1}));
    EXPECT_EQ(child.exit_status, 0);
    EXPECT_EQ(child.standard_error, "");
    EXPECT_EQ(state_differences({{"in.fts", Entry::file(input)}, {"out.fts", Entry::file(swapped_blocks(input))}},
                                state()),
              "");
}

TEST_F(ConsoleFault, PromptWithoutStandardInputEndsTheOpen) {
    ChildRun child = run("rowmask", {}, without_handles({0}));
    EXPECT_EQ(child.exit_status, 1);
    EXPECT_EQ(child.standard_output,
              rowmask_messages + "\r\nFile name missing or blank - please enter file name\r\nUNIT 1? \r\n");
    EXPECT_EQ(child.standard_error, "\r\nrun-time error F6501: OPEN()\r\n- end of file encountered\r\n");
    EXPECT_EQ(state_differences({}, state()), "");
}

// With one argument, the second open of the output asks for its name while
// the input is open: the reply must not be read from the input.
TEST_F(ConsoleFault, PromptWithoutStandardInputDoesNotReadAnOpenFile) {
    write_file(path("a.fts"), input);
    ChildRun child = run("blkswap", {"a.fts"}, without_handles({0}));
    EXPECT_EQ(child.exit_status, 1);
    const std::string first_message = "transformation a.fts       -> " + std::string(12, '\0') + " en cours...";
    EXPECT_EQ(child.standard_output,
              first_message + "\r\nFile name missing or blank - please enter file name\r\nUNIT 2? \r\n");
    EXPECT_EQ(child.standard_error, "\r\nrun-time error F6501: OPEN()\r\n- end of file encountered\r\n");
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
