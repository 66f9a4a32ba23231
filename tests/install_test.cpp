// Installs the project into a temporary prefix with `cmake --install` and
// runs what was installed: the programs, the manual pages and the manual's
// batch examples, the one for many machines with GNU parallel on this
// machine alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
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

// The install runs once for the whole suite, before its first test, and the tests then read the
// same installed tree. They keep it unchanged: conversions run in temporary directories of their
// own, so the tests can run in any order or alone.
class InstalledProject : public testing::Test {
protected:
    static void SetUpTestSuite() {
        prefix_ = new TemporaryDirectory;
        // The prefix directory has to exist first, since its path goes into the command. The
        // result is kept rather than checked here, so that SetUp can report it for each test.
        install_ = new ChildRun(run_child(CMAKE_COMMAND, {"--install", BUILD_DIRECTORY, "--prefix", prefix_->path()}, {}));
    }
    static void TearDownTestSuite() {
        delete install_;
        delete prefix_;
    }
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so a failed install shows its
        // own output instead of a string of missing files.
        ASSERT_EQ(install_->exit_status, 0) << install_->standard_output << install_->standard_error;
    }
    static std::string installed(const std::string& relative) { return prefix_->path() + "/" + relative; }

    // Static because googletest makes a new fixture object for each test, while the install has to
    // outlive them all.
    static TemporaryDirectory* prefix_;
    static ChildRun* install_;
};

TemporaryDirectory* InstalledProject::prefix_ = nullptr;
ChildRun* InstalledProject::install_ = nullptr;

// Paths are relative to root, so the result does not depend on where the temporary prefix lies,
// and the set makes the order of the directory walk irrelevant.
std::set<std::string> regular_files_under(const std::string& root) {
    std::set<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (!entry.is_directory()) files.insert(std::filesystem::relative(entry.path(), root).string());
    }
    return files;
}

// With -c the text goes to standard output and the compressed page stays in place for the other
// tests.
std::string decompressed(const std::string& path) {
    ChildRun run = run_child(GZIP_PROGRAM, {"-d", "-c", path}, {});
    EXPECT_EQ(run.exit_status, 0) << run.standard_error;
    return run.standard_output;
}

TEST_F(InstalledProject, PutsTheProgramsInBinAndTheManualPagesInManOne) {
    // The whole set is compared, so a file installed by mistake fails the test just as a missing
    // one does.
    EXPECT_EQ(regular_files_under(prefix_->path()),
              (std::set<std::string>{"bin/blkswap", "bin/rowmask", "share/man/man1/blkswap.1.gz",
                                     "share/man/man1/rowmask.1.gz"}));
    for (const char* program : {"bin/blkswap", "bin/rowmask"}) {
        auto permissions = std::filesystem::status(installed(program)).permissions();
        EXPECT_NE(permissions & std::filesystem::perms::others_exec, std::filesystem::perms::none) << program;
    }
    for (const char* page : {"blkswap.1", "rowmask.1"}) {
        // The pages are compared as text, since the same text can be compressed to different
        // bytes.
        EXPECT_EQ(decompressed(installed("share/man/man1/") + page + ".gz"),
                  read_file(std::string(MANUAL_DIRECTORY) + "/" + page))
            << page;
    }
}

TEST_F(InstalledProject, InstalledBlkswapConvertsAFile) {
    TemporaryDirectory work;
    write_file(work.file("in.fts"), testing_support::blkswap_input());
    ChildRun run = run_child(installed("bin/blkswap"), {"in.fts", "out.lsb"}, testing_support::in_directory(work.path()));
    // The console shows names padded with blanks to 12 characters: "in.fts" takes six blanks,
    // "out.lsb" five.
    EXPECT_EQ(run.standard_output, testing_support::blkswap_console("in.fts      ", "out.lsb     "));
    EXPECT_EQ(run.standard_error, "");
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(read_file(work.file("out.lsb")), testing_support::blkswap_expected());
}

TEST_F(InstalledProject, InstalledRowmaskAccumulatesTheRows) {
    TemporaryDirectory work;
    // rowmask rewrites its file in place, so the same path holds first the input (false) and then
    // the expected result (true).
    write_file(work.file("image.lsb"), testing_support::rowmask_image(false));
    ChildRun run = run_child(installed("bin/rowmask"), {"image.lsb"}, testing_support::in_directory(work.path()));
    EXPECT_EQ(run.standard_output, testing_support::rowmask_console);
    EXPECT_EQ(run.standard_error, "");
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_TRUE(read_file(work.file("image.lsb")) == testing_support::rowmask_image(true));
}

