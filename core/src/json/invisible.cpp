#include "json/invisible.h"

#include <algorithm>
#include <iterator>

namespace mirelo::json {

namespace {

struct Range {
    std::uint32_t first;
    std::uint32_t last;
};

// Sorted and apart; made from the Unicode character database by invisible_ranges.py.
constexpr Range invisible_ranges[] = {
#include "json/invisible_ranges.inc"
};

}  // namespace

bool is_invisible(std::uint32_t code_point) {
    auto after = std::upper_bound(std::begin(invisible_ranges), std::end(invisible_ranges), code_point,
                                  [](std::uint32_t each, const Range& range) { return each < range.first; });
    return after != std::begin(invisible_ranges) && code_point <= std::prev(after)->last;
}

}  // namespace mirelo::json
