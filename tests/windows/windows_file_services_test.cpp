// The Windows file layer on real files of the Wine prefix: its answers and
// its causes, as the record files and the console meet them.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstddef>
#include <string>
#include <vector>

#include "buffered_files.h"
#include "windows_files.h"
#include "windows_system_files.h"

namespace {

using run_time::Access;
using run_time::FileError;
using testing_support::WindowsDirectory;

// Checks the file layer in two steps: windows_error alone against a table of system codes, then
// whole sequences of calls on real files. The tests on files share a fixture that gives each of
// them its own directory and a BufferedFiles built on a WindowsSystemFiles. Contents are put in
// place and read back by name with write_file and read_file, apart from the layer's handles, so
// its answers are compared with what the disk holds. Handles are closed before a file is read back
// that way.
struct ErrorCase {
    DWORD code;
    FileError cause;
};

// Several codes may share one cause, and the order of the rows does not matter. The last row
// stands for a code without a cause of its own, which becomes FileError::other; the first shows
// that success is no error.
const ErrorCase error_cases[] = {
    {ERROR_SUCCESS, FileError::none},
    {ERROR_FILE_NOT_FOUND, FileError::not_found},
    {ERROR_NO_MORE_FILES, FileError::not_found},
    {ERROR_PATH_NOT_FOUND, FileError::path_not_found},
    {ERROR_INVALID_DRIVE, FileError::path_not_found},
    {ERROR_INVALID_NAME, FileError::path_not_found},
    {ERROR_ACCESS_DENIED, FileError::access_denied},
    {ERROR_WRITE_PROTECT, FileError::access_denied},
    {ERROR_SHARING_VIOLATION, FileError::sharing_violation},
    {ERROR_LOCK_VIOLATION, FileError::lock_violation},
    {ERROR_FILE_EXISTS, FileError::file_exists},
    {ERROR_ALREADY_EXISTS, FileError::file_exists},
    {ERROR_TOO_MANY_OPEN_FILES, FileError::too_many_open_files},
    {ERROR_INVALID_FUNCTION, FileError::invalid_access},
    {ERROR_INVALID_ACCESS, FileError::invalid_access},
    {ERROR_INVALID_DATA, FileError::invalid_access},
    {ERROR_DISK_FULL, FileError::no_space},
    {ERROR_HANDLE_DISK_FULL, FileError::no_space},
    {ERROR_INVALID_HANDLE, FileError::bad_handle},
    {ERROR_NEGATIVE_SEEK, FileError::not_seekable},
    {ERROR_NOT_ENOUGH_MEMORY, FileError::other},
};

TEST(WindowsError, EveryCodeBecomesTheLibrarysCause) {
    for (const ErrorCase& c : error_cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(run_time::windows_error(c.code), c.cause);
    }
}

// Copies by length, so zero bytes inside the text are kept. A call such as bytes_of("ab").data()
// may be passed straight to write, because the temporary vector lives until the whole expression
// ends.
std::vector<std::byte> bytes_of(const std::string& text) {
    std::vector<std::byte> bytes;
    for (char byte : text) bytes.push_back(static_cast<std::byte>(byte));
    return bytes;
}

// The size is only an upper bound: the text is cut to the count the layer reports, so asking for
// 10 bytes where 2 are left gives a string of 2.
std::string read_text(run_time::FileServices& files, run_time::Handle handle, std::size_t size) {
    std::vector<std::byte> buffer(size);
    run_time::CountResult result = files.read(handle, buffer.data(), size);
    // This has to be EXPECT: ASSERT leaves the function with a plain return, which does not
    // compile in one that returns a string.
    EXPECT_EQ(result.error, FileError::none);
    return std::string(reinterpret_cast<const char*>(buffer.data()), result.count);
}

class WindowsFiles : public ::testing::Test {
protected:
    // Members are built in this order and destroyed in reverse, so the directory is removed only
    // after both layers are gone.
    WindowsDirectory directory;
    run_time::WindowsSystemFiles system;
    // Built from system, which must therefore stay declared above it.
    run_time::BufferedFiles files{system};
};

TEST_F(WindowsFiles, CreateMakesANewEmptyFileAndRefusesAnExistingOne) {
    std::string name = directory.file("new.dat");
    EXPECT_FALSE(files.exists(name));
    run_time::HandleResult created = files.create(name);
    ASSERT_EQ(created.error, FileError::none);
    EXPECT_GT(created.handle, run_time::standard_error) << "the standard handles keep their numbers";
    files.close(created.handle);
    EXPECT_TRUE(files.exists(name));
    EXPECT_EQ(testing_support::read_file(name), "");
    // The first handle is already closed, so it is the file on disk that makes the second create
    // fail.
    EXPECT_EQ(files.create(name).error, FileError::file_exists);
}

TEST_F(WindowsFiles, OpenKeepsTheContentsAndTheCauseOfARefusal) {
    std::string name = directory.file("kept.dat");
    testing_support::write_file(name, "0123456789");
    run_time::HandleResult opened = files.open(name, Access::read_write);
    ASSERT_EQ(opened.error, FileError::none);
    ASSERT_EQ(files.write(opened.handle, bytes_of("ab").data(), 2).count, 2u);
    files.close(opened.handle);
    // The write starts at offset 0 and replaces two of the ten bytes. An open that emptied the
    // file would leave just "ab".
    EXPECT_EQ(testing_support::read_file(name), "ab23456789");

    EXPECT_EQ(files.open(directory.file("missing.dat"), Access::read_write).error, FileError::not_found);
    // Only the final name was missing in the row above; here the directory is missing too, which
    // is a different cause, for open and create alike.
    EXPECT_EQ(files.open(directory.file("no-such-directory\\x.dat"), Access::read).error, FileError::path_not_found);
    EXPECT_EQ(files.create(directory.file("no-such-directory\\x.dat")).error, FileError::path_not_found);
    EXPECT_EQ(files.open(directory.path(), Access::read).error, FileError::access_denied);
    EXPECT_TRUE(files.exists(directory.path())) << "a directory exists";
}

TEST_F(WindowsFiles, AHandleForReadingRefusesWritesWithAccessDenied) {
    std::string name = directory.file("fixed.dat");
    testing_support::write_file(name, "abcdef");
    run_time::HandleResult opened = files.open(name, Access::read);
    ASSERT_EQ(opened.error, FileError::none);
    // A read that succeeds first shows that the handle is good, so the refusal below comes from
    // its access and not from a failed open.
    EXPECT_EQ(read_text(files, opened.handle, 4), "abcd");
    run_time::CountResult refused = files.write(opened.handle, bytes_of("x").data(), 1);
    EXPECT_EQ(refused.error, FileError::access_denied);
    EXPECT_EQ(refused.count, 0u);
    files.close(opened.handle);
    EXPECT_EQ(testing_support::read_file(name), "abcdef");
}

// Wine keeps the read-only attribute in the POSIX permissions, which do not
// hold for root: there the row cannot be made (docs/windows.md).
TEST_F(WindowsFiles, AReadOnlyFileRefusesReadWriteAccess) {
    std::string name = directory.file("fixed.dat");
    testing_support::write_file(name, "abcdef");
    testing_support::make_read_only(name);
    run_time::HandleResult opened = files.open(name, Access::read_write);
    // Skips only when the open succeeded and root explains it; a success without root goes on to
    // the expectation and fails there. The handle is closed first because GTEST_SKIP returns from
    // the test.
    if (opened.error == FileError::none && testing_support::wine_runs_as_root()) {
        files.close(opened.handle);
        GTEST_SKIP() << "Wine run by root grants write access to a read-only file";
    }
    EXPECT_EQ(opened.error, FileError::access_denied);
}

TEST_F(WindowsFiles, AWriteOnlyHandleRefusesReads) {
    std::string name = directory.file("w.dat");
    testing_support::write_file(name, "abc");
    run_time::HandleResult opened = files.open(name, Access::write);
    ASSERT_EQ(opened.error, FileError::none);
    std::byte buffer[3];
    // The file holds three bytes, so the refusal cannot be mistaken for the end of an empty file.
    EXPECT_EQ(files.read(opened.handle, buffer, 3).error, FileError::access_denied);
    files.close(opened.handle);
}

TEST_F(WindowsFiles, TransfersGoWhereTheHandleWasMovedAndReadsEndAtTheEndOfTheFile) {
    std::string name = directory.file("moved.dat");
    run_time::HandleResult created = files.create(name);
    ASSERT_EQ(created.error, FileError::none);
    run_time::Handle handle = created.handle;
    // The file is still empty, so this moves past its end. Writing "xy" there fills offsets 6 and
    // 7, which leaves the position at 8.
    EXPECT_EQ(files.seek(handle, 6).offset, 6);
    ASSERT_EQ(files.write(handle, bytes_of("xy").data(), 2).count, 2u);
    EXPECT_EQ(files.position(handle), 8);
    EXPECT_EQ(files.seek(handle, 2).offset, 2);
    ASSERT_EQ(files.write(handle, bytes_of("ab").data(), 2).count, 2u);
    EXPECT_EQ(files.seek(handle, 6).offset, 6);
    EXPECT_EQ(read_text(files, handle, 10), "xy");
    EXPECT_EQ(read_text(files, handle, 10), "") << "a read at the end of the file obtains nothing";
    // The buffered layer keeps the position on every system, and refuses a
    // move before the start as lseek does.
    EXPECT_EQ(files.seek(handle, -1).error, FileError::invalid_access);
    files.close(handle);
    // The length 8 is given because the text begins with a zero byte, where the constructor would
    // otherwise stop. Offsets 0, 1, 4 and 5 were never written and read as zero.
    EXPECT_EQ(testing_support::read_file(name), std::string("\0\0ab\0\0xy", 8));
}

TEST_F(WindowsFiles, TwoHandlesOfOneFileSeeEachOthersWrites) {
    std::string name = directory.file("Test.DAT");
    run_time::HandleResult first = files.create(name);
    ASSERT_EQ(first.error, FileError::none);
    run_time::HandleResult second = files.open(directory.file("test.dat"), Access::read_write);
    ASSERT_EQ(second.error, FileError::none) << "names are case-blind and nothing restricts sharing";
    ASSERT_EQ(files.write(first.handle, bytes_of("shared").data(), 6).count, 6u);
    // The first handle is still open, so written bytes must be visible before a close. The second
    // handle has its own position, still 0, and reads from the start.
    EXPECT_EQ(read_text(files, second.handle, 6), "shared");
    files.close(first.handle);
    files.close(second.handle);
}

TEST_F(WindowsFiles, ANameThatIsNotAsciiIsTheSameFileForTheLayerAndTheSystem) {
    std::string name = directory.file("\xC3\xA9t\xC3\xA9-\xCE\xB1.dat");  // été-α.dat
    run_time::HandleResult created = files.create(name);
    ASSERT_EQ(created.error, FileError::none);
    ASSERT_EQ(files.write(created.handle, bytes_of("utf").data(), 3).count, 3u);
    files.close(created.handle);
    EXPECT_TRUE(files.exists(name));
    // Looks the file up under its wide name, without the layer, to show that the UTF-8 bytes
    // became these very characters.
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(directory.path()) / std::filesystem::path(L"\u00e9t\u00e9-\u03b1.dat")));
    EXPECT_EQ(testing_support::read_file(name), "utf");
    // C3 announces a two-byte character, but 28 is "(" and cannot continue it.
    EXPECT_FALSE(files.exists(directory.file("\xC3\x28.dat"))) << "bytes that are not UTF-8 name no file";
}

