// The part of start-up that prepares a POSIX process for the library.
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include "library.h"
#include "buffered_files.h"
#include "posix_system_files.h"
#include "startup.h"

namespace run_time {

void prepare_process() {
    for (int handle = 0; handle <= 2; ++handle) {
        if (::fcntl(handle, F_GETFD) >= 0 || errno != EBADF) continue;
        // The lowest free number is the closed one, which the empty device
        // takes: a closed stream reads as empty and takes every write, so
        // that no file the program opens becomes the console, and a write
        // refused on a standard stream is always one open the wrong way.
        int placeholder = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        if (placeholder >= 0 && placeholder != handle) ::close(placeholder);
    }
    std::signal(SIGPIPE, SIG_IGN);
    // A write past the file-size limit is then refused (EFBIG, no space)
    // and reported like a full disk, instead of ending the process.
    std::signal(SIGXFSZ, SIG_IGN);
}

void run_program(int argc, char** argv, void (*body)()) {
    static PosixSystemFiles system_files;
    static BufferedFiles files(system_files);
    prepare_process();
    start_and_run(
        files, [](int count, char** vector) { return command_line_from_vector(count, vector); }, argc, argv,
        TerminalCount::bytes, body);
}

}  // namespace run_time
