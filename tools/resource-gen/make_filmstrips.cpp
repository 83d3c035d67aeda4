// Draws the two film strips the editor's controls use: a rotary knob (128 frames of 250 x 250)
// and a horizontal fader (150 frames of 522 x 102), each stacked top to bottom in one 8-bit
// RGBA PNG. Shapes are signed-distance fields, so every edge is anti-aliased.
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;

// Channels run from 0 to 1 with straight alpha: the colour is not multiplied by a. They become
// bytes in put.
struct Rgba
{
    double r, g, b, a;
};

const Rgba accent { 0xf7 / 255.0, 0x63 / 255.0, 0x07 / 255.0, 1.0 };
const Rgba bodyDark { 0.11, 0.11, 0.12, 1.0 };
const Rgba bodyLight { 0.22, 0.22, 0.24, 1.0 };
const Rgba trackColour { 0.17, 0.17, 0.19, 1.0 };
const Rgba pointerColour { 0.97, 0.97, 0.97, 1.0 };

// Turns a distance in pixels, negative inside the shape, into an opacity over a ramp one pixel
// wide: -0.5 or less gives 1, 0 on the edge gives 0.5, and 0.5 or more gives 0.
double coverage(double signedDistance) { return std::clamp(0.5 - signedDistance, 0.0, 1.0); }

// Source-over compositing in straight alpha.
void blend(Rgba& dst, const Rgba& src, double amount)
{
    // Leaving here when nothing is added also keeps outA above zero for the divisions below. Half
    // coverage of an opaque colour on an empty pixel gives outA 0.5 and the full source colour, so
    // edges do not darken.
    const double a = src.a * amount;
    if (a <= 0.0)
        return;
    const double outA = a + dst.a * (1.0 - a);
    dst.r = (src.r * a + dst.r * dst.a * (1.0 - a)) / outA;
    dst.g = (src.g * a + dst.g * dst.a * (1.0 - a)) / outA;
    dst.b = (src.b * a + dst.b * dst.a * (1.0 - a)) / outA;
    dst.a = outA;
}

Rgba mix(const Rgba& a, const Rgba& b, double t)
{
    return { a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t };
}

