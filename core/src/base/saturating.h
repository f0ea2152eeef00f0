#pragma once

#include <cstdint>
#include <limits>

namespace mirelo {

// Sizes from a manifest add up to the largest value rather than wrapping, so
// no sum of them can come out small.
inline std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

}  // namespace mirelo