TEST_F(WindowsFiles, TheLayerHoldsALimitedNumberOfFilesAndSaysSo) {
    std::string name = directory.file("many.dat");
    testing_support::write_file(name, "");
    std::vector<run_time::Handle> handles;
    run_time::HandleResult opened;
    for (;;) {
        opened = files.open(name, Access::read);
        if (opened.error != FileError::none) break;
        handles.push_back(opened.handle);
    }
    EXPECT_EQ(opened.error, FileError::too_many_open_files);
    // The three standard handles take up places within the limit, so that many fewer files can be
    // opened.
    EXPECT_EQ(handles.size(), run_time::BufferedFiles::handle_limit - 3);
    for (run_time::Handle handle : handles) files.close(handle);
    EXPECT_EQ(files.open(name, Access::read).error, FileError::none) << "closed handles are free again";
}

TEST_F(WindowsFiles, TheCurrentDirectoryIsAbsoluteWithItsDrive) {
    std::optional<std::string> current = files.current_directory();
    ASSERT_TRUE(current.has_value());
    // Guards the substr below, which throws when its start lies beyond the end; the shortest form,
    // such as "C:\", has three characters.
    ASSERT_GE(current->size(), 3u);
    EXPECT_EQ(current->substr(1, 2), ":\\");
}

TEST_F(WindowsFiles, AFileOrAPipeOnAStandardHandleIsNoTerminal) {
    // Standard input belongs to the whole process, so it is put back for the tests that follow.
    // The checks made while it is replaced are EXPECTs, which do not leave the test, and the file
    // is closed only after the old handle is back.
    HANDLE saved = ::GetStdHandle(STD_INPUT_HANDLE);
    std::string name = directory.file("input.txt");
    testing_support::write_file(name, "reply\r\n");
    HANDLE file = ::CreateFileW(testing_support::wide(name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    // Comes before the handle is replaced, so a failed open leaves standard input as it was.
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    ::SetStdHandle(STD_INPUT_HANDLE, file);
    EXPECT_FALSE(files.is_terminal(run_time::standard_input));
    EXPECT_EQ(read_text(files, run_time::standard_input, 81), "reply\r\n");
    ::SetStdHandle(STD_INPUT_HANDLE, saved);
    ::CloseHandle(file);
}

}  // namespace
