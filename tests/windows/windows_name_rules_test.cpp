// The rules for names on Windows: "\" and "/" separate directories, names
// may begin with a drive, the same-file test is case-blind on the absolute
// forms, and the device rule looks at the final component.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "file_name.h"

namespace {

struct AbsoluteCase {
    const char* name;
    const char* current_directory;
    const char* absolute;
};

const AbsoluteCase absolute_cases[] = {
    {"a.dat", "C:\\work", "C:\\work\\a.dat"},
    {".\\a.dat", "C:\\work", "C:\\work\\a.dat"},
    {"./a.dat", "C:\\work", "C:\\work\\a.dat"},
    {"sub\\..\\a.dat", "C:\\work", "C:\\work\\a.dat"},
    {"sub/../a.dat", "C:\\work", "C:\\work\\a.dat"},
    {"..\\a.dat", "C:\\work\\sub", "C:\\work\\a.dat"},
    {"\\x\\a.dat", "C:\\work", "C:\\x\\a.dat"},
    {"/x/a.dat", "D:\\work", "D:\\x\\a.dat"},
    {"C:\\x\\.\\y\\..\\z", "D:\\work", "C:\\x\\z"},
    {"c:/x//y", "D:\\work", "c:\\x\\y"},
    {"C:a.dat", "c:\\work", "C:\\work\\a.dat"},  // the current directory of its drive
    {"E:a.dat", "C:\\work", "E:\\a.dat"},        // another drive: from its root
    {"..\\..\\..\\a", "C:\\work", "C:\\a"},
    {"C:\\", "D:\\work", "C:\\"},
    {"..", "C:\\", "C:\\"},
    {".", "C:\\work\\sub", "C:\\work\\sub"},
    {"sub\\", "C:\\work", "C:\\work\\sub"},
    {"\\\\server\\share\\x\\a.dat", "C:\\work", "\\\\server\\share\\x\\a.dat"},
    {"a.dat", "\\\\server\\share\\dir", "\\\\server\\share\\dir\\a.dat"},
    {"\\a.dat", "\\\\server\\share\\dir", "\\\\server\\share\\a.dat"},
};

TEST(WindowsAbsoluteName, PutsTheDriveAndCurrentDirectoryInFrontAndResolvesDots) {
    for (const AbsoluteCase& c : absolute_cases) {
        SCOPED_TRACE(std::string(c.name) + " in " + c.current_directory);
        EXPECT_EQ(run_time::absolute_name(c.name, c.current_directory), c.absolute);
    }
}

struct SameFileCase {
    const char* left;
    const char* right;
    bool same;
};

const std::optional<std::string> work = std::string("C:\\Work");

const SameFileCase same_file_cases[] = {
    {"a.dat", "A.DAT", true},
    {"a.dat", "C:\\work\\a.dat", true},
    {"a.dat", "c:/WORK/A.dat", true},
    {"a.dat", "C:a.dat", true},
    {"a.dat", "\\work\\a.dat", true},
    {"a.dat", "/Work/a.dat", true},
    {"sub\\a.dat", "SUB/A.DAT", true},
    {"sub\\..\\a.dat", "a.dat", true},
    {"..\\work\\a.dat", "a.dat", true},
    {"a.dat", "D:\\work\\a.dat", false},
    {"a.dat", "D:a.dat", false},
    {"a.dat", "sub\\a.dat", false},
    {"a.dat", "\\a.dat", false},
    {"a.dat", "a.dat.bak", false},
};

TEST(WindowsSameFile, ComparesAbsoluteFormsWithBothSeparatorsAndDrivesCaseBlind) {
    for (const SameFileCase& c : same_file_cases) {
        SCOPED_TRACE(std::string(c.left) + " / " + c.right);
        EXPECT_EQ(run_time::same_file(c.left, c.right, work), c.same);
        EXPECT_EQ(run_time::same_file(c.right, c.left, work), c.same) << "the test is symmetric";
    }
}

// Without a current directory, names with a drive and a path from its root
// (or a share) are still made absolute; the others are compared as written.
const SameFileCase same_file_cases_without_directory[] = {
    {"C:\\work\\a.dat", "c:/WORK/./A.DAT", true},
    {"C:\\work\\a.dat", "C:\\work\\sub\\..\\a.dat", true},
    {"\\\\server\\share\\a.dat", "\\\\SERVER\\share\\x\\..\\a.dat", true},
    {"\\work\\a.dat", "\\work\\.\\a.dat", false},
    {"C:a.dat", "C:.\\a.dat", false},
    {"a.dat", "C:\\work\\a.dat", false},
    {"a.dat", "A.DAT", true},
};

TEST(WindowsSameFile, WithoutACurrentDirectoryMakesOnlyNamesWithDriveAndRootAbsolute) {
    for (const SameFileCase& c : same_file_cases_without_directory) {
        SCOPED_TRACE(std::string(c.left) + " / " + c.right);
        EXPECT_EQ(run_time::same_file(c.left, c.right, std::nullopt), c.same);
        EXPECT_EQ(run_time::same_file(c.right, c.left, std::nullopt), c.same) << "the test is symmetric";
    }
}

TEST(WindowsFinalComponent, IsThePartAfterTheLastSeparatorOrDrive) {
    EXPECT_EQ(run_time::final_component("a\\b\\c.dat"), "c.dat");
    EXPECT_EQ(run_time::final_component("a/b\\c.dat"), "c.dat");
    EXPECT_EQ(run_time::final_component("a\\b/c.dat"), "c.dat");
    EXPECT_EQ(run_time::final_component("C:c.dat"), "c.dat");
    EXPECT_EQ(run_time::final_component("C:"), "");
    EXPECT_EQ(run_time::final_component("dir\\"), "");
    EXPECT_EQ(run_time::final_component("c.dat"), "c.dat");
}

struct DeviceCase {
    const char* name;
    std::optional<std::string> device;
};

// The system opens a device under these names in any directory, so the rule
// looks at the final component, and the diagnostic names its stem.
const DeviceCase device_cases[] = {
    {"CON", "CON"},
    {"sub\\CON", "CON"},
    {"sub/nul.dat", "nul"},
    {"C:\\dir\\Lpt1.txt", "Lpt1"},
    {"C:prn", "prn"},
    {"user", "CON"},
    {"con.d\\file", std::nullopt},
    {"CONFIG", std::nullopt},
    {"sub\\CONFIG.SYS", std::nullopt},
    {"C:\\", std::nullopt},
};

TEST(WindowsDeviceName, TheRuleSeesTheFinalComponent) {
    for (const DeviceCase& c : device_cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run_time::device_stem(c.name), c.device);
    }
}

