#pragma once

#include "dsp/Slicing.h"
#include "dsp/Units.h"
#include "model/Records.h"

#include <algorithm>
#include <cmath>
#include <vector>

// The Drum Loop's pattern: the loop-engine controls as the style adjusts them, the generated
// 16th-note hits of the four roles, the grid they snap to and the 32nd-note doubles.
namespace orvo
{
/** Drum Loop styles, the recipe's styleIndex; any other value adjusts nothing. */
enum DrumLoopStyle : int
{
    DrumTight = 0,
    DrumPunchy = 1,
    DrumBroken = 2,
    DrumTrap = 3,
    DrumDnB = 4,
    DrumPercussive = 5
};

/** One event of the generated pattern. */
struct DrumHit
{
    int role = DrumKick;   // DrumHitRole: 0 kick, 1 snare, 2 hat, 3 perc
    float time = 0.0f;     // in 16th notes from the loop start; bar b starts at 16 b
    float velocity = 1.0f; // 0..1
    bool ghost = false;    // a quiet extra hit, played at 0.4 of its velocity and never doubled
};

/** The loop-engine controls after the profile and the style have adjusted them. */
struct DrumLoopControls
{
    float density = 0.0f;
    float ghost = 0.0f;
    float hatPerc = 0.0f;
    float swing = 0.0f;
    float smooth = 0.0f;
};

/** Density, ghosts, hats, swing and smoothness of a recipe, each 0..1 (a value that is not a
    number counts as 0), with the style's adjustments applied. */
DrumLoopControls drumLoopControls(const PipelineParams& params);

/** The pattern of `bars` bars for a loopPattern (0 Minimal, 1 4x4, 2 Breakbeat, 3 Trap, any
    other value DnB), with ghost hits; random choices come from `seed` alone. */
std::vector<DrumHit> generateDrumPattern(int loopPattern, int bars, float density, float ghost, float hatPerc,
                                         int seed);

/** Moves every hit to the nearest multiple of step (in 16ths; halves away from zero). */
void snapDrumHitsToGrid(std::vector<DrumHit>& hits, float step);

/** 32nd-note doubles: each non-ghost hit before the last half 16th may get a quieter copy half
    a 16th later, by a chance that grows with hatPerc (hats) or density (other roles). */
void addThirtySecondDoubles(std::vector<DrumHit>& hits, int bars, float density, float hatPerc, int seed);
} // namespace orvo
