// Calls of the POSIX file layer that the system cannot complete at once: a
// blocked open, read or write interrupted by a signal (with a handler
// installed without SA_RESTART, so the system itself does not restart the
// call), and a read or write on a handle in non-blocking mode, such as a
// console pipe that the parent process left non-blocking. The call is made
// again and completes, and no byte is lost or repeated.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <poll.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "posix_system_files.h"
#include "reference_results.h"
#include "temporary_directory.h"

namespace {

using namespace testing_support;

std::atomic<int> alarms{0};

extern "C" void count_alarm(int) {
    alarms.fetch_add(1);
}

// The system call the thread is blocked in, or -1 when it is running.
long blocked_call(pid_t thread) {
    std::ifstream status("/proc/self/task/" + std::to_string(thread) + "/syscall");
    std::string first;
    status >> first;
    if (first == "running" || first.empty()) return -1;
    return std::stol(first);
}

pid_t this_thread() {
    return static_cast<pid_t>(::syscall(SYS_gettid));
}

// The number /proc gives for a kind of call is the running system's own:
// under an emulator it is the host's, not this processor's SYS_ constant,
// and one C call may be made with another system call (poll as ppoll). So
// each number is learnt from a thread blocked in a plain call of that kind,
// read until it shows the same number for 20 readings a millisecond apart,
// longer than a thread waits for a lock on its way into the call.
long reported_number(const std::function<void()>& block, const std::function<void()>& unblock) {
    std::atomic<pid_t> thread{0};
    std::thread blocked([&] {
        thread.store(this_thread());
        block();
    });
    while (thread.load() == 0) std::this_thread::yield();
    long number = -1;
    for (int same = 0; same < 20;) {
        long now = blocked_call(thread.load());
        same = now >= 0 && now == number ? same + 1 : 0;
        number = now;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    unblock();
    blocked.join();
    return number;
}

// A pipe whose read end has nothing to read.
struct EmptyPipe {
    EmptyPipe() { EXPECT_EQ(::pipe(ends), 0); }
    ~EmptyPipe() {
        ::close(ends[0]);
        ::close(ends[1]);
    }
    int ends[2];
};

long read_number() {
    EmptyPipe pipe;
    char byte;
    return reported_number([&] { EXPECT_EQ(::read(pipe.ends[0], &byte, 1), 1); },
                           [&] { EXPECT_EQ(::write(pipe.ends[1], "x", 1), 1); });
}

long write_number() {
    EmptyPipe pipe;
    ::fcntl(pipe.ends[1], F_SETFL, O_NONBLOCK);
    std::string full(static_cast<std::size_t>(::fcntl(pipe.ends[1], F_GETPIPE_SZ)), 'x');
    EXPECT_EQ(::write(pipe.ends[1], full.data(), full.size()), static_cast<ssize_t>(full.size()));
    ::fcntl(pipe.ends[1], F_SETFL, 0);
    return reported_number([&] { EXPECT_EQ(::write(pipe.ends[1], "x", 1), 1); },
                           [&] { EXPECT_EQ(::read(pipe.ends[0], full.data(), full.size()), static_cast<ssize_t>(full.size())); });
}

long open_number() {
    TemporaryDirectory directory;
    std::string fifo = directory.file("fifo");
    EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    int reader = -1, writer = -1;
    long number = reported_number([&] { reader = ::open(fifo.c_str(), O_RDONLY); },
                                  [&] { writer = ::open(fifo.c_str(), O_WRONLY); });
    ::close(reader);
    ::close(writer);
    return number;
}

long poll_number() {
    EmptyPipe pipe;
    pollfd readable{pipe.ends[0], POLLIN, 0};
    return reported_number([&] { EXPECT_EQ(::poll(&readable, 1, -1), 1); },
                           [&] { EXPECT_EQ(::write(pipe.ends[1], "x", 1), 1); });
}

class InterruptedCall : public ::testing::Test {
protected:
    // The numbers are learnt before the timer starts, which would interrupt
    // the plain calls.
    void SetUp() override {
        read_call_ = read_number();
        write_call_ = write_number();
        open_call_ = open_number();
        struct sigaction action{};
        action.sa_handler = count_alarm;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        ASSERT_EQ(::sigaction(SIGALRM, &action, &previous_), 0);
        itimerval every_millisecond{{0, 1000}, {0, 1000}};
        ASSERT_EQ(::setitimer(ITIMER_REAL, &every_millisecond, nullptr), 0);
    }

    void TearDown() override {
        itimerval off{};
        ::setitimer(ITIMER_REAL, &off, nullptr);
        ::sigaction(SIGALRM, &previous_, nullptr);
    }

    // Runs the call on this thread while a helper waits until it has been
    // interrupted in the blocking system call several times, then does what
    // lets the call complete. Only this thread takes the signal. A call that
    // gives up when interrupted returns early, and the helper stops waiting.
    void interrupt_then(long system_call, const std::function<void()>& call, const std::function<void()>& unblock) {
        sigset_t alarm_only;
        sigemptyset(&alarm_only);
        sigaddset(&alarm_only, SIGALRM);
        ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &alarm_only, nullptr), 0);
        pid_t caller = this_thread();
        int interruptions = 0;
        std::atomic<bool> returned{false};
        // Past the deadline the call is let complete, and the count shows
        // that it was not seen interrupted, instead of the test waiting on.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        std::thread helper([&] {
            int seen = alarms.load();
            while (interruptions < 5 && !returned.load() && std::chrono::steady_clock::now() < deadline) {
                if (alarms.load() != seen && blocked_call(caller) == system_call) ++interruptions;
                seen = alarms.load();
                std::this_thread::yield();
            }
            unblock();
        });
        ASSERT_EQ(::pthread_sigmask(SIG_UNBLOCK, &alarm_only, nullptr), 0);
        call();
        returned.store(true);
        helper.join();
        EXPECT_EQ(interruptions, 5);
    }

    struct sigaction previous_{};
    long read_call_ = -1;
    long write_call_ = -1;
    long open_call_ = -1;
};