// The system also opens one of its devices when the device name in the last
// component is followed by a colon (and whatever comes after it), by blanks,
// or by an extension, which begins at the first period; those names are
// devices too, and the diagnostic names the device as typed. Whatever does
// not spell one of its devices stays a file, even when the run-time's own
// device names (USER, ERR, LINE) are spelled that way.
const DeviceCase system_device_cases[] = {
    {"nul:", "nul"},
    {"COM1:", "COM1"},
    {"sub\\nul:", "nul"},
    {"C:\\dir\\Prn::", "Prn"},
    {"C:con:", "con"},
    {"sub/Lpt4:", "Lpt4"},
    {"nul:x", "nul"},
    {"aux:.x", "aux"},
    {"nul ", "nul"},
    {"nul .x", "nul"},
    {"CON .", "CON"},
    {"lpt2 :", "lpt2"},
    {"NUL.a.b", "NUL"},
    {"sub\\aux.x.y", "aux"},
    {"com1.tar.gz", "com1"},
    {"nul..", "nul"},
    {"nul. .", "nul"},
    {"Lpt3.x:", "Lpt3"},
    {"prn:nul", "nul"},               // the system reads PRN; the rule's own answer stands
    {"LPT5:nul", "nul"},              // the system reads LPT5, which is not in the list
    {" nul", std::nullopt},
    {"sub\\ nul:", std::nullopt},
    {"nul x", std::nullopt},
    {"nulx:", std::nullopt},
    {"ab:nul:", std::nullopt},        // no drive: the colon ends the name "ab"
    {"nul:\\x", std::nullopt},        // a directory "nul:"
    {"\\\\server\\share\\nul:", std::nullopt},
    {"ERR.a.b", std::nullopt},
    {"user:", std::nullopt},
    {"LINE .x", std::nullopt},
    {"LPT5.DAT", std::nullopt},
    {"CONS.DAT", std::nullopt},
    {"CONFIG.SYS:", std::nullopt},
};

TEST(WindowsDeviceName, TheSpellingsTheSystemTakesForItsDevicesAreDevices) {
    for (const DeviceCase& c : system_device_cases) {
        SCOPED_TRACE(std::string("[") + c.name + "]");
        EXPECT_EQ(run_time::device_stem(c.name), c.device);
    }
}

}  // namespace
