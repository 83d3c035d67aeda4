#pragma once

// The four images compiled into the plug-in: two SVG logos and the knob and fader film strips.
namespace orvo
{
namespace embedded
{
extern const char* const Logo_ONLY_WhiteOrange_svg;
extern const int Logo_ONLY_WhiteOrange_svgSize;
extern const char* const Logo_WhiteOrangeFull_svg;
extern const int Logo_WhiteOrangeFull_svgSize;
extern const char* const fader_horizontal_png;
extern const int fader_horizontal_pngSize;
extern const char* const big_knob_png;
extern const int big_knob_pngSize;
} // namespace embedded

/** Frame layout of the film strips: frames stacked top to bottom. */
namespace filmstrip
{
constexpr int knobFrames = 128, knobFrameWidth = 250, knobFrameHeight = 250;
constexpr int faderFrames = 150, faderFrameWidth = 522, faderFrameHeight = 102;
} // namespace filmstrip

/** Returns the bytes of the named resource and stores its length in sizeOut; an empty or
    unknown name gives nullptr and 0. Names are matched by their 31-multiplier hash. */
const char* getNamedResource(const char* name, int& sizeOut);
} // namespace orvo
