/*
 * Registers four pictures of the target selector: as constructed, and with three choices of target
 * on one shared set of affinities. The second argument of setAffinities changes between those
 * three, from 0.2 to 0.8 to 0.21, and the last is 1256 wide instead of 1456.
 */
#include "Gallery.h"

#include "ui/TargetSelector.h"

namespace orvo::gallery
{
namespace
{
using ui::TargetSelector;

constexpr int width = 1456, height = 166;

// A drum loop as the analysis might see it: strong for loops, weak for the one-shots.
constexpr std::array<float, numTargetTypes> drumLoopAffinities { 0.31f, 0.12f, 0.58f, 0.22f, 0.91f,
                                                                 0.47f, 0.35f, 0.28f, 0.064f, 0.734f };

const ShotRegistration shots {
    { shotOf<TargetSelector>("target-hub", "drum-loop", width, height),
      shotOf<TargetSelector>("target-hub", "ambience-loop-unsure", width, height,
                             [](TargetSelector& hub)
                             {
                                 hub.setAffinities(drumLoopAffinities, 0.2f); // not confident: no figures
                                 hub.selectTargetByName("Ambience Loop");
                             }),
      shotOf<TargetSelector>("target-hub", "braam-affinities", width, height,
                             [](TargetSelector& hub)
                             {
                                 // The figures are those of the unsure shot, so the pictures
                                 // differ only through the confidence and the chosen target.
                                 hub.setAffinities(drumLoopAffinities, 0.8f);
                                 hub.selectTargetByName("Braam");
                             }),
      shotOf<TargetSelector>("target-hub", "reverse-swell-narrow", 1256, height,
                             [](TargetSelector& hub)
                             {
                                 // Just above the 0.2 of the unsure shot. The target type is set
                                 // before the variant, as the variant is chosen within it.
                                 hub.setAffinities(drumLoopAffinities, 0.21f);
                                 hub.setTargetType(Whoosh);
                                 hub.selectVariant(VariantReverseSwell);
                             }) }
};
} // namespace
} // namespace orvo::gallery
