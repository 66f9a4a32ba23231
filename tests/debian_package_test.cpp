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
    std::map<std::string, std::string> directories;
    std::string line;
    while (std::getline(listing, line)) {
        std::istringstream columns(line);
        std::string mode, owner, size, date, time, path;
        columns >> mode >> owner >> size >> date >> time >> path;
        (mode.starts_with("d") ? directories : files)[path] = mode + " " + owner;
    }
    std::map<std::string, std::string> expected = {
        {"./usr/bin/blkswap", "-rwxr-xr-x root/root"},
        {"./usr/bin/rowmask", "-rwxr-xr-x root/root"},
        {"./usr/share/doc/blkswap-rowmask/changelog.gz", "-rw-r--r-- root/root"},
        {"./usr/share/doc/blkswap-rowmask/copyright", "-rw-r--r-- root/root"},
        {"./usr/share/man/man1/blkswap.1.gz", "-rw-r--r-- root/root"},
        {"./usr/share/man/man1/rowmask.1.gz", "-rw-r--r-- root/root"},
    };
    // lintian's overrides for the static programs, each with its reason.
    if (PROGRAMS_STATIC) expected["./usr/share/lintian/overrides/blkswap-rowmask"] = "-rw-r--r-- root/root";
    EXPECT_EQ(files, expected);
    for (const auto& [path, mode] : directories) EXPECT_EQ(mode, "drwxr-xr-x root/root") << path;
}

// The gzip header (RFC 1952) of a file compressed with gzip -9n: no time,
// no name, the flag of the slowest compression.
void expect_compressed_without_name_or_time(const std::string& bytes) {
    ASSERT_GE(bytes.size(), 10u);
    EXPECT_EQ(bytes.substr(0, 3), std::string("\x1f\x8b\x08", 3));
    EXPECT_EQ(bytes[3], '\0') << "no name nor any other field";
    EXPECT_EQ(bytes.substr(4, 4), std::string(4, '\0')) << "no time";
    EXPECT_EQ(bytes[8], '\x02') << "compressed with -9";
}

TEST_F(DebianPackage, CarriesTheMachineReadableCopyrightAndTheChangelog) {
    TemporaryDirectory root;
    dpkg_deb({"-x", package_, root.path()});
    const std::string documents = root.file("usr/share/doc/blkswap-rowmask/");
    std::string copyright = read_file(documents + "copyright");
    EXPECT_TRUE(copyright.starts_with("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"))
        << copyright;
    EXPECT_NE(copyright.find("\nFiles: *\nCopyright: 2026 The blkswap-rowmask authors\nLicense: Expat\n"
                             " Permission is hereby granted, free of charge,"),
              std::string::npos)
        << copyright;
    // The licence's paragraphs, each line indented, an empty line as " .".
    EXPECT_NE(copyright.find("subject to the following conditions:\n .\n The above copyright notice"), std::string::npos);
    EXPECT_TRUE(copyright.ends_with("\n SOFTWARE.\n")) << copyright;

    std::string changelog = documents + "changelog.gz";
    expect_compressed_without_name_or_time(read_file(changelog));
    ChildRun parsed = run_child(DPKG_PARSECHANGELOG_PROGRAM, {"-l", changelog, "-S", "Version"}, {});
    EXPECT_EQ(parsed.exit_status, 0) << parsed.standard_error;
    EXPECT_EQ(parsed.standard_output, std::string(PROJECT_VERSION) + "\n");
    ChildRun decompressed = run_child(GZIP_PROGRAM, {"-d", "-c", changelog}, {});
    EXPECT_TRUE(decompressed.standard_output.starts_with("blkswap-rowmask (" PROJECT_VERSION ") unstable; urgency=medium\n\n"
                                                         "  * The first release:"))
        << decompressed.standard_output;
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
