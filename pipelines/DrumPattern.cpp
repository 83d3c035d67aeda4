/*
 * Turns the recipe's parameters into drum controls and those into a list of hits timed in
 * 16th-note steps from the loop start. The generator writes the bars in order and then appends
 * ghost hits, so the list is not sorted by time. Two further passes edit a finished list in place:
 * one rounds times to a grid, the other appends quieter repeats half a step later. Choices come
 * from seeded generators, so adding, removing or reordering a draw changes what follows it.
 */
#include "pipelines/DrumPattern.h"

#include "dsp/Random.h"

#include <array>

namespace orvo
{
namespace
{
constexpr uint32_t doublingSeedOffset = 4789;

// Hits added here are not ghosts, which keeps them eligible for doubling later.
void addHit(std::vector<DrumHit>& hits, int role, float time, float velocity)
{
    hits.push_back({ role, time, velocity, false });
}

/** Draws U; when chance > U a hat at time with velocity scale x U' + offset (U' drawn only
    then). */
void maybeAddHat(std::vector<DrumHit>& hits, std::mt19937& rng, float chance, float time, float scale,
                 float offset)
{
    // A miss uses one draw and a hit two, so changing one chance also shifts the outcome of later
    // steps.
    if (chance > rnd::uniform01(rng))
        addHit(hits, DrumHat, time, scale * rnd::uniform01(rng) + offset);
}

void addBar(std::vector<DrumHit>& hits, std::mt19937& rng, int loopPattern, float s, float density, float hatPerc)
{
    switch (loopPattern)
    {
        case 0: // Minimal
            addHit(hits, DrumKick, s, 1.0f);
            // A plain threshold with no draw, so every bar of this pattern is the same.
            if (density > 0.3f)
                addHit(hits, DrumSnare, s + 8.0f, 0.9f);
            break;
        case 1: // 4x4
            for (int k = 0; k < 4; ++k)
                addHit(hits, DrumKick, s + 4.0f * static_cast<float>(k), 1.0f);
            addHit(hits, DrumSnare, s + 4.0f, 0.95f);
            addHit(hits, DrumSnare, s + 12.0f, 0.95f);
            for (int k = 0; k < 8; ++k)
                maybeAddHat(hits, rng, hatPerc, s + 2.0f * static_cast<float>(k), 0.3f, 0.6f);
            break;
        case 2: // Breakbeat
            addHit(hits, DrumKick, s, 1.0f);
            addHit(hits, DrumKick, s + 6.0f, 0.85f);
            addHit(hits, DrumKick, s + 10.0f, 0.9f);
            addHit(hits, DrumSnare, s + 4.0f, 1.0f);
            addHit(hits, DrumSnare, s + 12.0f, 0.95f);
            // Odd steps only: the kicks and snares above all sit on even ones.
            for (int i = 1; i < 16; i += 2)
                maybeAddHat(hits, rng, 0.7f * hatPerc, s + static_cast<float>(i), 0.3f, 0.5f);
            break;
        case 3: // Trap
            addHit(hits, DrumKick, s, 1.0f);
            // Drawn anew for each bar, so the extra kick can come and go within a loop.
            if (density > rnd::uniform01(rng))
                addHit(hits, DrumKick, s + 7.0f, 0.9f);
            addHit(hits, DrumSnare, s + 8.0f, 1.0f);
            // Hats thicken over the last four steps: hatPerc 0.5 gives a chance of 0.3 up to step
            // 11, then 0.75.
            for (int i = 0; i < 16; ++i)
                maybeAddHat(hits, rng, (i < 12 ? 0.6f : 1.5f) * hatPerc, s + static_cast<float>(i), 0.5f, 0.4f);
            break;
        // Also catches any index without a case of its own.
        default: // DnB
            addHit(hits, DrumKick, s, 1.0f);
            addHit(hits, DrumKick, s + 10.0f, 0.9f);
            addHit(hits, DrumSnare, s + 4.0f, 1.0f);
            addHit(hits, DrumSnare, s + 12.0f, 1.0f);
            for (int j = 0; j < 16; ++j)
                maybeAddHat(hits, rng, hatPerc, s + static_cast<float>(j), 0.4f, 0.5f);
            break;
    }
}

/** Number of ghost hits; limited to one per 16th so no recipe value can ask for more. */
int ghostCount(int bars, float ghost, float density)
{
    const float sixteenths = 16.0f * static_cast<float>(bars);
    const float n = sixteenths * ghost * density * 0.3f;
    // The finite check and the cap come before the cast, since converting NaN or an oversized
    // float to int is undefined. Four bars with ghost and density 0.5 give 64 x 0.25 x 0.3 = 4.8,
    // so 4 hits.
    return std::isfinite(n) && n > 0.0f ? static_cast<int>(std::min(n, sixteenths)) : 0;
}

/** How a style moves the controls: factors on swing, ghost and smoothness, then amounts added to
    density, ghost, hat/perc and swing, each sum at most 1. */
struct DrumStyleNudge
{
    float swingFactor, ghostFactor, smoothFactor;
    float densityBoost, ghostBoost, hatPercBoost, swingBoost;
};

// Indexed by DrumLoopStyle.
constexpr std::array<DrumStyleNudge, 6> drumStyleNudges { {
    //  swing x, ghost x, smooth x, +density, +ghost, +hat/perc, +swing
    { 0.35f, 0.35f, 0.35f, 0.0f, 0.0f, 0.0f, 0.0f },   // Tight
    { 1.0f, 1.0f, 0.2f, 0.1f, 0.0f, 0.0f, 0.0f },      // Punchy
    { 1.0f, 1.0f, 1.0f, 0.0f, 0.35f, 0.0f, 0.28f },    // Broken
    { 1.0f, 1.0f, 1.0f, 0.0f, 0.2f, 0.32f, 0.0f },     // Trap
    { 1.0f, 1.0f, 0.25f, 0.25f, 0.0f, 0.18f, 0.0f },   // DnB
    { 1.0f, 1.0f, 1.0f, 0.15f, 0.0f, 0.4f, 0.0f },     // Percussive
} };

float boosted(float value, float boost)
{
    return boost > 0.0f ? std::min(value + boost, 1.0f) : value;
}

void nudgeForStyle(DrumLoopControls& c, const DrumStyleNudge& nudge)
{
    // The factor applies before the boost: under Broken, swing 0.5 becomes 0.78 and 0.8 is capped
    // at 1.
    c.swing = boosted(c.swing * nudge.swingFactor, nudge.swingBoost);
    c.ghost = boosted(c.ghost * nudge.ghostFactor, nudge.ghostBoost);
    c.smooth *= nudge.smoothFactor;
    c.density = boosted(c.density, nudge.densityBoost);
    c.hatPerc = boosted(c.hatPerc, nudge.hatPercBoost);
}
} // namespace

DrumLoopControls drumLoopControls(const PipelineParams& params)
{
    const auto& profile = params.profile;
    DrumLoopControls c;
    c.density = clampUnit(params.density * (0.9f + 0.2f * profile.transientWeight));
    c.ghost = clampUnit(params.ghostNotes);
    c.hatPerc = clampUnit(params.hatPerc);
    // param3 is neutral at 0.5; 0 and 1 move swing by -0.15 and +0.15.
    c.swing = clampUnit(params.swing + (params.param3 - 0.5f) * 0.3f);
    c.smooth = clampUnit(params.smoothness * (1.0f - 0.25f * profile.roughness));
    // An index outside the table leaves the controls as they are.
    if (params.styleIndex >= 0 && params.styleIndex < static_cast<int>(drumStyleNudges.size()))
        nudgeForStyle(c, drumStyleNudges[static_cast<size_t>(params.styleIndex)]);
    return c;
}

std::vector<DrumHit> generateDrumPattern(int loopPattern, int bars, float density, float ghost, float hatPerc,
                                         int seed)
{
    std::vector<DrumHit> hits;
    auto rng = rnd::makeGenerator(seed);
    for (int b = 0; b < bars; ++b)
        addBar(hits, rng, loopPattern, 16.0f * static_cast<float>(b), density, hatPerc);
    // Written as a negation so that a NaN ghost returns here too.
    if (!(ghost > 0.1f))
        return hits;
    const int n = ghostCount(bars, ghost, density);
    const float sixteenths = 16.0f * static_cast<float>(bars);
    for (int g = 0; g < n; ++g)
    {
        // Truncation puts the ghost on a whole step, which other hits may already occupy.
        const float time = static_cast<float>(static_cast<int>(rnd::uniform01(rng) * sixteenths));
        const float velocity = 0.3f * rnd::uniform01(rng) + 0.2f;
        const int role = rnd::uniform01(rng) > 0.5f ? DrumSnare : DrumPerc;
        hits.push_back({ role, time, velocity, true });
    }
    return hits;
}

void snapDrumHitsToGrid(std::vector<DrumHit>& hits, float step)
{
    // step is in 16ths and must not be zero. Halves round away from zero: with step 2, time 7
    // becomes 8.
    for (auto& hit : hits)
        hit.time = std::round(hit.time / step) * step;
}

void addThirtySecondDoubles(std::vector<DrumHit>& hits, int bars, float density, float hatPerc, int seed)
{
    auto rng = rnd::makeGenerator(seed, doublingSeedOffset);
    // A double lands half a step after its hit, so a hit must start before this to keep the double
    // inside the loop: 15.5 for one bar.
    const float lastStart = 16.0f * static_cast<float>(bars) - 0.5f;
    // Fixed before the loop so that appended doubles are not doubled in turn.
    const size_t originals = hits.size();
    for (size_t i = 0; i < originals; ++i)
    {
        // A copy, because push_back may reallocate and leave a reference dangling.
        const DrumHit hit = hits[i];
        if (hit.ghost || !(hit.time < lastStart))
            continue;
        const bool isHat = hit.role == DrumHat;
        const float chance = isHat ? 0.62f * hatPerc + 0.28f : 0.36f * density + 0.08f;
        // Doubles of other roles are marked as ghosts, hat doubles are not. A kick at velocity 1.0
        // repeats at 0.46.
        if (rnd::uniform01(rng) < chance)
            hits.push_back({ hit.role, hit.time + 0.5f, hit.velocity * (isHat ? 0.68f : 0.46f), !isHat });
    }
}

} // namespace orvo
