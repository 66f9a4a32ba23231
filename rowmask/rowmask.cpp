// rowmask FILE: turns rows 2 to 256 of the 384 x 256 image after the header
// block of FILE into their running sums, in place.
#include <array>
#include <cstdint>

#include "accumulate_rows.h"
#include "library.h"

namespace {

// The program's storage, zero when the body starts.
run_time::NameField file_name;
std::int16_t argument_status;

void rowmask() {
    run_time::get_argument(1, file_name, argument_status);
    run_time::write_message({"application du masque sur l'image"});
    accumulate_rows(file_name);
}

}  // namespace

constexpr run_time::ProgramDescription description{
    "rowmask", "FILE", "Turn the rows of a 384 x 256 image into their running sums, in place."};

int main(int argc, char** argv) {
    run_time::run_program(argc, argv, description, rowmask);
}
