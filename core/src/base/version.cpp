/*
 * Compares version texts by their runs of digits alone. One function takes a run off the front of
 * a view, the next repeats it until none is left, and version_older compares the two lists
 * position by position. Letters and separators carry no weight, so "1.3-beta2" equals "1.3.2".
 */
#include "base/version.h"

#include <algorithm>
#include <limits>

namespace mirelo {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<std::uint64_t> next_version_number(std::string_view& rest) {
    auto start = std::find_if(rest.begin(), rest.end(), is_digit);
    if (start == rest.end()) {
        rest = {};
        return std::nullopt;
    }
    auto end = std::find_if_not(start, rest.end(), is_digit);
    std::uint64_t number = 0;
    bool is_too_large = false;
    constexpr auto max = std::numeric_limits<std::uint64_t>::max();
    for (auto digit = start; digit != end; ++digit) {
        auto value = static_cast<std::uint64_t>(*digit - '0');
        // Tested before multiplying, since number * 10 + value fits exactly when this is false.
        // Later wrapping is harmless, and the loop still runs on to the end.
        if (number > (max - value) / 10) is_too_large = true;
        number = number * 10 + value;
    }
    rest.remove_prefix(static_cast<std::size_t>(end - rest.begin()));
    return is_too_large ? 0 : number;
}

std::vector<std::uint64_t> version_numbers(std::string_view text) {
    std::vector<std::uint64_t> numbers;
    while (auto number = next_version_number(text)) numbers.push_back(*number);
    return numbers;
}

bool version_older(std::string_view a, std::string_view b) {
    auto left = version_numbers(a);
    auto right = version_numbers(b);
    auto length = std::max(left.size(), right.size());
    for (std::size_t i = 0; i < length; ++i) {
        auto first = i < left.size() ? left[i] : 0;
        auto second = i < right.size() ? right[i] : 0;
        if (first != second) return first < second;
    }
    return false;
}

}  // namespace mirelo
