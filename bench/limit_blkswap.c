/* The limit of blkswap: its output file and console lines made with the
 * fewest system requests and the least work, to measure it against. The
 * input moves in transfers of 1 MiB, as with dd bs=1M; the first 2880-byte
 * block is copied, the two bytes of each 16-bit word of every later complete
 * block are exchanged in a loop the compiler vectorises, and an incomplete
 * block at the end is left out, as blkswap does. The output is written over
 * from its start, not truncated, as blkswap writes it.
 *
 * Failures end the run with status 1 and no diagnostic: the limit is
 * measured, not used. */
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum { record_length = 2880, transfer_size = 1 << 20 };

/* One transfer after the start of a block that the previous transfer cut. */
static uint16_t buffer[(record_length + transfer_size) / 2];

static void give_up(void) {
    exit(1);
}

/* The count read: size bytes, or fewer where the file ends. */
static size_t read_fully(int handle, unsigned char *bytes, size_t size) {
    size_t done = 0;
    while (done < size) {
        ssize_t count = read(handle, bytes + done, size - done);
        if (count < 0) give_up();
        if (count == 0) break;
        done += (size_t)count;
    }
    return done;
}

static void write_fully(int handle, const unsigned char *bytes, size_t size) {
    while (size > 0) {
        ssize_t count = write(handle, bytes, size);
        if (count <= 0) give_up();
        bytes += count;
        size -= (size_t)count;
    }
}

static void swap_words(uint16_t *words, size_t count) {
    for (size_t k = 0; k < count; ++k) words[k] = (uint16_t)(words[k] << 8 | words[k] >> 8);
}

static void write_text(const char *text) {
    write_fully(STDOUT_FILENO, (const unsigned char *)text, strlen(text));
}

/* Writes the complete blocks among the first held bytes of the buffer, the
 * header copied and the others converted, and moves the bytes of the cut
 * block that follows them to the start; the count of those bytes. */
static size_t write_blocks(int output, size_t held, int with_header) {
    unsigned char *bytes = (unsigned char *)buffer;
    size_t whole = held - held % record_length;
    size_t first_converted = with_header ? record_length : 0;
    if (whole < first_converted) give_up();
    swap_words(buffer + first_converted / 2, (whole - first_converted) / 2);
    write_fully(output, bytes, whole);
    memmove(bytes, bytes + whole, held - whole);
    return held - whole;
}

int main(int argc, char **argv) {
    if (argc != 3) return 2;
    int input = open(argv[1], O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (input < 0) give_up();
    int output = open(argv[2], O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666);
    if (output < 0) give_up();
    char line[64];
    snprintf(line, sizeof line, "transformation %-12.12s-> %-12.12s en cours...", argv[1], argv[2]);
    write_text(line);

    size_t held = 0;
    for (int with_header = 1;; with_header = 0) {
        size_t count = read_fully(input, (unsigned char *)buffer + held, transfer_size);
        held = write_blocks(output, held + count, with_header);
        if (count < transfer_size) break;
    }
    if (close(output) != 0) give_up();
    close(input);
    write_text("\r\nOK Transformation terminee\r\n");
    return 0;
}
