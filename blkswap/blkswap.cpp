// blkswap IN OUT: copies the header block of IN to OUT and, in every later
// complete 2880-byte block, exchanges the two bytes of each 16-bit word.
#include <array>
#include <cstdint>
#include <string_view>

#include "library.h"
#include "swap_words.h"

namespace {

constexpr std::int32_t record_length = 2880;
// Must stay record_length / 2: 1440 words of 2 bytes fill one 2880-byte record exactly.
constexpr std::int32_t words_per_block = 1440;
constexpr std::int16_t input_unit = 1;
constexpr std::int16_t output_unit = 2;

using Block = std::array<std::uint16_t, words_per_block>;

// The program's storage, zero when the body starts.
run_time::NameField input_name;
run_time::NameField output_name;
std::int16_t argument_status;
std::array<std::byte, record_length> header;
Block input_block;
Block output_block;

// The words of a block travel as 1440 two-byte items in index order.
const run_time::ReadItem input_items[] = {{input_block.data(), sizeof input_block[0], words_per_block}};
// The items point into the static blocks, so the same two tables serve every pass of the loop in
// convert_blocks.
const run_time::WriteItem output_items[] = {{output_block.data(), sizeof output_block[0], words_per_block}};

// Handles record 1 alone and closes both units again, because convert_blocks opens the same unit
// numbers afresh.
void copy_header() {
    run_time::open_unit(input_unit, input_name, record_length);
    run_time::read_record(input_unit, 1, header.data(), header.size(), false);
    run_time::close_unit(input_unit);
    run_time::open_unit(output_unit, output_name, record_length);
    run_time::write_record(output_unit, 1, header.data(), header.size());
    run_time::close_unit(output_unit);
}

void convert_blocks() {
    run_time::open_unit(input_unit, input_name, record_length);
    run_time::open_unit(output_unit, output_name, record_length);
    // Record 1 is the header, already copied, so conversion starts at record 2, which is byte
    // offset 2880.
    for (std::int32_t block_number = 2;; block_number = run_time::next_record_number(block_number)) {
        // A negative result leaves the loop before the swap and the write, so nothing of that
        // block reaches the output.
        if (run_time::read_record(input_unit, block_number, input_items, true) < 0) break;
        // A word 0x1234 becomes 0x3412. The two blocks are separate arrays, as swap_words requires
        // of arrays that are not the same.
        swap_words(input_block.data(), words_per_block, output_block.data());
        run_time::write_record(output_unit, block_number, output_items);
    }
    run_time::close_unit(output_unit);
    run_time::close_unit(input_unit);
}

// The view covers the whole field, padding included, and copies nothing; it stays valid because
// the names have static storage.
std::string_view field(const run_time::NameField& name) {
    return {name.data(), name.size()};
}

// Both names must be fetched first, since copy_header and convert_blocks read them from the shared
// storage.
void blkswap() {
    run_time::get_argument(1, input_name, argument_status);
    run_time::get_argument(2, output_name, argument_status);
    copy_header();
    run_time::write_message({"transformation ", field(input_name), "-> ", field(output_name), " en cours..."});
    convert_blocks();
    run_time::write_message({"OK Transformation terminee"});
}

}  // namespace

constexpr run_time::ProgramDescription description{
    "blkswap", "IN OUT", "Byte-swap the 16-bit words of an image file after its header block."};

int main(int argc, char** argv) {
    run_time::run_program(argc, argv, description, blkswap);
}