TEST_F(InterruptedCall, ReadFromAPipeIsMadeAgainAndDeliversTheBytes) {
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    run_time::PosixSystemFiles files;
    std::string bytes(16, '\0');
    run_time::CountResult result;
    interrupt_then(
        read_call_, [&] { result = files.read(pipe_ends[0], reinterpret_cast<std::byte*>(bytes.data()), bytes.size()); },
        [&] { ASSERT_EQ(::write(pipe_ends[1], "record", 6), 6); });
    EXPECT_EQ(result.error, run_time::FileError::none);
    EXPECT_EQ(bytes.substr(0, result.count), "record");
    ::close(pipe_ends[0]);
    ::close(pipe_ends[1]);
}

TEST_F(InterruptedCall, WriteToAFullPipeIsContinuedUntilEveryByteIsTaken) {
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    // Four times what the pipe holds: the write blocks until the reader comes.
    std::string bytes = pseudo_random_bytes(4 * static_cast<std::size_t>(::fcntl(pipe_ends[1], F_GETPIPE_SZ)), 7);
    std::string taken;
    std::thread reader;
    run_time::PosixSystemFiles files;
    run_time::CountResult result;
    interrupt_then(
        write_call_,
        [&] { result = files.write(pipe_ends[1], reinterpret_cast<const std::byte*>(bytes.data()), bytes.size()); },
        [&] {
            reader = std::thread([&] {
                char buffer[4096];
                while (taken.size() < bytes.size()) {
                    ssize_t count = ::read(pipe_ends[0], buffer, sizeof buffer);
                    if (count <= 0) break;
                    taken.append(buffer, static_cast<std::size_t>(count));
                }
            });
        });
    ::close(pipe_ends[1]);  // the reader then meets the end of what was written
    reader.join();
    EXPECT_EQ(result.error, run_time::FileError::none);
    EXPECT_EQ(result.count, bytes.size());
    EXPECT_TRUE(taken == bytes) << "the bytes taken from the pipe differ from those written";
    ::close(pipe_ends[0]);
}

