// One file is never taken for two: names that the name test cannot tell
// apart as one file, because they differ in form or the current directory
// cannot be found, still reach one file, and blkswap then refuses the
// second one with F6413 instead of converting its input in place.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "child_process.h"
#include "console_text.h"
#include "error_table.h"
#include "program_fixtures.h"
#include "temporary_directory.h"

namespace {

using namespace testing_support;

const std::string crlf = "\r\n";
const std::string input = blkswap_input();

std::string progress_line(const std::string& input_field, const std::string& output_field) {
    return "transformation " + input_field + "-> " + output_field + " en cours..." + crlf;
}

// A run that is refused at the open of the second name: the header phase
// has written the header back unchanged, the conversion is never begun.
void expect_refused(const ChildRun& run, const std::string& console, const std::string& second_name,
                    const std::string& input_path) {
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.standard_output, console);
    EXPECT_EQ(run.standard_error, diagnostic(run_time::ErrorNumber::bound_to_another_unit, "OPEN", second_name));
    EXPECT_TRUE(read_file(input_path) == input) << "the input is left as it was";
}

ChildRun run_blkswap(const std::string& directory, const std::vector<std::string>& arguments,
                     ChildOptions options = {}) {
    options.working_directory = directory;
    return run_child(program_path("blkswap"), arguments, options);
}

// A directory whose path is longer than PATH_MAX: the second name is the
// first with the current directory written in front of it.
TEST(SameFileProgram, ADirectoryDeeperThanTheLongestPathStillFindsTheSecondName) {
    TemporaryDirectory directory;
    const std::string component(200, 'd');
    std::string deep = directory.path();
    // Made a level at a time from where the last one stands, so that no
    // call meets the whole path.
    std::filesystem::path saved = std::filesystem::current_path();
    std::filesystem::current_path(directory.path());
    for (int level = 0; level < 25; ++level) {
        std::filesystem::create_directory(component);
        std::filesystem::current_path(component);
        deep += "/" + component;
    }
    write_file("x.fts", input);
    ASSERT_GT(deep.size(), 4096u);

    ChildRun run = run_blkswap(deep, {"x.fts", "./x.fts"});

    expect_refused(run, progress_line(field("x.fts"), field("./x.fts")), "./x.fts", "x.fts");
    // The directories go a level at a time too.
    for (int level = 0; level < 25; ++level) {
        std::filesystem::remove_all(level == 0 ? "x.fts" : component);
        std::filesystem::current_path("..");
    }
    std::filesystem::remove_all(component);
    std::filesystem::current_path(saved);
}

// The program stands in a directory that was removed, and is given two
// absolute names of one file at the prompt (they do not fit in 12
// characters): absolute names need no current directory.
TEST(SameFileProgram, ARemovedCurrentDirectoryStillComparesAbsoluteNames) {
    TemporaryDirectory directory;
    std::filesystem::create_directory(directory.file("gone"));
    write_file(directory.file("a.fts"), input);
    const std::string first = directory.file("a.fts");
    const std::string second = directory.path() + "/./a.fts";
    ChildOptions options;
    options.standard_input = first + "\n" + second + "\n" + first + "\n" + second + "\n";
    options.working_directory_removed = true;

    ChildRun run = run_blkswap(directory.file("gone"), {}, options);

    const std::string unfilled(12, '\0');
    expect_refused(run,
                   prompt("1") + prompt("2") + progress_line(unfilled, unfilled) + prompt("1") + crlf + prompt("2") +
                       crlf,
                   second, first);
}

// A symbolic link to a directory: the name test sees two directories.
TEST(SameFileProgram, ALinkedDirectoryReachesTheSameFile) {
    TemporaryDirectory directory;
    write_file(directory.file("a.fts"), input);
    std::filesystem::create_directory_symlink(".", directory.file("d"));

    ChildRun run = run_blkswap(directory.path(), {"a.fts", "d/a.fts"});

    expect_refused(run, progress_line(field("a.fts"), field("d/a.fts")), "d/a.fts", directory.file("a.fts"));
}

// Two files on two file systems may have one inode number: they are two
// files, each with a window of its own, and the conversion goes from one to
// the other.
TEST(SameFileProgram, TwoFilesWithOneInodeNumberOnTwoFileSystemsAreTwoFiles) {
    TemporaryDirectory directory;
    struct Mounts {
        std::vector<std::string> paths;
        ~Mounts() {
            for (const std::string& path : paths) ::umount2(path.c_str(), MNT_DETACH);
        }
    } mounts;
    for (const char* name : {"m1", "m2"}) {
        const std::string path = directory.file(name);
        std::filesystem::create_directory(path);
        if (::mount("none", path.c_str(), "tmpfs", 0, "size=1m") != 0) {
            GTEST_SKIP() << "tmpfs cannot be mounted here: " << std::strerror(errno);
        }
        mounts.paths.push_back(path);
    }
    write_file(directory.file("m1/a.fts"), input);
    write_file(directory.file("m2/a.fts"), std::string(input.size(), 'o'));
    struct stat first, second;
    ASSERT_EQ(::stat(directory.file("m1/a.fts").c_str(), &first), 0);
    ASSERT_EQ(::stat(directory.file("m2/a.fts").c_str(), &second), 0);
    if (first.st_ino != second.st_ino) GTEST_SKIP() << "the two file systems gave the files different inode numbers";
    ASSERT_NE(first.st_dev, second.st_dev);

    ChildRun run = run_blkswap(directory.path(), {"m1/a.fts", "m2/a.fts"});

    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.standard_output, blkswap_console(field("m1/a.fts"), field("m2/a.fts")));
    EXPECT_EQ(run.standard_error, "");
    EXPECT_TRUE(read_file(directory.file("m1/a.fts")) == input);
    EXPECT_TRUE(read_file(directory.file("m2/a.fts")) == blkswap_expected() + std::string(100, 'o'));
}

// On a file system that folds letter case beyond ASCII (ext4 with casefold),
// two spellings the name test takes for two files reach one file.
TEST(SameFileProgram, TwoSpellingsOnACaseBlindFileSystemReachTheSameFile) {
    TemporaryDirectory directory;
    const std::string image = directory.file("fs.img");
    const std::string mount_point = directory.file("mnt");
    std::filesystem::create_directory(mount_point);
    const std::string make = "truncate -s 8M " + image + " && mkfs.ext4 -q -O casefold -E encoding=utf8 " + image +
                             " >/dev/null 2>&1 && mount -o loop " + image + " " + mount_point + " 2>/dev/null";
    if (std::system(make.c_str()) != 0) GTEST_SKIP() << "a case-blind ext4 file system cannot be mounted here";
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{mount_point};
    const std::string folded = mount_point + "/folded";
    std::filesystem::create_directory(folded);
    if (std::system(("chattr +F " + folded + " 2>/dev/null").c_str()) != 0) {
        GTEST_SKIP() << "the directory cannot be made case-blind";
    }
    write_file(folded + "/\xc3\xa9.fts", input);  // é.fts
    ASSERT_TRUE(std::filesystem::exists(folded + "/\xc3\x89.fts")) << "É.fts reaches é.fts";

    ChildRun run = run_blkswap(folded, {"\xc3\xa9.fts", "\xc3\x89.fts"});

    expect_refused(run, progress_line(field("\xc3\xa9.fts"), field("\xc3\x89.fts")), "\xc3\x89.fts",
                   folded + "/\xc3\xa9.fts");
}

}  // namespace
