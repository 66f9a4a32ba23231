// The bytes written to a pipe, gathered by the buffered layer: they wait as a
// window's written bytes do and reach the system in the order of the writes,
// before anything that goes past the windows (the console, a read of a pipe,
// the change of the pipe's handle at its close), before a file's written
// bytes and after them, and in one transfer when the gathering is full.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "buffered_files.h"
#include "file_windows.h"
#include "system_files.h"

namespace {

using run_time::Access;
using run_time::BufferedFiles;
using run_time::CountResult;
using run_time::FileError;
using run_time::FileIdentity;
using run_time::FileKind;
using run_time::Handle;
using run_time::SystemHandle;
using run_time::SystemOpened;

// A system of a pipe named "pipe", a file named "file" and the console,
// which records each transfer that reaches it as "<what> <bytes>". The
// pipe refuses its writes once told to.
class RecordingSystem final : public run_time::SystemFiles {
public:
    const std::vector<std::string>& transfers() const { return transfers_; }
    const std::string& file() const { return file_; }
    void refuse_pipe_writes() { pipe_refuses_ = true; }

    bool exists(const std::string& name) override { return name == "pipe" || name == "file"; }
    SystemOpened open(const std::string& name, Access access) override {
        if (name == "pipe") return {FileError::none, next_handle_++, FileKind::fifo, FileIdentity{1, 1}, access};
        return {FileError::none, file_handle, FileKind::regular_file, FileIdentity{1, 2}, access};
    }
    SystemOpened create(const std::string& name) override { return open(name, Access::read_write); }
    SystemOpened standard_stream(Handle which) override {
        return {FileError::none, which, FileKind::stream, std::nullopt, Access::read_write};
    }
    CountResult read_at(SystemHandle, std::int64_t offset, std::byte* buffer, std::size_t size) override {
        auto start = static_cast<std::size_t>(offset);
        std::size_t count = start < file_.size() ? std::min(size, file_.size() - start) : 0;
        std::memcpy(buffer, file_.data() + start, count);
        return {FileError::none, count};
    }
    CountResult write_at(SystemHandle, std::int64_t offset, const std::byte* data, std::size_t size) override {
        std::string bytes(reinterpret_cast<const char*>(data), size);
        transfers_.push_back("file " + bytes);
        auto start = static_cast<std::size_t>(offset);
        if (file_.size() < start + size) file_.resize(start + size, '\0');
        file_.replace(start, size, bytes);
        return {FileError::none, size};
    }
    CountResult read(SystemHandle handle, std::byte* buffer, std::size_t size) override {
        transfers_.push_back(name_of(handle) + " read");
        if (size > 0) buffer[0] = std::byte{'r'};
        return {FileError::none, size > 0 ? 1u : 0u};
    }
    CountResult write(SystemHandle handle, const std::byte* data, std::size_t size) override {
        transfers_.push_back(name_of(handle) + " " + std::string(reinterpret_cast<const char*>(data), size));
        if (handle >= first_pipe_handle && pipe_refuses_) return {FileError::no_space, 0};
        return {FileError::none, size};
    }
    // The new end replaces the old one; the old one is closed.
    SystemOpened reopen_pipe_end(SystemHandle handle, const std::string&, Access access) override {
        transfers_.push_back("reopen " + name_of(handle));
        return {FileError::none, next_handle_++, FileKind::fifo, FileIdentity{1, 1}, access};
    }
    void close(SystemHandle handle) override { transfers_.push_back("close " + name_of(handle)); }
    std::optional<std::string> current_directory() override { return std::nullopt; }
    bool is_terminal(SystemHandle) override { return false; }
    std::optional<std::size_t> bytes_waiting(SystemHandle) override { return std::nullopt; }

private:
    static constexpr SystemHandle file_handle = 50;
    static constexpr SystemHandle first_pipe_handle = 100;

    static std::string name_of(SystemHandle handle) {
        if (handle == run_time::standard_output) return "console";
        if (handle == file_handle) return "file";
        return "pipe" + std::to_string(handle - first_pipe_handle);
    }

