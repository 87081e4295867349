#pragma once
// The colours of plotted simulation series: every observed expression gets a
// hue of its own, spread evenly around the colour circle, and its runs ever
// paler shades of it. A colour is 0xRRGGBB.

#include <cstdint>
#include <string>

/// The colour of shade c of a shades and hue d of b hues (saturation
/// 1 - 0.35 c / a, hue 360 d / b degrees, full value), in single precision.
/// A hue past 360 degrees gives white. Pre: a > 0 and b > 0.
uint32_t seriesColour(uint64_t a, uint64_t b, uint64_t c, uint64_t d);

/// Six lower-case hexadecimal digits, zero-filled ("00ff00").
std::string colourToHex(uint32_t colour);

/// Hue h in degrees, saturation s and value v (both clamped to [0, 1]) as a
/// colour; a hue outside [0, 360] gives the grey of value v.
uint32_t hsvToRgb(float h, float s, float v);

/// Scales the colour so that its Euclidean length is 255; black stays black.
void normaliseBrightness(uint32_t& colour);
