/*
 * Draws the demo games' pictures as SVG text, put together by string formatting alone. The scene
 * function derives a horizon and a sun from the size and motif, appends layers from back to front,
 * since later SVG elements paint over earlier ones, and wraps them in a document whose gradients
 * they name by id. The helpers for ridges, peaks and lights share one number sequence seeded from
 * the look, so adding, dropping or moving a call changes the shapes drawn after it. The emblem
 * function uses fixed paths on a 128-unit square and takes nothing from the sequence.
 */
#include "studio/demo_art.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace mirelo::studio {

namespace {

// A small fixed sequence, so the same look draws the same picture.
class Shapes {
public:
    // The multiplier spreads neighbouring seeds far apart and the added one keeps seed 0 from
    // starting at zero. Seed 1 starts at 2654435762.
    explicit Shapes(unsigned seed) : state_(seed * 2654435761u + 1u) {}
    // From 0 to 1.
    double next() {
        // A linear congruential step; the wrap of unsigned arithmetic, which is well defined,
        // serves as its modulus.
        state_ = state_ * 1664525u + 1013904223u;
        // The low bits of such a sequence vary least, so the last eight are dropped. The 24 bits
        // left are divided by 2^24, which keeps the result below 1: a state of 0x80000000 gives
        // 0.5.
        return static_cast<double>(state_ >> 8) / static_cast<double>(1u << 24);
    }
    // Takes exactly one step of the sequence; a step of 0.5 between 0.4 and 1.0 gives 0.7.
    double between(double low, double high) { return low + (high - low) * next(); }

private:
    // The helpers take the object by reference so that this moves on between layers; a copy would
    // hand the next layer the same numbers again.
    unsigned state_;
};

// A rolling ridge across the whole width, filled down to the foot.
std::string ridge(Shapes& shapes, double width, double height, double base, double amplitude, std::string_view fill) {
    constexpr double tau = 2 * std::numbers::pi;
    // These three draws stand in separate statements, which fixes the order they leave the
    // sequence in.
    double phase_one = shapes.between(0, tau);
    double phase_two = shapes.between(0, tau);
    // Pictures wider than 1.6 to 1 get more waves, so hills are not stretched flat. At 1920 x 600
    // the ratio 3.2 doubles the range to 2.4 to 4.4 waves; narrower pictures keep 1.2 to 2.2.
    double waves = shapes.between(1.2, 2.2) * std::max(1.0, width / height / 1.6);
    std::string path = fmt::format("M0 {:.0f}", height);
    constexpr int steps = 64;
    // The bound is inclusive: 65 points make 64 segments, and the last lands on x = width, so no
    // gap is left at the right edge.
    for (int step = 0; step <= steps; ++step) {
        double x = width * step / steps;
        double t = static_cast<double>(step) / steps;
        // The two weights add up to 1, so the ridge stays within amplitude of base: base 500 and
        // amplitude 30 keep y from 470 to 530. The factor 2.7 is not whole, so the small wave
        // falls differently on each large one.
        double y = base + amplitude * (0.65 * std::sin(t * tau * waves + phase_one) +
                                       0.35 * std::sin(t * tau * waves * 2.7 + phase_two));
        path += fmt::format(" L{:.1f} {:.1f}", x, y);
    }
    path += fmt::format(" L{:.0f} {:.0f} Z", width, height);
    return fmt::format(R"~(<path d="{}" fill="{}"/>)~", path, fill);
}

// A row of sharp peaks with snow on their tops.
std::string peaks(Shapes& shapes, double width, double height, double base, double tallest, std::string_view fill,
                  std::string_view snow) {
    std::string out;
    // Starting at or left of the edge lets the first peak be cut by the frame.
    double x = -shapes.between(0, width * 0.08);
    // Runs a little past the right edge so the row does not stop short. It ends only if tallest is
    // above zero, as the step is a share of the peak's size: at least 0.9 * 0.9 * 0.55, about 0.45
    // of tallest.
    while (x < width * 1.05) {
        double rise = shapes.between(0.55, 1.0) * tallest;
        double half = rise * shapes.between(0.9, 1.5);
        double top = base - rise;
        // The left slope runs straight to the foot of the picture, while the right one stops a
        // fifth of the way from base to foot and then drops upright. With base 500 and height 1000
        // that shoulder lies at 600.
        out += fmt::format(R"~(<path d="M{:.1f} {:.1f} L{:.1f} {:.1f} L{:.1f} {:.1f} L{:.1f} {:.1f} Z" fill="{}"/>)~",
                           x - half, height, x, top, x + half, base + (height - base) * 0.2, x + half, height, fill);
        // The snow reaches down 26% of the rise, and its width follows the peak's half / rise. A
        // rise of 100 with a half width of 120 gives a cap 26 deep, reaching 31.2 to each side;
        // the two points between are raised to make its lower edge jagged.
        double cap = rise * 0.26;
        out += fmt::format(
            R"~(<path d="M{:.1f} {:.1f} L{:.1f} {:.1f} L{:.1f} {:.1f} L{:.1f} {:.1f} L{:.1f} {:.1f} Z" fill="{}" opacity=".9"/>)~",
            x - cap * half / rise, top + cap, x, top, x + cap * half / rise, top + cap, x + cap * 0.2, top + cap * 0.7,
            x - cap * 0.15, top + cap * 0.85, snow);
        // The step follows this peak's own half width, so broad peaks take more room, and each new
        // peak is painted over the one to its left.
        x += half * shapes.between(0.9, 1.4);
    }
    return out;
}

// Small lights scattered over a band of the picture.
std::string sparks(Shapes& shapes, double width, double top, double bottom, int count, std::string_view fill,
                   double size) {
    std::string out;
    // Every light takes four numbers, so count also decides where the sequence stands for the next
    // layer. A size of 5 gives radii from 2 to 5; a count of zero gives an empty string.
    for (int index = 0; index < count; ++index) {
        out += fmt::format(R"~(<circle cx="{:.1f}" cy="{:.1f}" r="{:.1f}" fill="{}" opacity="{:.2f}"/>)~",
                           shapes.between(0, width), shapes.between(top, bottom), shapes.between(0.4, 1.0) * size, fill,
                           shapes.between(0.35, 0.95));
    }
    return out;
}

// Builds upward from foot by subtracting, because y grows downward in SVG. The roof stands above
// tall: a tower with tall 100 has its tip 125.2 over the foot.
std::string lighthouse(double x, double foot, double tall, std::string_view body, std::string_view light) {
    double half_foot = tall * 0.09;
    double half_top = tall * 0.06;
    double top = foot - tall;
    std::string out =
        fmt::format(R"~(<path d="M{:.1f} {:.1f} L{:.1f} {:.1f} L{:.1f} {:.1f} L{:.1f} {:.1f} Z" fill="#ece6d8"/>)~",
                    x - half_foot, foot, x - half_top, top, x + half_top, top, x + half_foot, foot);
    for (double band : {0.25, 0.6}) {
        double y = foot - tall * band;
        // Finds the tower's half width at the band's upper edge by interpolating between foot and
        // top. With tall 100 that is 8.25 at a quarter of the height and 7.2 at 0.6; the tower
        // widens below, so the bands do not stick out.
        double half = half_foot - (half_foot - half_top) * band;
        out += fmt::format(R"~(<rect x="{:.1f}" y="{:.1f}" width="{:.1f}" height="{:.1f}" fill="{}"/>)~", x - half, y,
                           half * 2, tall * 0.12, body);
    }
    double lamp = tall * 0.12;
    out += fmt::format(R"~(<rect x="{:.1f}" y="{:.1f}" width="{:.1f}" height="{:.1f}" fill="{}"/>)~", x - half_top,
                       top - lamp, half_top * 2, lamp, light);
    out += fmt::format(R"~(<path d="M{:.1f} {:.1f} L{:.1f} {:.1f} L{:.1f} {:.1f} Z" fill="{}"/>)~", x - half_top * 1.3,
                       top - lamp, x, top - lamp * 2.1, x + half_top * 1.3, top - lamp, body);
    return out;
}

}  // namespace

