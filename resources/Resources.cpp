/*
 * Finds one of four embedded images by hashing the requested name and switching over the hashes of
 * the four known names, which are computed at compile time.
 */
#include "resources/Resources.h"

#include <cstdint>

namespace orvo
{
namespace
{
constexpr uint32_t nameHash(const char* name)
{
    uint32_t h = 0;
    // The cast through signed char sign-extends bytes from 0x80 up, so the hash is the same
    // whether plain char is signed or not. For "ab" the result is 97 * 31 + 98 = 3105.
    for (; *name != 0; ++name)
        h = h * 31u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*name)));
    return h;
}

constexpr uint32_t logoMarkHash = nameHash("Logo_ONLY_WhiteOrange_svg");
constexpr uint32_t logoFullHash = nameHash("Logo_WhiteOrangeFull_svg");
constexpr uint32_t faderHash = nameHash("fader_horizontal_png");
constexpr uint32_t knobHash = nameHash("big_knob_png");
static_assert(logoMarkHash != logoFullHash && logoMarkHash != faderHash && logoMarkHash != knobHash
              && logoFullHash != faderHash && logoFullHash != knobHash && faderHash != knobHash);
} // namespace

const char* getNamedResource(const char* name, int& sizeOut)
{
    // Set first so that both nullptr returns below leave a length of 0.
    sizeOut = 0;
    if (name == nullptr || *name == 0)
        return nullptr;

    switch (nameHash(name))
    {
        case logoMarkHash: sizeOut = embedded::Logo_ONLY_WhiteOrange_svgSize; return embedded::Logo_ONLY_WhiteOrange_svg;
        case logoFullHash: sizeOut = embedded::Logo_WhiteOrangeFull_svgSize; return embedded::Logo_WhiteOrangeFull_svg;
        case faderHash: sizeOut = embedded::fader_horizontal_pngSize; return embedded::fader_horizontal_png;
        case knobHash: sizeOut = embedded::big_knob_pngSize; return embedded::big_knob_png;
        default: return nullptr;
    }
}
} // namespace orvo
