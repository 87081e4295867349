/*
 * Turns hues, saturations and brightness into packed 24-bit colours for plots. Both seriesColour
 * and hsvToRgb settle out-of-range input first and then share fromHue for the conversion, while
 * colourToHex and normaliseBrightness work on a finished colour. The functions keep no state.
 */
#include "statistical/plot_colours.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

uint32_t pack(uint32_t r, uint32_t g, uint32_t b) { return (r << 16) | (g << 8) | b; }

/// The hue-saturation-value conversion at value `top` (0 to 255).
uint32_t fromHue(float h, float s, uint32_t top)
{
    const float h6 = h / 60.0f;
    const auto i = static_cast<int32_t>(std::floor(h6));
    float f = h6 - static_cast<float>(i);
    // Flipping the fraction in even sectors makes x rise there and fall in odd ones, so
    // neighbouring sectors meet without a jump. Hue 90 at s = 1 and top = 255 gives i = 1, f =
    // 0.5, x = 128 and p = 0, packed as 0x80FF00.
    if (i % 2 == 0) f = 1.0f - f;
    const auto topF = static_cast<float>(top);
    const auto p = static_cast<uint32_t>(std::lround((1.0f - s) * topF));
    const auto x = static_cast<uint32_t>(std::lround((1.0f - s * f) * topF));
    switch (i) {
    case 0: return pack(top, x, p);
    case 1: return pack(x, top, p);
    case 2: return pack(p, top, x);
    case 3: return pack(p, x, top);
    case 4: return pack(x, p, top);
    case 5: return pack(top, p, x);
    default: return 0xFFFFFF;  // h = 360
    }
}

}  // namespace

uint32_t seriesColour(uint64_t a, uint64_t b, uint64_t c, uint64_t d)
{
    // For a = 2, b = 4, c = 1, d = 1 the saturation is 0.825 and the hue 90, which gives 0x96FF2D.
    // The clamp matters once c exceeds about 2.86 a, where the saturation would turn negative.
    const float s = std::clamp(1.0f - (0.35f / static_cast<float>(a)) * static_cast<float>(c), 0.0f, 1.0f);
    const float h = (360.0f / static_cast<float>(b)) * static_cast<float>(d);
    if (h > 360.0f) return 0xFFFFFF;
    return fromHue(h, s, 255);
}

std::string colourToHex(uint32_t colour)
{
    char text[16];
    std::snprintf(text, sizeof text, "%06x", colour);
    return text;
}

uint32_t hsvToRgb(float h, float s, float v)
{
    s = std::clamp(s, 0.0f, 1.0f);
    uint32_t top = 0;
    if (v > 1.0f) top = 255;
    else if (v >= 0.0f) top = static_cast<uint8_t>(v * 255.0f);
    if (h < 0.0f || h > 360.0f) return pack(top, top, top);
    return fromHue(h, s, top);
}

void normaliseBrightness(uint32_t& colour)
{
    const double r = (colour >> 16) & 0xFF;
    const double g = (colour >> 8) & 0xFF;
    const double b = colour & 0xFF;
    const double m = std::max({r, g, b});
    // Black has no length to scale by, and the divisions by m below would be by zero.
    if (m == 0) return;
    const double length = m * std::sqrt((r / m) * (r / m) + (g / m) * (g / m) + (b / m) * (b / m));
    auto scale = [&](double channel) {
        return static_cast<uint32_t>(std::clamp(std::round(channel * 255.0 / length), 0.0, 255.0));
    };
    // Grey 0x808080 has length 128 * sqrt(3), about 221.7, so each channel becomes 128 * 255 /
    // 221.7, rounded to 147, or 0x939393.
    colour = pack(scale(r), scale(g), scale(b));
}