TEST_F(InterruptedCall, OpenOfAFifoIsMadeAgainUntilAWriterComes) {
    TemporaryDirectory directory;
    std::string fifo = directory.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    run_time::PosixSystemFiles files;
    run_time::SystemOpened opened;
    int writer = -1;
    interrupt_then(
        open_call_, [&] { opened = files.open(fifo, run_time::Access::read); },
        [&] { writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK); });
    ASSERT_EQ(opened.error, run_time::FileError::none);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::write(writer, "ab", 2), 2);
    std::byte bytes[2];
    EXPECT_EQ(files.read(opened.handle, bytes, 2).count, 2u);
    files.close(opened.handle);
    ::close(writer);
}

// ---- handles in non-blocking mode: the call waits until the handle is ready


// Runs the call on this thread while a helper waits until it is blocked
// waiting for the handle, then does what lets the call complete. A call that
// gives up at once returns early, and the helper stops waiting.
void block_then(const std::function<void()>& call, const std::function<void()>& unblock) {
    pid_t caller = this_thread();
    long poll = poll_number();
    std::atomic<bool> returned{false};
    bool waited = false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::thread helper([&] {
        while (!returned.load() && !waited && std::chrono::steady_clock::now() < deadline) {
            waited = blocked_call(caller) == poll;
            std::this_thread::yield();
        }
        unblock();
    });
    call();
    returned.store(true);
    helper.join();
    EXPECT_TRUE(waited) << "the call did not wait for the handle";
}

void make_non_blocking(int handle) {
    ASSERT_EQ(::fcntl(handle, F_SETFL, ::fcntl(handle, F_GETFL) | O_NONBLOCK), 0);
}

TEST(NonBlockingHandle, ReadWaitsForTheBytes) {
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    make_non_blocking(pipe_ends[0]);
    run_time::PosixSystemFiles files;
    std::string bytes(16, '\0');
    run_time::CountResult result;
    block_then([&] { result = files.read(pipe_ends[0], reinterpret_cast<std::byte*>(bytes.data()), bytes.size()); },
               [&] { ASSERT_EQ(::write(pipe_ends[1], "in.fts\n", 7), 7); });
    EXPECT_EQ(result.error, run_time::FileError::none);
    EXPECT_EQ(bytes.substr(0, result.count), "in.fts\n");
    ::close(pipe_ends[0]);
    ::close(pipe_ends[1]);
}

TEST(NonBlockingHandle, WriteToAFullPipeWaitsUntilEveryByteIsTaken) {
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    make_non_blocking(pipe_ends[1]);
    std::string bytes = pseudo_random_bytes(4 * static_cast<std::size_t>(::fcntl(pipe_ends[1], F_GETPIPE_SZ)), 8);
    std::string taken;
    std::thread reader;
    run_time::PosixSystemFiles files;
    run_time::CountResult result;
    block_then(
        [&] { result = files.write(pipe_ends[1], reinterpret_cast<const std::byte*>(bytes.data()), bytes.size()); },
        [&] {
            reader = std::thread([&] {
                char buffer[4096];
                while (taken.size() < bytes.size()) {
                    ssize_t count = ::read(pipe_ends[0], buffer, sizeof buffer);
                    if (count <= 0) break;
                    taken.append(buffer, static_cast<std::size_t>(count));
                }
            });
        });
    ::close(pipe_ends[1]);
    reader.join();
    EXPECT_EQ(result.error, run_time::FileError::none);
    EXPECT_EQ(result.count, bytes.size());
    EXPECT_TRUE(taken == bytes) << "the bytes taken from the pipe differ from those written";
    ::close(pipe_ends[0]);
}

}  // namespace
