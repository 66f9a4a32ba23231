// Checks the release archive of a static build (release_archive): what it
// holds, that its SHA256SUMS verify inside the extracted folder, that its
// programs need no library of the machine, and that they run.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "program_fixtures.h"
#include "child_process.h"
#include "temporary_directory.h"

namespace {

using testing_support::ChildRun;
using testing_support::read_file;
using testing_support::run_child;
using testing_support::TemporaryDirectory;
using testing_support::write_file;

// Each test unpacks the archive into its own directory, so the test that alters a page cannot
// spoil the files another test reads.
class ReleaseArchive : public testing::Test {
protected:
    void SetUp() override {
        ChildRun run = run_child(TAR_PROGRAM, {"-xzf", RELEASE_ARCHIVE, "-C", root_.path()}, {});
        // A fatal failure here keeps the test body from running, so no test works with an empty
        // folder_.
        ASSERT_EQ(run.exit_status, 0) << run.standard_error;
        folder_ = root_.file(RELEASE_FOLDER);
    }

    TemporaryDirectory root_;
    std::string folder_;
};

TEST_F(ReleaseArchive, HoldsOneFolderWithTheProgramsTheirPagesAndTheirSums) {
    std::vector<std::string> top;
    // No sort is needed here: a second entry in any order already makes the vectors differ.
    for (const auto& entry : std::filesystem::directory_iterator(root_.path())) top.push_back(entry.path().filename());
    EXPECT_EQ(top, std::vector<std::string>{RELEASE_FOLDER});
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) names.push_back(entry.path().filename());
    // Directory iteration has no fixed order. Sorting by byte puts capitals first and a name
    // before its longer forms, so blkswap comes before blkswap.1.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names,
              (std::vector<std::string>{"LICENSE", "SHA256SUMS", "blkswap", "blkswap.1", "rowmask", "rowmask.1"}));
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both whole pages.
    EXPECT_TRUE(read_file(folder_ + "/rowmask.1") == read_file(MANUAL_DIRECTORY "/rowmask.1"));
    EXPECT_EQ(read_file(folder_ + "/LICENSE"), read_file(SOURCE_DIRECTORY "/LICENSE"));
}

TEST_F(ReleaseArchive, SumsVerifyInTheFolderAndCatchAChangedByte) {
    // The sums name their files without a folder, so the check must run inside the unpacked one.
    ChildRun run = run_child(SHA256SUM_PROGRAM, {"-c", "SHA256SUMS"}, testing_support::in_directory(folder_));
    EXPECT_EQ(run.exit_status, 0) << run.standard_error;
    // The lines come in the order of the list, so this also fixes the order of SHA256SUMS, which
    // does not list itself.
    EXPECT_EQ(run.standard_output, "blkswap: OK\nrowmask: OK\nblkswap.1: OK\nrowmask.1: OK\nLICENSE: OK\n");

    std::string page = read_file(folder_ + "/blkswap.1");
    // Flipping the lowest bit keeps the length, so only the digest can show the change: a final
    // newline, 0x0A, would become 0x0B.
    page.back() ^= 1;
    write_file(folder_ + "/blkswap.1", page);
    run = run_child(SHA256SUM_PROGRAM, {"-c", "SHA256SUMS"}, testing_support::in_directory(folder_));
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_NE(run.standard_output.find("blkswap.1: FAILED"), std::string::npos) << run.standard_output;
}

TEST_F(ReleaseArchive, ProgramsAreStaticStrippedAndRun) {
    for (const char* program : {"blkswap", "rowmask"}) {
        ChildRun described = run_child(FILE_PROGRAM, {"-b", folder_ + "/" + program}, {});
        // The wording depends on whether the static program is position independent, and either
        // form will do.
        EXPECT_TRUE(described.standard_output.find("statically linked") != std::string::npos ||
                    described.standard_output.find("static-pie linked") != std::string::npos)
            << described.standard_output;
        EXPECT_EQ(described.standard_output.find("interpreter"), std::string::npos) << described.standard_output;
        // The comma matters: ", not stripped" also contains "stripped", but not ", stripped".
        EXPECT_NE(described.standard_output.find(", stripped"), std::string::npos) << described.standard_output;
    }
    TemporaryDirectory work;
    write_file(work.file("in.fts"), testing_support::blkswap_input());
    ChildRun run = run_child(folder_ + "/blkswap", {"in.fts", "out.lsb"}, testing_support::in_directory(work.path()));
    // The console shows names padded to 12 characters: in.fts takes six blanks, out.lsb five.
    EXPECT_EQ(run.standard_output, testing_support::blkswap_console("in.fts      ", "out.lsb     "));
    EXPECT_EQ(run.exit_status, 0) << run.standard_error;
    EXPECT_EQ(read_file(work.file("out.lsb")), testing_support::blkswap_expected());

    write_file(work.file("image.lsb"), testing_support::rowmask_image(false));
    // rowmask gets a single name and rewrites that file in place, so the result is read back from
    // image.lsb.
    run = run_child(folder_ + "/rowmask", {"image.lsb"}, testing_support::in_directory(work.path()));
    EXPECT_EQ(run.standard_output, testing_support::rowmask_console);
    EXPECT_EQ(run.exit_status, 0) << run.standard_error;
    EXPECT_TRUE(read_file(work.file("image.lsb")) == testing_support::rowmask_image(true));
}

}  // namespace