std::string demo_scene_svg(const DemoLook& look, int width_px, int height_px) {
    // As doubles these keep their fractions in the ratios below; 1600 / 900 in whole numbers would
    // be 1.
    const double width = width_px;
    const double height = height_px;
    // A new sequence for each call, so a scene does not depend on those drawn before it.
    Shapes shapes(look.seed);
    std::string body;
    // Nearly all the layers are placed from here as shares of the height; at height 900 the
    // horizon is 576 for the lighthouse and 522 for the others.
    const double horizon = look.motif == Motif::lighthouse ? height * 0.64 : height * 0.58;
    const double sun_x = width * (look.motif == Motif::peaks ? 0.74 : 0.3);
    // Over the peaks the sun or moon hangs high. Elsewhere its centre is a tenth of the height
    // above the horizon and its radius slightly more, so its lower rim dips under the line and the
    // layers painted next can cover it.
    const double sun_y = look.motif == Motif::peaks ? height * 0.24 : horizon - height * 0.1;
    const double sun_r = height * (look.motif == Motif::peaks ? 0.07 : 0.11);

    body += fmt::format(R"~(<rect width="{0:.0f}" height="{1:.0f}" fill="url(#sky)"/>)~", width, height);
    // The well shows no sky body; it uses the glow gradient for its lantern instead.
    if (look.motif != Motif::well) {
        body +=
            fmt::format(R"~(<circle cx="{:.1f}" cy="{:.1f}" r="{:.1f}" fill="url(#glow)"/>)~", sun_x, sun_y, sun_r * 5);
        body +=
            fmt::format(R"~(<circle cx="{:.1f}" cy="{:.1f}" r="{:.1f}" fill="{}"/>)~", sun_x, sun_y, sun_r, look.light);
    }

    // Each case paints its far layers first.
    switch (look.motif) {
        case Motif::embers:
            body += ridge(shapes, width, height, horizon - height * 0.06, height * 0.05, look.far);
            body += ridge(shapes, width, height, horizon + height * 0.02, height * 0.03, look.middle);
            // The fen's still water, with the low sun laid across it.
            body += fmt::format(R"~(<rect y="{:.1f}" width="{:.0f}" height="{:.1f}" fill="{}" opacity=".85"/>)~",
                                horizon + height * 0.06, width, height, look.near);
            // Nine streaks of sunlight run down the water, starting just under its upper edge.
            // Towards the viewer the width factor falls from 1.0 to 0.52 and the opacity from 0.55
            // to 0.15.
            for (int line = 0; line < 9; ++line) {
                double y = horizon + height * (0.08 + line * 0.03);
                double half = width * shapes.between(0.03, 0.12) * (1.0 - line * 0.06);
                body += fmt::format(
                    R"~(<rect x="{:.1f}" y="{:.1f}" width="{:.1f}" height="{:.1f}" rx="2" fill="{}" opacity="{:.2f}"/>)~",
                    sun_x - half, y, half * 2, height * 0.006, look.light, 0.55 - line * 0.05);
            }
            // The last streak lies at 0.58 + 0.32 = 0.90 of the height, just where this near bank
            // begins, so the bank closes off the reflection.
            body += ridge(shapes, width, height, height * 0.9, height * 0.03, look.near);
            body += sparks(shapes, width, height * 0.25, height * 0.85, 46, look.accent, height * 0.009);
            break;
        case Motif::peaks:
            // Tips of the far row reach up to 0.56 - 0.36 = 0.20 of the height and those of the
            // next row only to 0.42, so the far row shows above the near one.
            body += peaks(shapes, width, height, horizon - height * 0.02, height * 0.36, look.far, look.accent);
            body += peaks(shapes, width, height, horizon + height * 0.14, height * 0.3, look.middle, look.accent);
            body += ridge(shapes, width, height, height * 0.86, height * 0.03, look.near);
            body += sparks(shapes, width, 0, height, 90, "#ffffff", height * 0.005);
            break;
        case Motif::well: {
            // Looking down a stone shaft to the lantern far below.
            double centre_x = width * 0.5;
            double centre_y = height * 0.56;
            // Rings are laid from the widest inwards, shrinking to a fifth. Each centre slips
            // lower, by up to 0.096 of the height, which brings the innermost ring close to the
            // glow's centre at 0.1. The larger of the two widths is taken so that wide pictures
            // are still covered from side to side.
            for (int ring = 0; ring < 9; ++ring) {
                double scale = 1.0 - ring * 0.1;
                body += fmt::format(
                    R"~(<ellipse cx="{:.1f}" cy="{:.1f}" rx="{:.1f}" ry="{:.1f}" fill="{}" stroke="{}" stroke-width="{:.1f}" opacity="{:.2f}"/>)~",
                    centre_x, centre_y + (1.0 - scale) * height * 0.12, std::max(height * 0.9, width * 0.62) * scale,
                    height * 0.62 * scale, ring % 2 == 0 ? look.far : look.middle, look.near, height * 0.012,
                    0.55 + ring * 0.05);
            }
            body += fmt::format(R"~(<circle cx="{:.1f}" cy="{:.1f}" r="{:.1f}" fill="url(#glow)"/>)~", centre_x,
                                centre_y + height * 0.1, height * 0.34);
            // The rope ends at the same height where the lantern's upper edge starts; move both
            // together.
            body += fmt::format(R"~(<path d="M{0:.1f} 0 L{0:.1f} {1:.1f}" stroke="{2}" stroke-width="{3:.1f}"/>)~",
                                centre_x, centre_y + height * 0.06, look.near, height * 0.006);
            body +=
                fmt::format(R"~(<rect x="{:.1f}" y="{:.1f}" width="{:.1f}" height="{:.1f}" rx="{:.1f}" fill="{}"/>)~",
                            centre_x - height * 0.022, centre_y + height * 0.06, height * 0.044, height * 0.07,
                            height * 0.01, look.light);
            body += sparks(shapes, width, height * 0.1, height * 0.9, 24, look.accent, height * 0.006);
            break;
        }
        case Motif::lighthouse: {
            body += ridge(shapes, width, height, horizon - height * 0.03, height * 0.02, look.far);
            // A beam over the water, then the sea and the rock with its light.
            double rock_x = width * 0.76;
            // Tied to the tower drawn further down: its lamp room ends about 0.354 of the height
            // above the horizon, and the beam starts at 0.36.
            double lamp_y = horizon - height * 0.36;
            body += fmt::format(R"~(<path d="M{:.1f} {:.1f} L0 {:.1f} L0 {:.1f} Z" fill="{}" opacity=".22"/>)~", rock_x,
                                lamp_y, lamp_y - height * 0.18, lamp_y + height * 0.12, look.light);
            // The sea is given the full height though it starts at the horizon; the surplus lies
            // below the picture.
            body += fmt::format(R"~(<rect y="{:.1f}" width="{:.0f}" height="{:.1f}" fill="{}"/>)~", horizon, width,
                                height, look.middle);
            for (int line = 0; line < 14; ++line) {
                body += fmt::format(
                    R"~(<rect x="{:.1f}" y="{:.1f}" width="{:.1f}" height="{:.1f}" rx="2" fill="{}" opacity="{:.2f}"/>)~",
                    shapes.between(0, width), horizon + shapes.between(0.02, 0.34) * height,
                    width * shapes.between(0.04, 0.14), height * 0.005, look.accent, shapes.between(0.2, 0.5));
            }
            body += fmt::format(
                R"~(<path d="M{:.1f} {:.1f} Q{:.1f} {:.1f} {:.1f} {:.1f} L{:.1f} {:.1f} Z" fill="{}"/>)~",
                rock_x - height * 0.3, horizon + height * 0.08, rock_x, horizon - height * 0.12, rock_x + height * 0.34,
                horizon + height * 0.08, rock_x + height * 0.34, horizon + height * 0.08, look.near);
            body += lighthouse(rock_x, horizon - height * 0.04, height * 0.28, look.near, look.light);
            body += ridge(shapes, width, height, height * 0.93, height * 0.02, look.near);
            break;
        }
    }
    // A soft darkening at the edges, as a lens gives.
    body += fmt::format(R"~(<rect width="{:.0f}" height="{:.0f}" fill="url(#edge)"/>)~", width, height);

    // Numbered fields let the size and the light colour appear more than once. The ids sky, glow
    // and edge must match the url(#...) fills in the layers, and slice scales the scene until it
    // covers its box, cropping what sticks out.
    return fmt::format(
        R"~(<svg xmlns="http://www.w3.org/2000/svg" width="{0}" height="{1}" viewBox="0 0 {0} {1}" preserveAspectRatio="xMidYMid slice">)~"
        R"~(<defs><linearGradient id="sky" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="{2}"/>)~"
        R"~(<stop offset="1" stop-color="{3}"/></linearGradient>)~"
        R"~(<radialGradient id="glow"><stop offset="0" stop-color="{4}" stop-opacity=".55"/>)~"
        R"~(<stop offset="1" stop-color="{4}" stop-opacity="0"/></radialGradient>)~"
        R"~(<radialGradient id="edge" cx=".5" cy=".45" r=".75"><stop offset=".55" stop-color="#000" stop-opacity="0"/>)~"
        R"~(<stop offset="1" stop-color="#000" stop-opacity=".45"/></radialGradient></defs>{5}</svg>)~",
        width_px, height_px, look.sky_top, look.sky_bottom, look.light, body);
}

// Reads the motif and colours but not the seed, so looks with the same motif differ only in
// colour.
std::string demo_logo_svg(const DemoLook& look) {
    std::string glyph;
    switch (look.motif) {
        case Motif::embers:
            glyph = fmt::format(
                R"~(<path d="M64 18 C80 42 94 56 90 80 C87 99 76 110 64 110 C52 110 40 99 38 80 C36 62 48 54 52 38 C58 50 61 55 64 58 C69 45 68 31 64 18 Z" fill="{}"/>)~"
                R"~(<path d="M64 62 C72 74 78 82 76 92 C74 101 70 106 64 106 C58 106 53 101 52 93 C51 84 58 78 60 70 C62 76 63 78 64 79 Z" fill="{}"/>)~",
                look.accent, look.light);
            break;
        case Motif::peaks:
            // The accent colours the rock here, whereas the scene uses it for snow, so the snow is
            // plain white.
            glyph = fmt::format(
                R"~(<path d="M14 104 L50 44 L64 64 L82 34 L114 104 Z" fill="{}"/>)~"
                R"~(<path d="M50 44 L59 57 L54 60 L49 55 L43 56 Z M82 34 L93 52 L86 50 L81 56 L74 48 Z" fill="#ffffff"/>)~",
                look.accent);
            break;
        case Motif::well:
            glyph = fmt::format(
                R"~(<circle cx="64" cy="70" r="40" fill="{0}" opacity=".28"/>)~"
                R"~(<path d="M64 14 L64 30" stroke="{1}" stroke-width="4"/><circle cx="64" cy="34" r="6" fill="none" stroke="{1}" stroke-width="4"/>)~"
                R"~(<path d="M46 46 H82 L78 54 H50 Z" fill="{1}"/><rect x="50" y="54" width="28" height="36" rx="6" fill="{0}"/>)~"
                R"~(<path d="M46 90 H82 L78 98 H50 Z" fill="{1}"/>)~",
                look.light, look.accent);
            break;
        case Motif::lighthouse:
            glyph = fmt::format(
                R"~(<path d="M70 40 L122 24 L122 60 Z" fill="{0}" opacity=".45"/>)~"
                R"~(<path d="M54 108 L58 48 L70 48 L74 108 Z" fill="#ece6d8"/><rect x="55" y="66" width="18" height="9" fill="{1}"/>)~"
                R"~(<rect x="56" y="88" width="16" height="9" fill="{1}"/><rect x="57" y="36" width="14" height="12" fill="{0}"/>)~"
                R"~(<path d="M54 36 L64 26 L74 36 Z" fill="{1}"/><path d="M20 110 Q64 96 108 110 Z" fill="{1}"/>)~",
                look.light, look.near);
            break;
    }
    // These fields are filled in order: the two sky colours, then the glyph, which is painted over
    // the rounded ground.
    return fmt::format(
        R"~(<svg xmlns="http://www.w3.org/2000/svg" width="128" height="128" viewBox="0 0 128 128">)~"
        R"~(<defs><linearGradient id="ground" x1="0" y1="0" x2="1" y2="1"><stop offset="0" stop-color="{}"/>)~"
        R"~(<stop offset="1" stop-color="{}"/></linearGradient></defs>)~"
        R"~(<rect width="128" height="128" rx="28" fill="url(#ground)"/>{}</svg>)~",
        look.sky_top, look.sky_bottom, glyph);
}

}  // namespace mirelo::studio
