#pragma once

#include <string>
#include <string_view>

namespace mirelo::studio {

// What a demo game's pictures show: its colours and one motif of its world.
enum class Motif { embers, peaks, well, lighthouse };

struct DemoLook {
    Motif motif;
    std::string sky_top;
    std::string sky_bottom;
    std::string light;  // the sun, moon or lamp
    std::string far;    // the three ridges, farthest first
    std::string middle;
    std::string near;
    std::string accent;  // sparks, snow, glow
    unsigned seed = 1;   // shapes the ridges
};

// An SVG landscape of the game's world, `width` x `height`, for its cover
// and hero; it fills any box it is drawn into.
std::string demo_scene_svg(const DemoLook& look, int width, int height);

// The game's small square emblem, for its tile in the sidebar.
std::string demo_logo_svg(const DemoLook& look);

}  // namespace mirelo::studio
