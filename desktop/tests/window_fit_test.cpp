/*
 * Runs fit_window_place over a table of saved window places and monitor layouts, and compares both
 * the size and the optional position it gives. The cases fix three rules: sizes are raised to at
 * least 960 x 600, a position is dropped when less than 80 pixels of the window lie on a monitor
 * in either direction, and far negative parking positions are dropped even when no monitor is
 * known.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "window_fit.h"

namespace mirelo {
namespace {

// The extremes of the two coordinate types, used to show that adding a width to a position does
// not wrap around.
constexpr auto i32_max = std::numeric_limits<std::int32_t>::max();
constexpr auto u32_max = std::numeric_limits<std::uint32_t>::max();

}  // namespace

// Lets GoogleTest print a readable WindowFit when a comparison fails. It stands outside the
// unnamed namespace because argument-dependent lookup would not find it in there.
void PrintTo(const WindowFit& fit, std::ostream* out) {
    if (fit.position) {
        *out << "(" << fit.position->x << ", " << fit.position->y << ") ";
    } else {
        *out << "no position ";
    }
    *out << fit.width << " x " << fit.height;
}

namespace {

TEST(FitWindowPlace, KeepsAPositionOnlyOnAMonitor) {
    const std::vector<MonitorRect> one = {{0, 0, 1920, 1080}};
    // The second monitor starts at x 1920 and reaches from y -200 to 824, so the pair leaves areas
    // that belong to neither.
    const std::vector<MonitorRect> two = {{0, 0, 1920, 1080}, {1920, -200, 1280, 1024}};
    using Position = WindowFit::Position;
    struct Case {
        std::string name;
        std::int32_t x, y;
        std::uint32_t width, height;
        std::vector<MonitorRect> monitors;
        WindowFit expected;
    };
    // Visible pixels decide most rows: x 1841 leaves 1920 - 1841 = 79 and loses the position, 1840
    // leaves 80 and keeps it. At x -880 the raised width counts: -880 + 960 = 80, while the saved
    // width of 100 would not reach the monitor. In the row with edges held at the limit, both
    // right edges stop at i32_max, leaving 50 pixels; without that hold the overlap would be 910
    // and the position would wrongly stay.
    const std::vector<Case> cases = {
        {"small window raised to the minimum", 100, 100, 800, 500, one, {Position{100, 100}, 960, 600}},
        {"larger window kept", 10, 20, 1600, 900, one, {Position{10, 20}, 1600, 900}},
        {"parked far off screen", -32000, -32000, 1280, 800, one, {std::nullopt, 1280, 800}},
        {"parked far off screen without monitors", -32000, 0, 800, 500, {}, {std::nullopt, 960, 600}},
        {"just above the parking limit without monitors",
         -9999,
         -9999,
         960,
         600,
         {},
         {Position{-9999, -9999}, 960, 600}},
        {"any position without monitors", 50000, 50000, 960, 600, {}, {Position{50000, 50000}, 960, 600}},
        {"20 pixels on the monitor", 1900, 100, 960, 600, one, {std::nullopt, 960, 600}},
        {"79 pixels on the monitor", 1841, 100, 960, 600, one, {std::nullopt, 960, 600}},
        {"80 pixels on the monitor", 1840, 100, 960, 600, one, {Position{1840, 100}, 960, 600}},
        {"80 pixels only vertically", 100, 1000, 960, 600, one, {Position{100, 1000}, 960, 600}},
        {"79 pixels vertically", 100, 1001, 960, 600, one, {std::nullopt, 960, 600}},
        {"left of the monitor by its raised width", -880, 0, 100, 100, one, {Position{-880, 0}, 960, 600}},
        {"on the second monitor only", 2500, -100, 960, 600, two, {Position{2500, -100}, 960, 600}},
        {"between monitors vertically", 2500, 900, 960, 600, two, {std::nullopt, 960, 600}},
        {"sizes at the top of their range", i32_max - 10, 0, u32_max, u32_max, one, {std::nullopt, u32_max, u32_max}},
        {"huge window covering the monitor",
         -5000,
         -5000,
         u32_max,
         u32_max,
         one,
         {Position{-5000, -5000}, u32_max, u32_max}},
        {"right edges held at the limit",
         i32_max - 100,
         0,
         960,
         600,
         {{i32_max - 50, 0, 1000, 1000}},
         {std::nullopt, 960, 600}},
        {"monitor at the far edge with room",
         i32_max - 200,
         0,
         960,
         600,
         {{i32_max - 150, 0, 1000, 1000}},
         {Position{i32_max - 200, 0}, 960, 600}},
    };
    for (const auto& c : cases) {
        auto fit = fit_window_place(c.x, c.y, c.width, c.height, c.monitors);
        // Not an ASSERT, so one failing row still lets the remaining rows run.
        EXPECT_EQ(fit, c.expected) << c.name;
    }
}

}  // namespace
}  // namespace mirelo
