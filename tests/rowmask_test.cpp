/*
 * Runs the rowmask program as a child process in a temporary directory and checks its console
 * text, diagnostic, exit status and the bytes it leaves on disk. The images are built in memory
 * from repeatable noise, written out, and read back after the run. A small model of the program's
 * arithmetic, accumulated(), turns the bytes from before the run into the expected ones, also for
 * files that end early; fixed numbers in planted rows check results without relying on that model.
 * The remaining cases cover how the file name is obtained: argument, prompt, or a cut-off long
 * name.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "child_process.h"
#include "console_text.h"
#include "error_table.h"
#include "temporary_directory.h"

namespace {

using testing_support::ChildOptions;
using testing_support::ChildRun;
using testing_support::TemporaryDirectory;
using testing_support::diagnostic;
using testing_support::file_exists;
using testing_support::read_file;
using testing_support::write_file;

// The image file: one 2880-byte header block, then 384 columns by 256 rows of
// 16-bit pixels, low-order byte first, row after row.
constexpr std::size_t header_bytes = 2880;
constexpr int columns = 384;
constexpr int rows = 256;
constexpr std::size_t image_end = header_bytes + 2 * columns * rows;  // 199,488

// Columns and rows count from 1, and the result is the offset of the pixel's low-order byte. Pixel
// (1, 2) is at 2880 + 768 = 3648 and pixel (3, 2) at 3652. Nothing is checked against a file's
// length, so the tests also use the offset of a pixel as the length of a file that ends just
// before it.
std::size_t pixel_offset(int column, int row) {
    return header_bytes + 2 * (static_cast<std::size_t>(columns) * (row - 1) + (column - 1));
}

// Both bytes of the pixel must be in the string. The casts to unsigned char come before widening
// because a plain char may be signed: the low byte 0x80 of 14,464 (0x3880) would otherwise extend
// its sign over the high byte.
std::uint16_t pixel(const std::string& bytes, int column, int row) {
    std::size_t offset = pixel_offset(column, row);
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[offset]) |
                                      static_cast<unsigned char>(bytes[offset + 1]) << 8);
}

// Overwrites two existing bytes and never changes the length, so the caller must have made the
// string long enough.
void set_pixel(std::string& bytes, int column, int row, std::uint16_t value) {
    std::size_t offset = pixel_offset(column, row);
    bytes[offset] = static_cast<char>(value & 0xFF);
    bytes[offset + 1] = static_cast<char>(value >> 8);
}

// The expected result: in rows 2 to 256 every pixel whose two bytes are in the
// file becomes the sum, modulo 65,536, of its row from column 1 up to itself.
// Pixels are processed in file order, so the first incomplete one stops the
// work and everything from it on stays as it was.
std::string accumulated(std::string bytes) {
    for (int row = 2; row <= rows; ++row) {
        // The sum starts afresh in each row. Even 384 pixels of 65,535 add up to 25,165,440, so 32
        // bits hold it, and the wrap-around happens only when the value is stored.
        std::uint32_t sum = 0;
        for (int column = 1; column <= columns; ++column) {
            // Both bytes must be present. With a length of 3653, pixel (3, 2) would need 3654
            // bytes, so the work stops there with pixels (1, 2) and (2, 2) already replaced.
            if (pixel_offset(column, row) + 2 > bytes.size()) return bytes;
            sum += pixel(bytes, column, row);
            set_pixel(bytes, column, row, static_cast<std::uint16_t>(sum));
        }
    }
    return bytes;
}

// Deterministic noise; every header byte is nonzero so that a header written
// over with zeros or with pixel values shows.
std::string noise(std::size_t length, std::uint32_t seed) {
    std::string bytes(length, '\0');
    std::uint32_t state = seed;
    for (std::size_t k = 0; k < length; ++k) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        unsigned value = state >> 24;
        // Maps 0 to 255 onto 1 to 255: 0 becomes 1, 254 becomes 255, and 255 becomes 1 again.
        if (k < header_bytes) value = value % 255 + 1;
        bytes[k] = static_cast<char>(value);
    }
    return bytes;
}

// The planted rows must differ from each other and lie between 2 and 256, since row 1 is not
// accumulated.
constexpr int row_40000 = 10;     // 40,000 then 40,000
constexpr int row_65535_1 = 11;   // 65,535 then 1
constexpr int row_65535_2 = 12;   // 65,535 then 2
constexpr int row_zeros = 13;     // 1234, then zeros
constexpr int row_counting = 14;  // 1, 2, 3, ..., 384

// A complete image of noise with a few rows that show the wrap-around.
std::string planted_image() {
    // In the first three planted rows only columns 1 and 2 are set; the rest stays noise, so fixed
    // values can be expected there only for these two columns.
    std::string bytes = noise(image_end, 0x2545F491u);
    set_pixel(bytes, 1, row_40000, 40000);
    set_pixel(bytes, 2, row_40000, 40000);
    set_pixel(bytes, 1, row_65535_1, 65535);
    set_pixel(bytes, 2, row_65535_1, 1);
    set_pixel(bytes, 1, row_65535_2, 65535);
    set_pixel(bytes, 2, row_65535_2, 2);
    set_pixel(bytes, 1, row_zeros, 1234);
    // With zeros after 1234 every running sum in the row must stay 1234, so a sum that is lost or
    // restarted partway shows.
    for (int column = 2; column <= columns; ++column) set_pixel(bytes, column, row_zeros, 0);
    for (int column = 1; column <= columns; ++column) {
        set_pixel(bytes, column, row_counting, static_cast<std::uint16_t>(column));
    }
    return bytes;
}

// Ends without a line end, which whatever is printed next has to supply. It must stay above the
// two strings built from it, because they are initialized in order of definition.
const std::string opening_lines = "application du masque sur l'image\r\nmasque en cours...";
// "OK!" and the line end that waits for the end of the program.
const std::string completed_output = opening_lines + "\r\nOK!\r\n";
// A diagnostic ends the run before "OK!"; the pending line end follows.
const std::string stopped_output = opening_lines + "\r\n";

// The child starts inside the directory, so the arguments can be bare file names. An input of
// nullopt is not the same as an empty string: the first gives the child /dev/null, the second an
// input with no bytes.
ChildRun run_rowmask(const TemporaryDirectory& directory, const std::vector<std::string>& arguments,
                     std::optional<std::string> input = std::nullopt) {
    ChildOptions options;
    options.working_directory = directory.path();
    options.standard_input = std::move(input);
    return testing_support::run_child(testing_support::program_path("rowmask"), arguments, options);
}

// A set makes the comparison independent of directory order and also reveals files that a run
// should not have left behind.
std::set<std::string> directory_entries(const TemporaryDirectory& directory) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory.path())) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

TEST(RowmaskImage, CompleteImageBecomesRunningSumsOfRowsTwoOn) {
    TemporaryDirectory directory;
    std::string before = planted_image();
    write_file(directory.file("image.fts"), before);

    ChildRun run = run_rowmask(directory, {"image.fts"});

    EXPECT_EQ(run.standard_output, completed_output);
    EXPECT_EQ(run.standard_error, "");
    EXPECT_EQ(run.exit_status, 0);
    std::string after = read_file(directory.file("image.fts"));
    // Stops here on a wrong size, because the pixel reads below do not check the length.
    ASSERT_EQ(after.size(), image_end);
    EXPECT_TRUE(after == accumulated(before)) << "the file is not the running sums of its rows";
    EXPECT_EQ(after.substr(0, header_bytes), before.substr(0, header_bytes)) << "header";
    EXPECT_EQ(after.substr(header_bytes, 2 * columns), before.substr(header_bytes, 2 * columns)) << "row 1";
    for (int row = 2; row <= rows; ++row) {
        // The sum up to column 1 is the pixel itself, so this column must come through unchanged.
        ASSERT_EQ(pixel(after, 1, row), pixel(before, 1, row)) << "column 1 of row " << row;
    }
    // Literal values, so that an error in accumulated() cannot hide the same error in the program.
    // 80,000 - 65,536 = 14,464.
    EXPECT_EQ(pixel(after, 2, row_40000), 14464);  // 40,000 + 40,000
    EXPECT_EQ(pixel(after, 2, row_65535_1), 0);     // 65,535 + 1
    EXPECT_EQ(pixel(after, 2, row_65535_2), 1);     // 65,535 + 2 (-1 + 2)
    for (int column = 1; column <= columns; ++column) {
        ASSERT_EQ(pixel(after, column, row_zeros), 1234) << "column " << column;
    }
    EXPECT_EQ(pixel(after, 1, row_counting), 1);
    EXPECT_EQ(pixel(after, 2, row_counting), 3);
    EXPECT_EQ(pixel(after, 3, row_counting), 6);
    EXPECT_EQ(pixel(after, 4, row_counting), 10);
    // 384 * 385 / 2 = 73,920, less 65,536.
    EXPECT_EQ(pixel(after, 384, row_counting), 8384);
}

TEST(RowmaskImage, BytesAfterTheImageStayAndASecondRunAccumulatesAgain) {
    TemporaryDirectory directory;
    // An odd length, so the file does not end on a pixel boundary. accumulated() stops after row
    // 256 and leaves these bytes alone as well.
    const std::string trailer = noise(1001, 0x9E3779B9u);
    std::string before = planted_image() + trailer;
    write_file(directory.file("image.fts"), before);

    ChildRun first = run_rowmask(directory, {"image.fts"});
    EXPECT_EQ(first.standard_output, completed_output);
    EXPECT_EQ(first.standard_error, "");
    EXPECT_EQ(first.exit_status, 0);
    std::string once = read_file(directory.file("image.fts"));
    ASSERT_EQ(once.size(), before.size());
    EXPECT_EQ(once.substr(image_end), trailer);
    EXPECT_TRUE(once == accumulated(before)) << "first run";

    ChildRun second = run_rowmask(directory, {"image.fts"});
    EXPECT_EQ(second.standard_output, completed_output);
    EXPECT_EQ(second.standard_error, "");
    EXPECT_EQ(second.exit_status, 0);
    std::string twice = read_file(directory.file("image.fts"));
    ASSERT_EQ(twice.size(), before.size());
    EXPECT_EQ(twice.substr(image_end), trailer);
    // The program keeps no mark of an earlier run: the first result is simply the input of the
    // second, so the model is applied twice.
    EXPECT_TRUE(twice == accumulated(accumulated(before))) << "second run";
    // The running sum of 1, 3, 6, 10 and of 40,000, 14,464.
    EXPECT_EQ(pixel(twice, 2, row_counting), 4);
    EXPECT_EQ(pixel(twice, 3, row_counting), 10);
    EXPECT_EQ(pixel(twice, 4, row_counting), 20);
    EXPECT_EQ(pixel(twice, 2, row_40000), 54464);
}

struct ShortFile {
    const char* label;
    std::size_t length;
};

// The lengths run from 0 to 3651, one byte less than the 3652 that complete pixels (1, 2) and (2,
// 2). Even with column 1 of row 2 present nothing may differ, since its sum equals its old value.
TEST(RowmaskShortFile, TooShortForTheFirstPixelPairChangesNothing) {
    const ShortFile cases[] = {
        {"empty", 0},
        {"one byte", 1},
        {"header only", header_bytes},
        {"header and row 1", pixel_offset(1, 2)},
        {"half of column 1 of row 2", pixel_offset(1, 2) + 1},
        {"column 1 of row 2", pixel_offset(2, 2)},
        {"half of pixel (2, 2)", pixel_offset(2, 2) + 1},
    };
    for (const ShortFile& item : cases) {
        SCOPED_TRACE(item.label);
        TemporaryDirectory directory;
        // Plain noise rather than a planted image, because set_pixel would write beyond such short
        // strings.
        std::string before = noise(item.length, 0x1234567u);
        write_file(directory.file("short.fts"), before);

        ChildRun run = run_rowmask(directory, {"short.fts"});

        EXPECT_EQ(run.standard_output, stopped_output);
        EXPECT_EQ(run.standard_error, diagnostic(run_time::ErrorNumber::end_of_file, "READ", "short.fts"));
        EXPECT_EQ(run.exit_status, 1);
        EXPECT_TRUE(read_file(directory.file("short.fts")) == before) << "file changed";
    }
}

struct EndInsideImage {
    const char* label;
    std::size_t length;
    // The first incomplete pixel in processing order, or the end of the file
    // when that pixel lies wholly beyond it: nothing from here on changes.
    std::size_t stop;
};

TEST(RowmaskShortFile, EndInsideTheImageStopsAtTheFirstIncompletePixel) {
    // The stop is the length rounded down to a whole pixel, as the header has an even size. 3652
    // is 2880 + 768 + 4: header, row 1 and two pixels. The extra byte of 3653 is half of pixel (3,
    // 2), so its stop is still 3652.
    const EndInsideImage cases[] = {
        {"first pixel pair complete", 3652, pixel_offset(3, 2)},
        {"odd, second pixel of row 2 half there", 3653, pixel_offset(3, 2)},
        {"even, inside row 77", pixel_offset(200, 77), pixel_offset(200, 77)},
        {"odd, inside row 200", pixel_offset(5, 200) + 1, pixel_offset(5, 200)},
        {"after the whole of row 100", pixel_offset(1, 101), pixel_offset(1, 101)},
        {"only column 1 of row 150", pixel_offset(2, 150), pixel_offset(2, 150)},
        {"last pixel missing", image_end - 2, image_end - 2},
        {"last pixel half there", image_end - 1, image_end - 2},
    };
    for (const EndInsideImage& item : cases) {
        SCOPED_TRACE(item.label);
        TemporaryDirectory directory;
        // Cutting a complete image keeps the planted rows that lie before the cut, so wrap-around
        // is covered in the longer cases too.
        std::string before = planted_image().substr(0, item.length);
        write_file(directory.file("part.fts"), before);

        ChildRun run = run_rowmask(directory, {"part.fts"});

        EXPECT_EQ(run.standard_output, stopped_output);
        EXPECT_EQ(run.standard_error, diagnostic(run_time::ErrorNumber::end_of_file, "READ", "part.fts"));
        EXPECT_EQ(run.exit_status, 1);
        std::string after = read_file(directory.file("part.fts"));
        ASSERT_EQ(after.size(), item.length);
        // The stop never exceeds the length. Where they are equal, substr returns an empty string
        // and the comparison holds trivially; the odd lengths check the single leftover byte.
        EXPECT_TRUE(after.substr(item.stop) == before.substr(item.stop)) << "changed from the stopping pixel on";
        EXPECT_TRUE(after == accumulated(before)) << "pixels before the stopping pixel";
        // The pixel just before the stop was written with its new value.
        std::size_t last = item.stop - 2;
        // Reverses pixel_offset. For a stop of 3652, last is 3650 and the pixel index (3650 -
        // 2880) / 2 = 385, which gives row 385 / 384 + 1 = 2 and column 385 % 384 + 1 = 2.
        int row = static_cast<int>((last - header_bytes) / 2 / columns) + 1;
        int column = static_cast<int>((last - header_bytes) / 2 % columns) + 1;
        // Column 1 keeps its value, so it cannot show that it was processed. The check steps back
        // to the end of the previous row: for the stop at (2, 150) it looks at pixel (384, 149).
        if (column == 1) {
            row -= 1;
            column = columns;
        }
        std::uint32_t sum = 0;
        for (int c = 1; c <= column; ++c) sum += pixel(before, c, row);
        EXPECT_EQ(pixel(after, column, row), static_cast<std::uint16_t>(sum)) << "pixel (" << column << ", " << row << ")";
    }
}

// A missing file is not an error at opening: it is created, and the run then ends like one on an
// empty file, leaving the new file behind.
TEST(RowmaskMissingFile, IsCreatedEmptyAndEndsAtTheFirstRead) {
    TemporaryDirectory directory;

    ChildRun run = run_rowmask(directory, {"absent.fts"});

    EXPECT_EQ(run.standard_output, stopped_output);
    EXPECT_EQ(run.standard_error, diagnostic(run_time::ErrorNumber::end_of_file, "READ", "absent.fts"));
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(directory_entries(directory), std::set<std::string>{"absent.fts"});
    EXPECT_EQ(read_file(directory.file("absent.fts")), "");
}

TEST(RowmaskReadOnlyFile, EndsAtTheFirstWriteAndChangesNothing) {
    TemporaryDirectory directory;
    std::string before = planted_image();
    std::string path = directory.file("image.fts");
    write_file(path, before);
    // Asserted because on a file that is still writable the run would succeed and the test would
    // check nothing.
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    ChildOptions options;
    options.working_directory = directory.path();
    // Root may write despite mode 0444, so the child is given other ids. The mode grants reading
    // to everyone, so the child can still read the image and gets as far as the write.
    if (::geteuid() == 0) {
        // Permissions stop nobody but an unprivileged user.
        options.user_id = 65534;
        options.group_id = 65534;
    }

    // Calls run_child directly because run_rowmask builds its own options and has no way to pass
    // the user and group.
    ChildRun run = testing_support::run_child(testing_support::program_path("rowmask"), {"image.fts"}, options);

    EXPECT_EQ(run.standard_output, stopped_output);
    EXPECT_EQ(run.standard_error, diagnostic(run_time::ErrorNumber::write_refused, "WRITE", "image.fts"));
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_TRUE(read_file(path) == before) << "file changed";
}

struct PromptCase {
    const char* label;
    // An empty list means no argument at all; a list holding "" passes one blank argument. The two
    // differ in the line end before the prompt.
    std::vector<std::string> arguments;
    std::optional<std::string> input;  // nullopt: standard input is /dev/null
    std::string image_name;            // the file in the directory
    // An argument taken by the empty name but blank leads straight to the
    // prompt, without the pending line end.
    bool line_end_before_prompt;
    // One prompt to begin with and one more after each empty or blank reply: "\n   \nimage.fts\n"
    // gives 3. A lone blank reply gives 2, the second of which meets the end of the input.
    int prompts;
    bool opens_image;  // otherwise the input runs out: F6501 OPEN()
};

TEST(RowmaskPrompt, AsksForTheNameWhenNoArgumentGivesOne) {
    // If the reply were cut to 12 characters, the run would use "a_name_longe" instead, and the
    // directory check at the end would find a second file.
    const std::string long_name = "a_name_longer_than_twelve.fts";
    const PromptCase cases[] = {
        {"name and LF", {}, "image.fts\n", "image.fts", true, 1, true},
        {"blanks around the name, CR LF", {}, "  image.fts  \r\n", "image.fts", true, 1, true},
        {"last line without a line end", {}, "image.fts", "image.fts", true, 1, true},
        {"empty and blank replies ask again", {}, "\n   \nimage.fts\n", "image.fts", true, 3, true},
        {"a reply is not cut to 12 characters", {}, long_name + "\n", long_name, true, 1, true},
        {"blank argument", {""}, "image.fts\n", "image.fts", false, 1, true},
        {"empty standard input", {}, "", "image.fts", true, 1, false},
        {"standard input is /dev/null", {}, std::nullopt, "image.fts", true, 1, false},
        {"only a blank reply, then the end", {}, "   \n", "image.fts", true, 2, false},
    };
    for (const PromptCase& item : cases) {
        SCOPED_TRACE(item.label);
        TemporaryDirectory directory;
        std::string before = planted_image();
        // The image is also written in the cases that never open it, so that they can show it
        // untouched.
        write_file(directory.file(item.image_name), before);

        ChildRun run = run_rowmask(directory, item.arguments, item.input);

        std::string expected_output = opening_lines;
        if (item.line_end_before_prompt) expected_output += "\r\n";
        for (int k = 0; k < item.prompts; ++k) expected_output += testing_support::prompt("1");
        // The prompt leaves the pending line end of "masque en cours..." to
        // the next console line.
        expected_output += item.opens_image ? "\r\nOK!\r\n" : "\r\n";
        EXPECT_EQ(run.standard_output, expected_output);
        if (item.opens_image) {
            EXPECT_EQ(run.standard_error, "");
            EXPECT_EQ(run.exit_status, 0);
            EXPECT_TRUE(read_file(directory.file(item.image_name)) == accumulated(before)) << "file not accumulated";
        } else {
            // The name in this diagnostic is empty because the input ended before a reply supplied
            // one.
            EXPECT_EQ(run.standard_error, diagnostic(run_time::ErrorNumber::end_of_file, "OPEN", ""));
            EXPECT_EQ(run.exit_status, 1);
            EXPECT_TRUE(read_file(directory.file(item.image_name)) == before) << "file changed";
        }
        EXPECT_EQ(directory_entries(directory), std::set<std::string>{item.image_name});
    }
}

struct LongNameCase {
    const char* label;
    bool short_file_exists;
};

// A name given as an argument is cut to 12 characters, unlike one typed at the prompt. The
// full-named file exists in both cases, so a program that used the whole name would change it and
// be caught.
TEST(RowmaskLongName, OnlyTheFirstTwelveCharactersNameTheFile) {
    const std::string long_name = "abcdefghijklmnop.fts";
    const std::string short_name = "abcdefghijkl";  // its first 12 characters
    const LongNameCase cases[] = {
        {"the 12-character file exists", true},
        {"the 12-character file is missing", false},
    };
    for (const LongNameCase& item : cases) {
        SCOPED_TRACE(item.label);
        TemporaryDirectory directory;
        std::string long_before = planted_image();
        // A different seed makes the two files differ, so the result shows which one was
        // accumulated.
        std::string short_before = noise(image_end, 0xC0FFEEu);
        write_file(directory.file(long_name), long_before);
        if (item.short_file_exists) write_file(directory.file(short_name), short_before);

        ChildRun run = run_rowmask(directory, {long_name});

        EXPECT_TRUE(read_file(directory.file(long_name)) == long_before) << "the long-named file changed";
        // Both cases end with the same two names, because a missing short-named file is created by
        // the run.
        EXPECT_EQ(directory_entries(directory), (std::set<std::string>{long_name, short_name}));
        if (item.short_file_exists) {
            EXPECT_EQ(run.standard_output, completed_output);
            EXPECT_EQ(run.standard_error, "");
            EXPECT_EQ(run.exit_status, 0);
            EXPECT_TRUE(read_file(directory.file(short_name)) == accumulated(short_before)) << "not accumulated";
        } else {
            EXPECT_EQ(run.standard_output, stopped_output);
            // The diagnostic carries the cut name, not the argument as it was given.
            EXPECT_EQ(run.standard_error, diagnostic(run_time::ErrorNumber::end_of_file, "READ", short_name));
            EXPECT_EQ(run.exit_status, 1);
            EXPECT_EQ(read_file(directory.file(short_name)), "");
        }
    }
}

}  // namespace
