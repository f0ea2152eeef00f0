/*
 * Decides whether a saved window place can be reused, working in 64-bit sums so no corner of the
 * 32-bit range overflows. The size is raised first, and that raised size is what gets measured
 * against each monitor.
 */
#include "window_fit.h"

#include <algorithm>
#include <limits>

namespace mirelo {

namespace {

constexpr std::uint32_t minimum_width = 960;
constexpr std::uint32_t minimum_height = 600;
constexpr std::int32_t far_off_screen = -9999;
constexpr std::int64_t minimum_overlap = 80;

// A coordinate plus a size, held at the signed 32-bit limits.
std::int64_t edge(std::int32_t start, std::int64_t size) {
    auto sum = std::int64_t{start} + size;
    return std::clamp<std::int64_t>(sum, std::numeric_limits<std::int32_t>::min(),
                                    std::numeric_limits<std::int32_t>::max());
}

// Zero or negative when the spans only touch or lie apart. A window at x 1850, 960 wide, on a
// monitor spanning 0 to 1920 gives 1920 - 1850 = 70, too little to keep.
std::int64_t overlap(std::int32_t start, std::int64_t size, std::int32_t other_start, std::int64_t other_size) {
    return std::min(edge(start, size), edge(other_start, other_size)) - std::max(start, other_start);
}

}  // namespace

WindowFit fit_window_place(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height,
                           const std::vector<MonitorRect>& monitors) {
    WindowFit fit{std::nullopt, std::max(width, minimum_width), std::max(height, minimum_height)};
    // Either coordinate alone drops the position; -9999 itself still passes.
    if (x < far_off_screen || y < far_off_screen) return fit;
    bool is_on_a_monitor =
        monitors.empty() || std::any_of(monitors.begin(), monitors.end(), [&](const MonitorRect& monitor) {
            return overlap(x, fit.width, monitor.x, monitor.width) >= minimum_overlap &&
                   overlap(y, fit.height, monitor.y, monitor.height) >= minimum_overlap;
        });
    if (is_on_a_monitor) fit.position = WindowFit::Position{x, y};
    return fit;
}

}  // namespace mirelo
