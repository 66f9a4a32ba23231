#pragma once

#include "library.h"

// Turns rows 2 to 256 of the 384 x 256 image in the named file into their
// running sums from left to right, modulo 65,536, in place.
void accumulate_rows(const run_time::NameField& name);
