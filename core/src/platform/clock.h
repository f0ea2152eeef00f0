#pragma once

#include <cstdint>

namespace mirelo::platform {

// Whole seconds since 1970-01-01 00:00:00 UTC from the most precise wall
// clock, rounded down; 0 for a time before 1970.
std::uint64_t wall_clock_seconds();

}  // namespace mirelo::platform
