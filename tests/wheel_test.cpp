// The wheel of this processor, as a user of pip meets it: installed with
// `pip install --no-index` into a fresh environment of Debian's python3 (no
// package index is asked for anything), both programs run from the
// environment's bin/ on a sample, the manual pages under its share/man/man1,
// and `pip uninstall -y` leaves neither.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "child_process.h"
#include "program_fixtures.h"
#include "temporary_directory.h"

namespace {

using testing_support::ChildRun;
using testing_support::read_file;
using testing_support::run_child;
using testing_support::TemporaryDirectory;
using testing_support::write_file;

// A command with an empty environment but for the search path, so that no
// setting of the machine's (a package index, a proxy, a folder of wheels)
// reaches pip; --isolated keeps pip's own configuration files out too.
ChildRun run_clean(const std::vector<std::string>& command, const std::string& directory = "") {
    // env reads its options and NAME=value settings before the command, so these two entries must
    // stay ahead of it; the first entry of command is then the program that env starts, with PATH
    // as its whole environment.
    std::vector<std::string> arguments = {"-i", "PATH=/usr/bin:/bin"};
    arguments.insert(arguments.end(), command.begin(), command.end());
    testing_support::ChildOptions options;
    options.working_directory = directory;
    return run_child("/usr/bin/env", arguments, options);
}

// GoogleTest builds a new fixture object for each test, so each one gets its own root directory
// and environment, and what one test installs is not there for the next. A fatal failure in SetUp
// keeps the test body from running.
class Wheel : public testing::Test {
protected:
    void SetUp() override {
        ChildRun made = run_clean({PYTHON3_PROGRAM, "-m", "venv", environment_});
        ASSERT_EQ(made.exit_status, 0) << made.standard_output << made.standard_error;
    }
    // Calling pip as a module of the environment's own interpreter makes it act on that
    // environment without activating it. The two options here are pip's general ones; the
    // subcommand and its options follow from arguments.
    ChildRun pip(const std::vector<std::string>& arguments) {
        std::vector<std::string> command = {environment_ + "/bin/python", "-m", "pip", "--isolated",
                                            "--disable-pip-version-check"};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return run_clean(command);
    }
    // Returns the paths relative to the environment, in the order of the list below, so callers
    // can compare the result with a whole vector; after a removal that vector is empty.
    std::vector<std::string> installed_programs_and_pages() const {
        std::vector<std::string> present;
        for (const char* path : {"bin/blkswap", "bin/rowmask", "share/man/man1/blkswap.1", "share/man/man1/rowmask.1"}) {
            if (std::filesystem::exists(environment_ + "/" + path)) present.push_back(path);
        }
        return present;
    }

    TemporaryDirectory root_;
    // Must be declared after root_, since members are initialised in declaration order and this
    // one calls root_.file. It is only a path until SetUp has venv create the directory.
    const std::string environment_ = root_.file("environment");
};

TEST_F(Wheel, InstallsBothProgramsAndTheirPagesWhichUninstallRemoves) {
    ChildRun install = pip({"install", "--no-index", "--no-cache-dir", WHEEL_FILE});
    ASSERT_EQ(install.exit_status, 0) << install.standard_output << install.standard_error;
    EXPECT_EQ(installed_programs_and_pages(),
              (std::vector<std::string>{"bin/blkswap", "bin/rowmask", "share/man/man1/blkswap.1",
                                        "share/man/man1/rowmask.1"}));
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing two whole pages; the page's name
    // is printed instead.
    for (const char* page : {"blkswap.1", "rowmask.1"}) {
        EXPECT_TRUE(read_file(environment_ + "/share/man/man1/" + page) == read_file(std::string(MANUAL_DIRECTORY) + "/" + page))
            << page;
    }

    TemporaryDirectory work;
    write_file(work.file("in.fts"), testing_support::blkswap_input());
    ChildRun run = run_clean({environment_ + "/bin/blkswap", "in.fts", "out.lsb"}, work.path());
    // The console shows each name padded with blanks to 12 characters: in.fts takes 6 blanks,
    // out.lsb takes 5.
    EXPECT_EQ(run.standard_output, testing_support::blkswap_console("in.fts      ", "out.lsb     "));
    EXPECT_EQ(run.standard_error, "");
    EXPECT_EQ(run.exit_status, 0);
    // The input is 3 * 2880 + 100 = 8740 bytes; the expected output is 8640, without the
    // incomplete block.
    EXPECT_EQ(read_file(work.file("out.lsb")), testing_support::blkswap_expected());
    write_file(work.file("image.lsb"), testing_support::rowmask_image(false));
    run = run_clean({environment_ + "/bin/rowmask", "image.lsb"}, work.path());
    EXPECT_EQ(run.standard_output, testing_support::rowmask_console);
    EXPECT_EQ(run.standard_error, "");
    EXPECT_EQ(run.exit_status, 0);
    // rowmask works in place, so the same file is read back. In row 2, for example, columns 1 to 3
    // go from 2000, 14, 14 to 2000, 2014, 2028.
    EXPECT_TRUE(read_file(work.file("image.lsb")) == testing_support::rowmask_image(true));

    // -y answers pip's confirmation question in advance.
    ChildRun uninstall = pip({"uninstall", "-y", "blkswap-rowmask"});
    EXPECT_EQ(uninstall.exit_status, 0) << uninstall.standard_output << uninstall.standard_error;
    EXPECT_EQ(installed_programs_and_pages(), std::vector<std::string>{});
}

TEST_F(Wheel, CarriesTheLicenceAndTheTagsOfItsProcessorForGlibcAndMusl) {
    // Reads the archive directly, without installing it. With end='' print adds no newline, so the
    // output is exactly the two members one after the other.
    ChildRun listed = run_clean({PYTHON3_PROGRAM, "-c",
                                 "import sys, zipfile\n"
                                 "wheel = zipfile.ZipFile(sys.argv[1])\n"
                                 "print(wheel.read('blkswap_rowmask-" PROJECT_VERSION ".dist-info/LICENSE').decode(), end='')\n"
                                 "print(wheel.read('blkswap_rowmask-" PROJECT_VERSION ".dist-info/WHEEL').decode(), end='')\n",
                                 WHEEL_FILE});
    ASSERT_EQ(listed.exit_status, 0) << listed.standard_error;
    const std::string processor = WHEEL_PROCESSOR;
    EXPECT_EQ(listed.standard_output, read_file(SOURCE_DIRECTORY "/LICENSE") +
                                          "Wheel-Version: 1.0\n"
                                          "Generator: blkswap-rowmask (packaging/make_wheel.cmake)\n"
                                          "Root-Is-Purelib: false\n"
                                          "Tag: py3-none-manylinux2014_" + processor + "\n"
                                          "Tag: py3-none-manylinux_2_17_" + processor + "\n"
                                          "Tag: py3-none-musllinux_1_1_" + processor + "\n");
    // The file name packs the three platform tags into one field joined by dots, in the order in
    // which the WHEEL member lists them on separate Tag lines.
    EXPECT_EQ(std::filesystem::path(WHEEL_FILE).filename().string(),
              "blkswap_rowmask-" PROJECT_VERSION "-py3-none-manylinux2014_" + processor + ".manylinux_2_17_" +
                  processor + ".musllinux_1_1_" + processor + ".whl");
}

}  // namespace