// Distance to the nearest point of the segment: t is the projection onto it, clamped so that
// points beyond an end measure to that end. The two ends must differ, or the division is by zero.
double segmentDistance(double px, double py, double ax, double ay, double bx, double by)
{
    const double dx = bx - ax, dy = by - ay;
    const double t = std::clamp(((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

// Shrinks the box by the radius, measures to that inner box and takes the radius off again, which
// rounds the corners. For the fader thumb (16, 34, radius 8) the centre has qx -8 and qy -26, so
// the result is -8 - 8 = -16: 16 px inside the nearest edge.
double roundedRectDistance(double px, double py, double cx, double cy, double halfW, double halfH, double radius)
{
    const double qx = std::abs(px - cx) - halfW + radius;
    const double qy = std::abs(py - cy) - halfH + radius;
    return std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) + std::min(std::max(qx, qy), 0.0) - radius;
}

// Here y counts rows of the whole strip, not of one frame; callers add the frame's offset.
void put(std::vector<uint8_t>& image, int width, int x, int y, const Rgba& c)
{
    uint8_t* p = &image[(static_cast<size_t>(y) * width + x) * 4];
    p[0] = static_cast<uint8_t>(std::lround(std::clamp(c.r, 0.0, 1.0) * 255.0));
    p[1] = static_cast<uint8_t>(std::lround(std::clamp(c.g, 0.0, 1.0) * 255.0));
    p[2] = static_cast<uint8_t>(std::lround(std::clamp(c.b, 0.0, 1.0) * 255.0));
    p[3] = static_cast<uint8_t>(std::lround(std::clamp(c.a, 0.0, 1.0) * 255.0));
}

// The knob turns through 270 degrees, from lower left (value 0) to lower right (value 1).
void drawKnobFrame(std::vector<uint8_t>& image, int frame, int frames)
{
    constexpr int size = 250;
    // Dividing by frames - 1 makes the last frame reach exactly 1 (127 / 127), so at least two
    // frames are needed.
    const double value = static_cast<double>(frame) / (frames - 1);
    // From -135 to +135 degrees, so value 0.5 points straight up. The range stays clear of the
    // jump of atan2 at 180 degrees, which falls in the gap at the bottom.
    const double startAngle = -0.75 * pi, sweep = 1.5 * pi;
    const double valueAngle = startAngle + sweep * value;
    const double c = size / 2.0, ringRadius = 110.0, ringHalfWidth = 7.0, bodyRadius = 92.0;

    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            // Sampled at the pixel's centre, relative to the middle of the frame.
            const double px = x + 0.5 - c, py = y + 0.5 - c;
            const double r = std::hypot(px, py);
            const double angle = std::atan2(px, -py); // 0 at the top, clockwise positive
            Rgba pixel { 0, 0, 0, 0 };

            // A band from radius 103 to 117, inside the 125 px from the centre to the frame's
            // edge.
            const double ring = std::abs(r - ringRadius) - ringHalfWidth;
            if (angle >= startAngle && angle <= startAngle + sweep)
                blend(pixel, trackColour, coverage(ring));
            if (angle >= startAngle && angle <= valueAngle)
                blend(pixel, accent, coverage(ring));

            // 1 at the top of the body and 0 at its bottom, so the knob looks lit from above.
            const double shade = std::clamp(0.5 - py / (2.0 * bodyRadius), 0.0, 1.0);
            // The product of the two coverages leaves a dark rim between radius 92 and 96, just
            // outside the body and clear of the ring.
            blend(pixel, Rgba { 0, 0, 0, 0.45 }, coverage(r - bodyRadius - 4.0) * coverage(-(r - bodyRadius)));
            blend(pixel, mix(bodyDark, bodyLight, shade), coverage(r - bodyRadius));

            // The pointer runs from radius 36 to 78. Image y grows downwards, hence the minus
            // before the cosine: at angle 0 the tip is at (0, -78), straight up.
            const double tipX = std::sin(valueAngle) * (bodyRadius - 14.0);
            const double tipY = -std::cos(valueAngle) * (bodyRadius - 14.0);
            const double baseX = std::sin(valueAngle) * 36.0, baseY = -std::cos(valueAngle) * 36.0;
            // Taking 5 off the distance to a line gives a bar 10 px wide with round ends; it
            // reaches radius 83 and so stays on the body.
            blend(pixel, pointerColour, coverage(segmentDistance(px, py, baseX, baseY, tipX, tipY) - 5.0));

            put(image, size, x, frame * size + y, pixel);
        }
}

// Paints from back to front: track, filled part, shadow, thumb, grip. Later layers cover earlier
// ones, so the order matters.
void drawFaderFrame(std::vector<uint8_t>& image, int frame, int frames)
{
    constexpr int width = 522, height = 102;
    const double value = static_cast<double>(frame) / (frames - 1);
    // The thumb's track starts 56 px into the frame and is 402 px long: the look and feel maps
    // exactly that span onto the slider's width.
    const double cy = height / 2.0, left = 56.0, right = left + 402.0;
    // Runs from 56 in the first frame to 458 in the last.
    const double thumbX = left + (right - left) * value;

    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const double px = x + 0.5, py = y + 0.5;
            Rgba pixel { 0, 0, 0, 0 };
            const double track = roundedRectDistance(px, py, width / 2.0, cy, (right - left) / 2.0 + 6.0, 6.0, 6.0);
            blend(pixel, trackColour, coverage(track));
            // The fill stops at the thumb's centre without a soft edge; the opaque thumb, 16 px to
            // either side, hides the cut.
            if (px <= thumbX)
                blend(pixel, accent, coverage(track));

            const double shadow = roundedRectDistance(px, py + 2.0, thumbX, cy, 16.0, 34.0, 8.0);
            blend(pixel, Rgba { 0, 0, 0, 0.4 }, coverage(shadow - 2.0));
            const double thumb = roundedRectDistance(px, py, thumbX, cy, 16.0, 34.0, 8.0);
            // Spans the thumb's 68 px height: 1 at its top edge, 0 at its bottom.
            const double shade = std::clamp((cy + 34.0 - py) / 68.0, 0.0, 1.0);
            blend(pixel, mix(bodyDark, bodyLight, shade), coverage(thumb));
            const double grip = roundedRectDistance(px, py, thumbX, cy, 2.0, 22.0, 2.0);
            blend(pixel, accent, coverage(grip));

            put(image, width, x, frame * height + y, pixel);
        }
}

// Writes 8-bit RGBA rows of width * 4 bytes from top to bottom; returns false when the file cannot
// be opened, encoded or closed.
bool writePng(const std::string& path, const std::vector<uint8_t>& image, int width, int height)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back to this setjmp, which then returns non-zero and
    // enters the clean-up branch. The null tests come first because png_jmpbuf needs a valid png.
    if (png == nullptr || info == nullptr || setjmp(png_jmpbuf(png)))
    {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_compression_level(png, 6);
    // The header fields must be set before png_write_info, and that must come before the first
    // row.
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y)
        png_write_row(png, &image[static_cast<size_t>(y) * width * 4]);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Closing flushes buffered bytes, so a write that fails this late still counts as a failure.
    return std::fclose(file) == 0;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: make_filmstrips OUTPUT_DIR\n");
        return 2;
    }
    const std::string dir = argv[1];

    // These sizes must match the constants inside the draw functions, which compute pixel offsets
    // from their own; a mismatch would misplace pixels or write past the buffer.
    constexpr int knobFrames = 128, knobSize = 250;
    std::vector<uint8_t> knob(static_cast<size_t>(knobSize) * knobSize * knobFrames * 4);
    for (int f = 0; f < knobFrames; ++f)
        drawKnobFrame(knob, f, knobFrames);

    constexpr int faderFrames = 150, faderWidth = 522, faderHeight = 102;
    std::vector<uint8_t> fader(static_cast<size_t>(faderWidth) * faderHeight * faderFrames * 4);
    for (int f = 0; f < faderFrames; ++f)
        drawFaderFrame(fader, f, faderFrames);

    // The directory must exist, as fopen creates none. If the knob strip fails, the fader strip is
    // not attempted.
    if (!writePng(dir + "/big_knob.png", knob, knobSize, knobSize * knobFrames)
        || !writePng(dir + "/fader_horizontal.png", fader, faderWidth, faderHeight * faderFrames))
    {
        std::fprintf(stderr, "make_filmstrips: could not write into %s\n", dir.c_str());
        return 1;
    }
    return 0;
}
