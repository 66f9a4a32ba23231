// What a file layer holds in memory of one handle's file, for records of one
// size, as it stood when the layer described it: a statement may read a
// record among the bytes held for reading, or write one where the handle's
// own written bytes end, and move its bytes itself, without a call of the
// layer. The description is true while the layer's version of what it
// describes has not moved: every change of that memory's bookkeeping moves
// it, so a description that anything has changed since holds no record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "handle.h"

namespace run_time {

class HeldRecords {
public:
    static constexpr std::uint64_t no_offset = UINT64_MAX;

    // Holds no record.
    HeldRecords() = default;

    // Made by a file layer: the memory at bytes holds the file from begin
    // on; a record may be read at the read_starts offsets from begin, and
    // written at write_at when that is one of the write_starts offsets
    // where a record fits, while *version is seen.
    HeldRecords(Handle handle, const std::uint64_t& version, std::byte* bytes, std::int64_t begin, std::size_t size,
                std::uint64_t read_starts, std::uint64_t write_at, std::uint64_t write_starts)
        : handle_(handle),
          version_(&version),
          seen_(version),
          bytes_(bytes),
          begin_(begin),
          size_(size),
          read_starts_(read_starts),
          write_at_(write_at),
          write_starts_(write_starts) {}

    Handle handle() const { return handle_; }
    std::size_t size() const { return size_; }

    // Where the record at offset lies among the held bytes; no_offset when
    // it is not held. Offsets before the held bytes wrap to large values and
    // miss.
    std::uint64_t place_to_read(std::int64_t offset) const {
        auto at = static_cast<std::uint64_t>(offset - begin_);
        return at < read_starts_ && current() ? at : no_offset;
    }

    // The same for a record to write: only where the handle's own written
    // bytes end. The statement fills it whole, with its items and zero
    // bytes, and then tells the layer (FileServices::mark_held_written).
    std::uint64_t place_to_write(std::int64_t offset) const {
        auto at = static_cast<std::uint64_t>(offset - begin_);
        return at == write_at_ && at < write_starts_ && current() ? at : no_offset;
    }

    // The memory of the record at a place given above.
    std::byte* bytes(std::uint64_t at) const { return bytes_ + at; }

    // For the layer that made it, once the record at the place to write was
    // written and the layer's version moved to version for that alone: the
    // next record may be written after it. The records held for reading
    // stay those held before, which the layer still holds: a record written
    // past them is read through the layer, which then describes it.
    void record_written(const std::uint64_t& version) {
        seen_ = version;
        write_at_ += size_;
    }

private:
    static constexpr std::uint64_t never_seen = 1;
    static constexpr std::uint64_t unheld_version = 0;

    bool current() const { return *version_ == seen_; }

    Handle handle_ = -1;
    const std::uint64_t* version_ = &unheld_version;
    std::uint64_t seen_ = never_seen;
    std::byte* bytes_ = nullptr;
    std::int64_t begin_ = 0;
    std::size_t size_ = 0;
    std::uint64_t read_starts_ = 0;
    std::uint64_t write_at_ = 0;
    std::uint64_t write_starts_ = 0;
};

}  // namespace run_time
