/*
 * Starts a program in a forked child, feeds its standard input, collects both outputs and reports
 * how it ended. run_child prepares the handles and forks; the child goes to exec_child, which
 * applies the options and replaces itself with the program, while the parent stays in exchange
 * until both outputs end and only then waits for the status. A failed step in the parent throws
 * through check, whereas a failed option in the child shows up as exit status 126 and a failed
 * execv as 127.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace testing_support {

namespace {

// Reads errno for the message, so the tested call must be the last one made before check is
// entered.
void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

// The user a child runs as may not reach the build tree (a clone under a
// home directory of mode 0700), so such a child runs a copy of the program in
// a fresh directory that every user may enter, removed when the run ends.
// The directory is made in /tmp itself, which every user may enter on this
// system, whatever TMPDIR says.
class ReachableCopy {
public:
    explicit ReachableCopy(const std::string& program) {
        std::string pattern = "/tmp/unprivileged-run-XXXXXX";
        // mkdtemp writes the chosen name into pattern itself and makes the directory with mode
        // 0700, so the chmod below is what lets another user in.
        check(::mkdtemp(pattern.data()) != nullptr, "mkdtemp");
        directory_ = pattern;
        check(::chmod(directory_.c_str(), 0755) == 0, "chmod");
        path_ = directory_ + "/" + std::filesystem::path(program).filename().string();
        std::filesystem::copy_file(program, path_);
        check(::chmod(path_.c_str(), 0755) == 0, "chmod");
    }
    ~ReachableCopy() {
        // The error_code overload reports a failure without throwing, which a destructor must not
        // do.
        std::error_code ignored;
        std::filesystem::remove_all(directory_, ignored);
    }
    // A second object with the same directory_ would remove it while the first still needs it.
    ReachableCopy(const ReachableCopy&) = delete;
    ReachableCopy& operator=(const ReachableCopy&) = delete;

    const std::string& path() const { return path_; }

private:
    std::string directory_;
    std::string path_;
};

// Tries the whole path first and goes component by component only on ENAMETOOLONG. An absolute
// path then starts from the root, a relative one from the current directory. Empty components are
// skipped: "/a//b" enters "/", then "a", then "b".
bool enter_directory(const std::string& path) {
    if (::chdir(path.c_str()) == 0) return true;
    if (errno != ENAMETOOLONG) return false;
    if (path.starts_with('/') && ::chdir("/") != 0) return false;
    std::size_t start = 0;
    while (start < path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        if (end > start && ::chdir(path.substr(start, end - start).c_str()) != 0) return false;
        start = end + 1;
    }
    return true;
}

// Runs in the forked copy of the test process, so it leaves through _exit, which runs no exit
// handlers and does not flush the stdio buffers copied from the parent.
[[noreturn]] void exec_child(const std::string& program, const std::vector<std::string>& arguments,
                             const ChildOptions& options, int input, int output, int error) {
    ::dup2(input, 0);
    ::dup2(output, 1);
    ::dup2(error, 2);
    // The read-only device wins if both options are set. The named file is opened without O_CREAT,
    // so it must exist already.
    if (options.standard_output_file || options.standard_output_read_only) {
        int file = options.standard_output_read_only ? ::open("/dev/null", O_RDONLY | O_CLOEXEC)
                                                     : ::open(options.standard_output_file->c_str(), O_WRONLY | O_CLOEXEC);
        if (file < 0 || ::dup2(file, 1) < 0) ::_exit(126);
    }
    // The program starts with the three standard handles and nothing of the
    // test process's.
    ::close_range(3, ~0U, 0);
    // Comes after the redirections above, which would otherwise open the closed handles again.
    for (int handle : options.closed_standard_handles) ::close(handle);
    if (!options.working_directory.empty() && !enter_directory(options.working_directory)) ::_exit(126);
    // rmdir takes only an empty directory; one with entries ends the child with 126.
    if (options.working_directory_removed && ::rmdir(options.working_directory.c_str()) != 0) ::_exit(126);
    // An unprivileged child keeps none of root's supplementary groups.
    if (options.user_id && ::geteuid() == 0 && ::setgroups(0, nullptr) != 0) ::_exit(126);
    // The group is changed before the user, because a process that has given up root may no longer
    // change its group.
    if (options.group_id && ::setgid(*options.group_id) != 0) ::_exit(126);
    if (options.user_id && ::setuid(*options.user_id) != 0) ::_exit(126);
    // The argument list is built before the limits are set, so its allocations do not count
    // against address_space_limit.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    if (options.open_file_limit) {
        // Soft and hard limit are set alike, so an unprivileged program cannot raise its own limit
        // again.
        rlimit limit{*options.open_file_limit, *options.open_file_limit};
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(126);
    }
    if (options.file_size_limit) {
        rlimit limit{*options.file_size_limit, *options.file_size_limit};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
    }
    if (options.address_space_limit) {
        rlimit limit{*options.address_space_limit, *options.address_space_limit};
        if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(126);
    }
    ::signal(SIGPIPE, SIG_DFL);
    // A pending alarm survives execv. When it fires, the default action ends the program and
    // run_child reports SIGALRM in signal.
    if (options.time_limit_seconds) {
        ::signal(SIGALRM, SIG_DFL);
        ::alarm(*options.time_limit_seconds);
    }
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
}

// Feeds standard input and drains both outputs at once, so that no pipe
// fills up while the child waits on another.
void exchange(int input, int output, int error, const std::string& feed, ChildRun& run) {
    std::size_t fed = 0;
    // Nothing to feed: closing the pipe at once gives the child an immediate end of input.
    if (feed.empty() && input >= 0) {
        ::close(input);
        input = -1;
    }
    while (output >= 0 || error >= 0) {
        // poll skips negative descriptors, so a stream that is finished, or was never there, stays
        // in the array as -1. An interrupted poll leaves revents at 0 and the loop just goes round
        // again.
        pollfd fds[3] = {{output, POLLIN, 0}, {error, POLLIN, 0}, {input, POLLOUT, 0}};
        check(::poll(fds, 3, -1) >= 0 || errno == EINTR, "poll");
        char buffer[65536];
        int* streams[2] = {&output, &error};
        std::string* sinks[2] = {&run.standard_output, &run.standard_error};
        for (int k = 0; k < 2; ++k) {
            // POLLHUP counts as readable because the other end may have closed with data still in
            // the pipe; read returns 0 once that is drained.
            if (*streams[k] < 0 || !(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t count = ::read(*streams[k], buffer, sizeof buffer);
            if (count > 0) {
                sinks[k]->append(buffer, static_cast<std::size_t>(count));
            } else {
                ::close(*streams[k]);
                *streams[k] = -1;
            }
        }
        if (input >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t count = ::write(input, feed.data() + fed, feed.size() - fed);
            if (count > 0) fed += static_cast<std::size_t>(count);
            // A child that ended or closed its input makes write fail with EPIPE rather than kill
            // the test process, since run_child ignores SIGPIPE. The rest of the feed is then
            // dropped.
            if (count < 0 || fed == feed.size()) {
                ::close(input);
                input = -1;
            }
        }
    }
    if (input >= 0) ::close(input);
}

}  // namespace

ChildRun run_child(const std::string& program, const std::vector<std::string>& arguments, const ChildOptions& options) {
    // Lives until run_child returns, so the copied program is removed only after the child has
    // been waited for.
    std::optional<ReachableCopy> copy;
    if (options.user_id) copy.emplace(program);
    const std::string& run_program = copy ? copy->path() : program;
    // in_pipe stays at -1 unless standard_input is fed through a pipe, which tells exchange that
    // there is nothing to write.
    int out_pipe[2], err_pipe[2], in_pipe[2] = {-1, -1};
    check(::pipe2(out_pipe, O_CLOEXEC) == 0 && ::pipe2(err_pipe, O_CLOEXEC) == 0, "pipe");
    int child_input;
    // A file takes precedence over standard_input. Opening a FIFO here blocks until some process
    // opens it for writing.
    if (options.standard_input_file) {
        child_input = ::open(options.standard_input_file->c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
        check(child_input >= 0, "open standard input");
    } else if (options.standard_input) {
        check(::pipe2(in_pipe, O_CLOEXEC) == 0, "pipe");
        child_input = in_pipe[0];
    } else {
        child_input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        check(child_input >= 0, "open /dev/null");
    }
    int child_output = out_pipe[1];
    if (options.standard_output_to_closed_pipe) {
        int broken[2];
        check(::pipe2(broken, O_CLOEXEC) == 0, "pipe");
        ::close(broken[0]);
        child_output = broken[1];
    }
    ::signal(SIGPIPE, SIG_IGN);
    pid_t pid = ::fork();
    check(pid >= 0, "fork");
    if (pid == 0) exec_child(run_program, arguments, options, child_input, child_output, err_pipe[1]);
    // The parent must drop its copies of the writing ends, or exchange would never see the end of
    // either output.
    if (child_output != out_pipe[1]) ::close(child_output);
    ::close(child_input);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    ChildRun run;
    exchange(in_pipe[1], out_pipe[0], err_pipe[0], options.standard_input.value_or(""), run);
    // Waiting comes after exchange: a child blocked on a full pipe could not end.
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Just one of the two applies, so a child ended by a signal keeps exit_status -1 and one that
    // exited keeps signal 0.
    if (WIFEXITED(status)) run.exit_status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
    return run;
}

std::string program_path(const std::string& name) {
    return std::string(PROGRAM_DIRECTORY) + "/" + name;
}

}  // namespace testing_support
