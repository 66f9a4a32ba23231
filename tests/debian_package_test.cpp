// Checks the Debian package that cpack made from the build tree (the
// debian_package_build test, run first) with dpkg-deb: its control fields,
// its file list, and that the programs it unpacks run.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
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

class DebianPackage : public testing::Test {
protected:
    void SetUp() override {
        std::vector<std::string> packages;
        for (const auto& entry : std::filesystem::directory_iterator(PACKAGE_DIRECTORY)) {
            if (entry.path().extension() == ".deb") packages.push_back(entry.path().string());
        }
        ASSERT_EQ(packages.size(), 1u) << "cpack should have made one package in " << PACKAGE_DIRECTORY;
        package_ = packages.front();
    }
    static std::string dpkg_deb(const std::vector<std::string>& arguments) {
        ChildRun run = run_child(DPKG_DEB_PROGRAM, arguments, {});
        EXPECT_EQ(run.exit_status, 0) << run.standard_error;
        return run.standard_output;
    }

    std::string package_;
};

std::string field(const std::string& control, const std::string& name) {
    std::istringstream lines(control);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.starts_with(name + ": ")) return line.substr(name.size() + 2);
    }
    return "";
}

TEST_F(DebianPackage, NamesItsMaintainerDescriptionAndComputedDependencies) {
    std::string control = dpkg_deb({"-f", package_});
    EXPECT_EQ(field(control, "Package"), "blkswap-rowmask");
    EXPECT_EQ(field(control, "Version"), PROJECT_VERSION);
    // The processor the programs are built for, which a build for another
    // processor names itself.
    EXPECT_EQ(field(control, "Architecture"), DEBIAN_ARCHITECTURE);
    EXPECT_THAT(field(control, "Maintainer"), testing::MatchesRegex(".+ <[^ @]+@[^ @]+>")) << control;
    EXPECT_NE(field(control, "Description"), "");
    // The long description follows the summary as indented lines.
    EXPECT_NE(control.find("\n blkswap copies an image file"), std::string::npos) << control;
    std::string depends = field(control, "Depends");
    if (PROGRAMS_STATIC) {
        // Static programs need no library of the machine.
        EXPECT_EQ(depends, "") << control;
    } else {
        // shlibdeps turns the libraries the programs link into versioned
        // dependencies; none are written by hand.
        EXPECT_THAT(depends, testing::ContainsRegex("(^|[ ,])libc6 \\(>= [0-9.]+\\)"));
        // The C++ library is linked into the programs; only the C library is shared.
        EXPECT_THAT(depends, testing::Not(testing::HasSubstr("libstdc++")));
    }
}

TEST_F(DebianPackage, HoldsTheProgramsAndTheManualPages) {
    std::istringstream listing(dpkg_deb({"-c", package_}));
    std::map<std::string, std::string> files;  // path -> mode and owner
    std::string line;
    while (std::getline(listing, line)) {
        std::istringstream columns(line);
        std::string mode, owner, size, date, time, path;
        columns >> mode >> owner >> size >> date >> time >> path;
        if (!mode.starts_with("d")) files[path] = mode + " " + owner;
    }
    EXPECT_EQ(files, (std::map<std::string, std::string>{
                         {"./usr/bin/blkswap", "-rwxr-xr-x root/root"},
                         {"./usr/bin/rowmask", "-rwxr-xr-x root/root"},
                         {"./usr/share/man/man1/blkswap.1.gz", "-rw-r--r-- root/root"},
                         {"./usr/share/man/man1/rowmask.1.gz", "-rw-r--r-- root/root"},
                     }));
}

TEST_F(DebianPackage, UnpackedProgramsRun) {
    TemporaryDirectory root;
    dpkg_deb({"-x", package_, root.path()});
    TemporaryDirectory work;
    write_file(work.file("in.fts"), testing_support::blkswap_input());
    ChildRun run = run_child(root.file("usr/bin/blkswap"), {"in.fts", "out.lsb"}, testing_support::in_directory(work.path()));
    EXPECT_EQ(run.standard_output, testing_support::blkswap_console("in.fts      ", "out.lsb     "));
    EXPECT_EQ(run.standard_error, "");
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(read_file(work.file("out.lsb")), testing_support::blkswap_expected());

    write_file(work.file("image.lsb"), testing_support::rowmask_image(false));
    run = run_child(root.file("usr/bin/rowmask"), {"image.lsb"}, testing_support::in_directory(work.path()));
    EXPECT_EQ(run.standard_output, testing_support::rowmask_console);
    EXPECT_EQ(run.standard_error, "");
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_TRUE(read_file(work.file("image.lsb")) == testing_support::rowmask_image(true));
}

}  // namespace