// The manual's examples that start with find, as the shell gets them.
std::vector<std::string> find_examples(const std::string& page) {
    std::istringstream source(read_file(std::string(MANUAL_DIRECTORY) + "/" + page));
    std::vector<std::string> examples;
    std::string line, example;
    bool inside = false;
    while (std::getline(source, line)) {
        if (line == ".EX") {
            inside = true;
            example.clear();
        } else if (line == ".EE") {
            inside = false;
            if (example.starts_with("find ")) examples.push_back(example);
        } else if (inside) {
            // getline drops the line end; it is put back so that an example of several lines
            // reaches the shell as several lines.
            example += line + "\n";
        }
    }
    for (std::string& text : examples) {
        std::string plain;
        // Each escape is replaced by the character it prints, and k moves to the escape's last
        // character, the loop's own step going past it. So "\-name \(aq*.fts\(aq" becomes "-name
        // '*.fts'".
        for (std::size_t k = 0; k < text.size(); ++k) {
            if (text.compare(k, 2, "\\-") == 0) {
                plain += '-';
                k += 1;
            } else if (text.compare(k, 4, "\\(aq") == 0) {
                plain += '\'';
                k += 3;
            } else if (text.compare(k, 2, "\\e") == 0) {
                plain += '\\';
                k += 1;
            } else {
                EXPECT_NE(text[k], '\\') << "an escape the test does not know in " << page << ":\n" << text;
                plain += text[k];
            }
        }
        text = plain;
    }
    return examples;
}

// Files in nested directories, one in a directory whose name has a blank,
// with names of up to 12 characters.
const std::vector<std::string> batch_files = {"a.fts", "sub/ngc1976.fts", "sub/deep er/m1234567.fts"};

// The example as it runs on this machine alone: GNU parallel's list of
// machines becomes ":", this one. Without parallel, its examples are left
// out (configure says so).
std::vector<std::string> runnable_here(std::vector<std::string> examples) {
    std::vector<std::string> runnable;
    for (std::string& example : examples) {
        std::size_t logins = example.find("--sshlogin ");
        if (logins != std::string::npos) {
            logins += std::string("--sshlogin ").size();
            // Only the word after the option is replaced: "--sshlogin a,b find" becomes
            // "--sshlogin : find". If no blank follows, the replacement runs to the end of the
            // text.
            example.replace(logins, example.find(' ', logins) - logins, ":");
        }
        if (example.find("parallel ") != std::string::npos && !PARALLEL_FOUND) continue;
        runnable.push_back(example);
    }
    return runnable;
}

// Run with a home of its own, where parallel keeps its files.
ChildRun run_example(const std::string& directory, const std::string& bin, const std::string& example) {
    TemporaryDirectory home;
    // The installed programs come first in PATH, before any of the same name on the system, and
    // the system directories supply find and the other tools. The single quotes keep blanks in the
    // two paths, which must not contain a single quote themselves. The home directory lasts until
    // the shell has ended.
    return run_child("/bin/sh",
                     {"-c", "PATH='" + bin + "':/usr/bin:/bin; HOME='" + home.path() + "'; export PATH HOME\n" + example},
                     testing_support::in_directory(directory));
}

TEST_F(InstalledProject, BlkswapManualBatchExamplesConvertEveryFile) {
    std::vector<std::string> examples = find_examples("blkswap.1");
    // The count is taken before any example is left out; without it, a page from which nothing was
    // extracted would pass with the loop never entered.
    ASSERT_EQ(examples.size(), 3u);  // with xargs -P, with -execdir, and with parallel over many machines
    for (const std::string& example : runnable_here(examples)) {
        SCOPED_TRACE(example);
        // Each example gets a new tree, so the output of one cannot pass for that of the next.
        TemporaryDirectory tree;
        std::filesystem::create_directories(tree.file("sub/deep er"));
        for (const std::string& name : batch_files) write_file(tree.file(name), testing_support::blkswap_input());
        ChildRun run = run_example(tree.path(), installed("bin"), example);
        EXPECT_EQ(run.exit_status, 0) << run.standard_error;
        // A warning fails the test even when the exit status is 0.
        EXPECT_EQ(run.standard_error, "");
        for (std::string name : batch_files) {
            // Every name in batch_files ends in a four-character extension, so "sub/ngc1976.fts"
            // gives "sub/ngc1976.lsb".
            name.replace(name.size() - 4, 4, ".lsb");
            ASSERT_TRUE(testing_support::file_exists(tree.file(name))) << name;
            EXPECT_TRUE(read_file(tree.file(name)) == testing_support::blkswap_expected()) << name;
        }
    }
}

TEST_F(InstalledProject, RowmaskManualBatchExamplesProcessEveryFileOnce) {
    std::vector<std::string> examples = find_examples("rowmask.1");
    ASSERT_EQ(examples.size(), 3u);
    for (const std::string& example : runnable_here(examples)) {
        SCOPED_TRACE(example);
        TemporaryDirectory tree;
        std::filesystem::create_directories(tree.file("sub/deep er"));
        std::vector<std::string> names;
        for (std::string name : batch_files) {
            name.replace(name.size() - 4, 4, ".lsb");
            write_file(tree.file(name), testing_support::rowmask_image(false));
            names.push_back(name);
        }
        ChildRun run = run_example(tree.path(), installed("bin"), example);
        EXPECT_EQ(run.exit_status, 0) << run.standard_error;
        EXPECT_EQ(run.standard_error, "");
        for (const std::string& name : names) {
            // As the files are changed in place, one that the example passed over would still hold
            // its input, and one processed twice would have its sums summed again.
            EXPECT_TRUE(read_file(tree.file(name)) == testing_support::rowmask_image(true)) << name;
        }
    }
}

}  // namespace
