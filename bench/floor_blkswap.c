/* The floor of blkswap: the system requests that its record-file statements
 * demand, made directly and nothing else. Each 2880-byte record moves in
 * pieces of 1024, 1024 and 832 bytes, one request per piece, straight between
 * the file and the program's blocks; a missing file is created after the
 * existence test and the open have found nothing; the console lines are
 * written as blkswap writes them.
 *
 * Built twice. As floor_blkswap it uses read, write and lseek, and moves the
 * file pointer only when a record does not start where the file stands. With
 * POSITIONED_TRANSFERS defined (floor_blkswap_positioned) it keeps the file
 * position itself and uses pread and pwrite, as the library does.
 *
 * Failures end the run with status 1 and no diagnostic: the floor is
 * measured, not used. */
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

enum { record_length = 2880, piece_size = 1024 };

struct unit {
    int handle;
    off_t position;
};

static void give_up(void) {
    exit(1);
}

static void open_unit(struct unit *unit, const char *name) {
    struct stat status;
    int exists = stat(name, &status) == 0;
    unit->handle = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (unit->handle < 0 && !exists && errno == ENOENT) {
        unit->handle = open(name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
    }
    if (unit->handle < 0) give_up();
    unit->position = 0;
}

static void position(struct unit *unit, int32_t record_number) {
    off_t offset = (off_t)(record_number - 1) * record_length;
#ifdef POSITIONED_TRANSFERS
    unit->position = offset;
#else
    if (offset == unit->position) return;
    unit->position = lseek(unit->handle, offset, SEEK_SET);
    if (unit->position < 0) give_up();
#endif
}

static ssize_t read_piece(const struct unit *unit, unsigned char *piece, size_t size) {
#ifdef POSITIONED_TRANSFERS
    return pread(unit->handle, piece, size, unit->position);
#else
    return read(unit->handle, piece, size);
#endif
}

static ssize_t write_piece(const struct unit *unit, const unsigned char *piece, size_t size) {
#ifdef POSITIONED_TRANSFERS
    return pwrite(unit->handle, piece, size, unit->position);
#else
    return write(unit->handle, piece, size);
#endif
}

static size_t piece_left(size_t done) {
    return record_length - done < piece_size ? record_length - done : piece_size;
}

/* 1 when the record was read whole, 0 at the end of the file. A piece that
 * comes short is asked for again with the rest, as the library does. */
static int read_record(struct unit *unit, int32_t record_number, unsigned char *record) {
    position(unit, record_number);
    size_t done = 0;
    while (done < record_length) {
        ssize_t count = read_piece(unit, record + done, piece_left(done));
        if (count < 0) give_up();
        if (count == 0) return 0;
        done += (size_t)count;
        unit->position += count;
    }
    return 1;
}

static void write_record(struct unit *unit, int32_t record_number, const unsigned char *record) {
    position(unit, record_number);
    for (size_t done = 0; done < record_length; done += piece_size) {
        size_t size = piece_left(done);
        if (write_piece(unit, record + done, size) != (ssize_t)size) give_up();
        unit->position += (off_t)size;
    }
}

static void write_text(const char *text) {
    if (write(STDOUT_FILENO, text, strlen(text)) < 0) give_up();
}

int main(int argc, char **argv) {
    if (argc != 3) return 2;
    static unsigned char header[record_length];
    static unsigned char input_block[record_length];
    static unsigned char output_block[record_length];
    struct unit input;
    struct unit output;

    open_unit(&input, argv[1]);
    if (!read_record(&input, 1, header)) give_up();
    close(input.handle);
    open_unit(&output, argv[2]);
    write_record(&output, 1, header);
    close(output.handle);
    char line[64];
    snprintf(line, sizeof line, "transformation %-12.12s-> %-12.12s en cours...", argv[1], argv[2]);
    write_text(line);

    open_unit(&input, argv[1]);
    open_unit(&output, argv[2]);
    for (int32_t block_number = 2; read_record(&input, block_number, input_block); ++block_number) {
        for (size_t k = 0; k < record_length; k += 2) {
            output_block[k] = input_block[k + 1];
            output_block[k + 1] = input_block[k];
        }
        write_record(&output, block_number, output_block);
    }
    close(output.handle);
    close(input.handle);
    write_text("\r\n");
    write_text("OK Transformation terminee");
    write_text("\r\n");
    return 0;
}
