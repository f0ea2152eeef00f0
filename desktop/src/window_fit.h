#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace mirelo {

// Where to put the main window; no position lets the window system choose.
struct WindowFit {
    struct Position {
        std::int32_t x = 0;
        std::int32_t y = 0;
        friend bool operator==(const Position&, const Position&) = default;
    };
    std::optional<Position> position;
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    friend bool operator==(const WindowFit&, const WindowFit&) = default;
};

// One monitor, in the coordinates of the saved window place.
struct MonitorRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// The saved window raised to at least 960 x 600, keeping its position only
// when it lies on a monitor by at least 80 pixels each way (or when no
// monitor is known) and is not parked far off screen (below -9999).
WindowFit fit_window_place(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height,
                           const std::vector<MonitorRect>& monitors);

}  // namespace mirelo
