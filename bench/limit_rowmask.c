/* The limit of rowmask: its image and console lines made with the fewest
 * system requests and the least work, to measure it against. The pixels that
 * the mask reads and changes, every row after the first, are read with one
 * request, summed in memory in rowmask's order (each pixel from the second
 * column on plus its left neighbour as already changed, modulo 2^16) and
 * written back with one request.
 *
 * Failures end the run with status 1 and no diagnostic: the limit is
 * measured, not used. */
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum { columns = 384, rows = 256, header_length = 2880 };

static uint16_t pixels[rows - 1][columns];

static void give_up(void) {
    exit(1);
}

static void write_text(const char *text) {
    size_t size = strlen(text);
    if (write(STDOUT_FILENO, text, size) != (ssize_t)size) give_up();
}

int main(int argc, char **argv) {
    if (argc != 2) return 2;
    write_text("application du masque sur l'image\r\nmasque en cours...");
    int handle = open(argv[1], O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (handle < 0) give_up();
    const off_t second_row = header_length + (off_t)sizeof pixels[0];
    if (pread(handle, pixels, sizeof pixels, second_row) != (ssize_t)sizeof pixels) give_up();
    for (int row = 0; row < rows - 1; ++row) {
        for (int column = 1; column < columns; ++column) {
            pixels[row][column] = (uint16_t)(pixels[row][column] + pixels[row][column - 1]);
        }
    }
    if (pwrite(handle, pixels, sizeof pixels, second_row) != (ssize_t)sizeof pixels) give_up();
    write_text("\r\nOK!");
    if (close(handle) != 0) give_up();
    write_text("\r\n");
    return 0;
}
