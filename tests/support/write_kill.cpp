#include "write_kill.h"

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>

namespace testing_support {

namespace {

// The child stops for its tracer at every write request and nowhere else,
// which keeps a traced run of a hundred thousand writes quick.
bool trace_write_requests() {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_write, 5, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_pwrite64, 4, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_writev, 3, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_pwritev, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_pwritev2, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRACE),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

[[noreturn]] void exec_traced(const std::string& program, const std::vector<std::string>& arguments,
                              const std::string& working_directory) {
    int null = ::open("/dev/null", O_RDWR);
    if (null < 0) ::_exit(126);
    for (int handle = 0; handle <= 2; ++handle) ::dup2(null, handle);
    if (::chdir(working_directory.c_str()) != 0) ::_exit(126);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(126);
    ::raise(SIGSTOP);  // the tracer sets its options here
    if (!trace_write_requests()) ::_exit(126);
    // The leak check of a sanitized build cannot work under a tracer and
    // would end a run that goes to its end with status 1.
    ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
}

// The write request the child is stopped at, when it goes to the file.
std::optional<WriteRequest> request_to(pid_t pid, const std::string& path) {
    __ptrace_syscall_info call{};
    if (::ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof call, &call) <= 0) return std::nullopt;
    if (call.op != PTRACE_SYSCALL_INFO_SECCOMP) return std::nullopt;
    std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(call.seccomp.args[0]);
    std::error_code failed;
    std::filesystem::path target = std::filesystem::read_symlink(link, failed);
    if (failed || target != path) return std::nullopt;
    WriteRequest request;
    switch (call.seccomp.nr) {
    case __NR_write:
        request.size = call.seccomp.args[2];
        break;
    case __NR_pwrite64:
        request.offset = static_cast<std::int64_t>(call.seccomp.args[3]);
        request.size = call.seccomp.args[2];
        break;
    default:  // a vector form: its pieces are not read
        break;
    }
    return request;
}

int wait_for(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) throw std::runtime_error(std::string("waitpid: ") + std::strerror(errno));
    }
    return status;
}

}  // namespace

KilledRun run_killed_at_write(const std::string& program, const std::vector<std::string>& arguments,
                              const std::string& working_directory, const std::string& file_name,
                              std::size_t write_number) {
    const std::string path = std::filesystem::canonical(working_directory).string() + "/" + file_name;
    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (pid == 0) exec_traced(program, arguments, working_directory);

    int status = wait_for(pid);
    if (!WIFSTOPPED(status)) throw std::runtime_error("the traced child did not stop");
    ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESECCOMP | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL);
    KilledRun run;
    int signal_to_deliver = 0;
    for (;;) {
        ::ptrace(PTRACE_CONT, pid, nullptr, signal_to_deliver);
        signal_to_deliver = 0;
        status = wait_for(pid);
        if (WIFEXITED(status)) {
            run.exit_status = WEXITSTATUS(status);
            return run;
        }
        if (WIFSIGNALED(status)) {
            run.killed = WTERMSIG(status) == SIGKILL && run.write_requests == write_number;
            return run;
        }
        int event = status >> 16;
        if (event == PTRACE_EVENT_SECCOMP) {
            // Stopped on entry to a write request, before the system acts on it.
            if (std::optional<WriteRequest> request = request_to(pid, path)) {
                run.requests.push_back(*request);
                if (++run.write_requests == write_number) ::kill(pid, SIGKILL);
            }
        } else if (event == 0 && WSTOPSIG(status) != SIGTRAP) {
            signal_to_deliver = WSTOPSIG(status);
        }
    }
}

}  // namespace testing_support
