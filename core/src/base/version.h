#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace mirelo {

// The next run of ASCII digits in `rest` as a number, consuming the text up
// to the end of the run; none when no digit is left. A run too large for 64
// bits counts as 0.
std::optional<std::uint64_t> next_version_number(std::string_view& rest);

// Every run of digits of a version text, in order: "1.3-beta2" gives 1, 3, 2.
std::vector<std::uint64_t> version_numbers(std::string_view text);

// Whether version a is older than version b, number by number, a missing
// number counting as 0: 1.2 is older than 1.10, and 1.2 equals 1.2.0.
bool version_older(std::string_view a, std::string_view b);

}  // namespace mirelo
