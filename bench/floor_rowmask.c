/* The floor of rowmask: the system requests that its record-file statements
 * demand, made directly and nothing else. Each pixel is a 2-byte record read
 * or written with one request; a missing file is created after the existence
 * test and the open have found nothing; the console lines are written as
 * rowmask writes them.
 *
 * Built twice. As floor_rowmask it uses read, write and lseek, and moves the
 * file pointer only when a record does not start where the file stands: in
 * this order of access, before the read of the left neighbour and before the
 * first pixel of each row. With POSITIONED_TRANSFERS defined
 * (floor_rowmask_positioned) it keeps the file position itself and uses pread
 * and pwrite, as the library does, which makes no request for a move.
 *
 * Failures end the run with status 1 and no diagnostic: the floor is
 * measured, not used. */
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

enum { columns = 384, rows = 256, header_records = 1440, pixel_length = 2 };

static int handle;
static off_t file_position;

static void give_up(void) {
    exit(1);
}

static void position(int32_t record_number) {
    off_t offset = (off_t)(record_number - 1) * pixel_length;
#ifdef POSITIONED_TRANSFERS
    file_position = offset;
#else
    if (offset == file_position) return;
    file_position = lseek(handle, offset, SEEK_SET);
    if (file_position < 0) give_up();
#endif
}

static uint16_t read_pixel(int32_t record_number) {
    uint16_t value;
    position(record_number);
#ifdef POSITIONED_TRANSFERS
    ssize_t count = pread(handle, &value, pixel_length, file_position);
#else
    ssize_t count = read(handle, &value, pixel_length);
#endif
    if (count != pixel_length) give_up();
    file_position += pixel_length;
    return value;
}

static void write_pixel(int32_t record_number, uint16_t value) {
    position(record_number);
#ifdef POSITIONED_TRANSFERS
    ssize_t count = pwrite(handle, &value, pixel_length, file_position);
#else
    ssize_t count = write(handle, &value, pixel_length);
#endif
    if (count != pixel_length) give_up();
    file_position += pixel_length;
}

static void write_text(const char *text) {
    if (write(STDOUT_FILENO, text, strlen(text)) < 0) give_up();
}

int main(int argc, char **argv) {
    if (argc != 2) return 2;
    write_text("application du masque sur l'image");
    write_text("\r\n");
    write_text("masque en cours...");

    struct stat status;
    int exists = stat(argv[1], &status) == 0;
    handle = open(argv[1], O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (handle < 0 && !exists && errno == ENOENT) {
        handle = open(argv[1], O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
    }
    if (handle < 0) give_up();

    for (int32_t row = 2; row <= rows; ++row) {
        for (int32_t column = 2; column <= columns; ++column) {
            int32_t record = columns * (row - 1) + column + header_records;
            uint16_t current = read_pixel(record);
            uint16_t left = read_pixel(record - 1);
            write_pixel(record, (uint16_t)(current + left));
        }
    }
    write_text("\r\n");
    write_text("OK!");
    close(handle);
    write_text("\r\n");
    return 0;
}