    std::vector<std::string> transfers_;
    std::string file_ = "................";
    SystemHandle next_handle_ = first_pipe_handle;
    bool pipe_refuses_ = false;
};

std::string write(BufferedFiles& files, Handle handle, const std::string& bytes) {
    CountResult result = files.write(handle, reinterpret_cast<const std::byte*>(bytes.data()), bytes.size());
    return result.error == FileError::none && result.count == bytes.size() ? "written" : "refused";
}

struct Opened {
    RecordingSystem system;
    BufferedFiles files{system, 16};
    Handle pipe = files.open("pipe", Access::read_write).handle;
    Handle file = files.open("file", Access::read_write).handle;
};

TEST(PipeGathering, WaitsUntilSomethingMustComeAfterIt) {
    struct Case {
        const char* title;
        void (*after)(Opened&);
        std::vector<std::string> transfers;
    };
    const Case cases[] = {
        {"a console line", [](Opened& o) { write(o.files, run_time::standard_output, "line"); },
         {"pipe0 ab", "console line"}},
        {"every written byte handed on", [](Opened& o) { o.files.hand_on_written(); }, {"pipe0 ab"}},
        // The read of the pipe gives up the program's own end of it for
        // writing, after the bytes written through that end.
        {"a read of the pipe",
         [](Opened& o) {
             std::byte byte;
             o.files.read(o.pipe, &byte, 1);
         },
         {"pipe0 ab", "pipe0 read", "reopen pipe0"}},
        // Bytes nobody read yet: the end that takes the program's own place
        // is opened after they went through it, and kept for the pipe's next
        // open.
        {"the close of the pipe", [](Opened& o) { o.files.close(o.pipe); }, {"pipe0 ab", "reopen pipe0"}},
        // The file's bytes wait in its window after the pipe's.
        {"a write of a file, handed on",
         [](Opened& o) {
             write(o.files, o.file, "XY");
             o.files.hand_on_written();
         },
         {"pipe0 ab", "file XY"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        Opened opened;
        ASSERT_EQ(write(opened.files, opened.pipe, "a"), "written");
        ASSERT_EQ(write(opened.files, opened.pipe, "b"), "written");
        EXPECT_TRUE(opened.system.transfers().empty()) << "the pipe's bytes wait";
        c.after(opened);
        EXPECT_EQ(opened.system.transfers(), c.transfers);
    }
}

TEST(PipeGathering, AFilesWrittenBytesGoBeforeThePipesAndAFullGatheringGoesAtOnce) {
    Opened opened;
    ASSERT_EQ(write(opened.files, opened.file, "XY"), "written");
    ASSERT_EQ(write(opened.files, opened.pipe, "ab"), "written");
    EXPECT_EQ(opened.system.transfers(), std::vector<std::string>{"file XY"});
    const std::string rest(run_time::pipe_gathering_size - 2, 'c');
    ASSERT_EQ(write(opened.files, opened.pipe, rest + "d"), "written");
    EXPECT_EQ(opened.system.transfers(), (std::vector<std::string>{"file XY", "pipe0 ab" + rest}));
    opened.files.hand_on_written();
    EXPECT_EQ(opened.system.transfers().back(), "pipe0 d");
}

// The pipe refuses the gathered bytes when they are handed on: the layer
// keeps the refusal, naming the handle that wrote them, and makes no
// transfer while it keeps it.
TEST(PipeGathering, ARefusalOfTheGatheredBytesIsKeptWithTheirWriter) {
    Opened opened;
    ASSERT_EQ(write(opened.files, opened.pipe, "ab"), "written");
    opened.system.refuse_pipe_writes();
    EXPECT_EQ(write(opened.files, run_time::standard_output, "line"), "refused");
    EXPECT_EQ(write(opened.files, opened.file, "XY"), "refused");
    std::optional<run_time::WriteRefusal> refusal = opened.files.take_refusal();
    ASSERT_TRUE(refusal.has_value());
    EXPECT_EQ(refusal->handle, opened.pipe);
    EXPECT_EQ(refusal->result.error, FileError::no_space);
    EXPECT_EQ(refusal->size, 2u);
    EXPECT_EQ(opened.system.transfers(), std::vector<std::string>{"pipe0 ab"}) << "nothing after the refused bytes";
    EXPECT_EQ(write(opened.files, run_time::standard_output, "line"), "written") << "once the refusal is taken";
}

}  // namespace
