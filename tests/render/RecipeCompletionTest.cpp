/*
 * Checks how a rough recipe becomes one that a pipeline can render, mostly with tables of inputs
 * and expected values. finaliseParams is at the centre: from a recipe, an analysis, a source class
 * and a target it brings the controls within their limits, settles the root note and the mode of
 * the key, and fills in the render profile. smartRandomParams draws a recipe from a seed and
 * returns it already completed, so passing it through finaliseParams again must change nothing.
 * The Rhythm fold and the candidate counts are separate functions with tests of their own.
 */
#include "render/RecipeCompletion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

// Recipe completion: the limits each source class and target put on intensity and the macros,
// the root note by key mode, the render profile's table, completion that can be repeated
// safely, the Smart Random recipes a seed gives, and the Rhythm values folded into the loop
// engine's amounts.
using namespace orvo;

namespace
{
// The other fields keep their defaults, so a test states just what its rule reads.
AnalysisResult analysisWith(float pitchConfidence, int rootNote = 57)
{
    AnalysisResult analysis;
    analysis.pitchConfidence = pitchConfidence;
    analysis.rootNote = rootNote;
    return analysis;
}

// Ordered comparisons with a NaN are false, so limits alone cannot be trusted to bring it into
// range; completion has to replace it with a default.
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
} // namespace

TEST(RecipeCompletion, IntensityAndMacrosStayWithinTheirClassAndTargetLimits)
{
    struct Case
    {
        const char* name;
        int sourceClass, target;
        float intensity, param1, param4;
        // The values expected after completion, in the order of the three inputs above.
        float wantIntensity, wantParam1, wantParam4;
    };
    // The limits depend on the pair of class and target. For noise and ambience into an atmosphere
    // the intensity is first scaled by 0.7 and then held in its bounds: 1.0 gives 0.7, 0.5 gives
    // 0.35, and 0.2 would give 0.14 but stops at 0.2.
    const Case cases[] {
        { "kick into a riser is at least 0.5", Kick, Riser, 0.3f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f },
        { "kick into a drum loop keeps 0.3", Kick, DrumLoop, 0.3f, 0.5f, 0.5f, 0.3f, 0.5f, 0.5f },
        { "snare into a downer", SnareClap, Downer, 0.2f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f },
        { "noise into an atmosphere at 1.0", NoiseTexture, Atmosphere, 1.0f, 0.5f, 0.5f, 0.7f, 0.5f, 0.5f },
        { "ambience into an atmosphere is gentler", AmbienceClass, Atmosphere, 0.5f, 0.5f, 0.5f, 0.35f, 0.5f, 0.5f },
        { "gentler but at least 0.2", NoiseTexture, Atmosphere, 0.2f, 0.5f, 0.5f, 0.2f, 0.5f, 0.5f },
        { "every other pair: 0.2..1", Vocal, Whoosh, 0.05f, 0.5f, 0.5f, 0.2f, 0.5f, 0.5f },
        { "bass into a riser lifts param1", Bass, Riser, 0.7f, 0.1f, 0.5f, 0.7f, 0.4f, 0.5f },
        { "bass into a downer keeps it", Bass, Downer, 0.7f, 0.1f, 0.5f, 0.7f, 0.1f, 0.5f },
        { "a riser's param4 may fall", LeadMelodic, Riser, 0.7f, 0.5f, -0.8f, 0.7f, 0.5f, -0.8f },
        { "other targets clamp param4 at 0", LeadMelodic, DrumLoop, 0.7f, 1.5f, -0.8f, 0.7f, 1.0f, 0.0f },
        { "a riser's param4 ends at 1", LeadMelodic, Riser, 2.0f, -1.0f, 1.5f, 1.0f, 0.0f, 1.0f },
        { "controls that are not numbers take their defaults", Kick, Riser, notANumber, notANumber, notANumber, 0.7f, 0.5f, 0.5f },
        { "an unknown target", Kick, 12, 1.5f, 0.5f, 0.5f, 1.0f, 0.5f, 0.5f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        PipelineParams recipe;
        recipe.intensity = c.intensity;
        recipe.param1 = c.param1;
        recipe.param4 = c.param4;
        // Out of range in each row: 7 must come back as 1 and the aux amount of -1 as 0, whatever
        // the class and target.
        recipe.param2 = 7.0f;
        recipe.auxAmount = -1.0f;
        const auto done = finaliseParams(recipe, analysisWith(0.0f), c.sourceClass, c.target);
        EXPECT_FLOAT_EQ(done.intensity, c.wantIntensity);
        EXPECT_FLOAT_EQ(done.param1, c.wantParam1);
        EXPECT_FLOAT_EQ(done.param4, c.wantParam4);
        EXPECT_EQ(done.param2, 1.0f);
        EXPECT_EQ(done.auxAmount, 0.0f);
        EXPECT_EQ(done.sourceClass, c.sourceClass);
        // The mark is set for the unknown target 12 too, so a recipe counts as completed even
        // where no target rule applied.
        EXPECT_TRUE(done.profile.completed);
        // The bounds that callers can ask for must agree with what completion did to the
        // intensity, including its floor of 0.5 for a kick into a riser.
        const auto bounds = intensityBounds(c.sourceClass, c.target);
        EXPECT_GE(done.intensity, bounds.lower);
        EXPECT_LE(done.intensity, bounds.upper);
    }
}

TEST(RecipeCompletion, RootNoteFollowsTheKeyMode)
{
    PipelineParams recipe;
    // 64 differs from the analysed 57, so the result shows which of the two was used.
    recipe.rootNote = 64;
    const int wanted[] { 57, 57, 64, -1 }; // Auto and Host take the analysis, Manual keeps, None has none
    for (int keyMode = 0; keyMode < 4; ++keyMode)
    {
        // finaliseParams returns a new recipe and leaves this one alone, so the note 64 is still
        // there when the loop reaches Manual.
        recipe.keyMode = keyMode;
        EXPECT_EQ(finaliseParams(recipe, analysisWith(0.0f, 57), Bass, BassLoop).rootNote, wanted[keyMode]) << keyMode;
    }
}

TEST(RecipeCompletion, TheKeyEstimateChoosesTheModeOnlyWhenItsTonicIsTheRoot)
{
    // One E3 (52) heard with confidence: the loops' tonic is E whatever the estimate says; its
    // mode is the estimate's only when the estimate's tonic is E too.
    struct Case
    {
        const char* name;
        // keyIndex counts semitones from C: 4 is E, 7 is G, 11 is B, and -1 stands for no key.
        // Note 52 modulo 12 is 4, which is the match the rule looks for.
        int keyMode, keyIndex;
        bool keyIsMinor, major;
    };
    // B major and G major both contain an E, so either could be estimated from this one note, but
    // their mode says nothing about a key on E. In those rows the flag stays false, as it does
    // with manual and no key mode even when the estimate matches.
    const Case cases[] {
        { "E major", 0, 4, false, true },
        { "E minor", 0, 4, true, false },
        { "B major, a fifth off", 0, 11, false, false },
        { "G major, the relative major", 0, 7, false, false },
        { "no key", 0, -1, false, false },
        { "host key mode, E major", 1, 4, false, true },
        { "manual key mode, E major", 2, 4, false, false },
        { "no key mode, E major", 3, 4, false, false },
    };
    PipelineParams recipe;
    recipe.rootNote = 52; // what a manual key names
    for (const auto& c : cases)
    {
        auto analysis = analysisWith(0.8f, 52);
        analysis.keyIndex = c.keyIndex;
        analysis.keyIsMinor = c.keyIsMinor;
        // The keys that were found share one confidence, so it plays no part in the differences
        // between those rows.
        analysis.keyConfidence = c.keyIndex >= 0 ? 0.7f : 0.0f;
        recipe.keyMode = c.keyMode;
        for (const int target : { int { BassLoop }, int { SynthLoop }, int { MelodicLoop } })
        {
            const auto completed = finaliseParams(recipe, analysis, LeadMelodic, target);
            EXPECT_EQ(completed.profile.majorKey, c.major) << c.name;
            // Mode 3 has no root, which is written as -1. In the other modes the analysis and the
            // manual note are both 52, so this line does not tell them apart;
            // RootNoteFollowsTheKeyMode does.
            EXPECT_EQ(completed.rootNote, c.keyMode == 3 ? -1 : 52) << c.name;
        }
    }
}

TEST(RecipeCompletion, RenderProfileFollowsClassAndTarget)
{
    struct Case
    {
        const char* name;
        int sourceClass, target, variant, style;
        // Zero in each row but one: class none has no nature of its own, and 0.6 makes it tonal,
        // with the same layers and threshold as the tonal downer.
        float pitchConfidence;
        int layer, secondary;
        float threshold;
        // Further expectations of a row. A nullptr here makes an empty function, and calling one
        // throws, so the loop tests it before the call.
        std::function<void(const RenderProfile&)> more;
    };
    // The last row shows the start values: texture 1.1, width 1.025, roughness 0.18 and threshold
    // 0.5. The other rows can be read against them; the synth loop, for example, ends 0.05 higher
    // in texture and 0.15 higher in width. Intensity and the four params keep their defaults, so
    // changing a default can move these numbers without any change to the table's rules.
    const Case cases[] {
        { "percussive riser", Kick, Riser, 0, 0, 0.0f, 5, 5, 0.48f,
          [](const RenderProfile& r) {
              EXPECT_FLOAT_EQ(r.densityGain, 1.225f);
              EXPECT_FLOAT_EQ(r.textureGain, 1.435f); // intensity 0.7
              EXPECT_FLOAT_EQ(r.widthGain, 1.225f);
              EXPECT_TRUE(r.preferSegmentStretch && r.percussiveHint && r.transientHint);
              EXPECT_FLOAT_EQ(r.punchGain, 1.18f);
              EXPECT_FLOAT_EQ(r.transientWeight, 0.85f);
              EXPECT_FLOAT_EQ(r.harmonicWeight, 0.3f);
          } },
        { "tonal downer", LeadMelodic, Downer, 0, 0, 0.0f, 5, 1, 0.48f,
          [](const RenderProfile& r) {
              EXPECT_FLOAT_EQ(r.spaceGain, 1.22f);
              EXPECT_FLOAT_EQ(r.subGain, 1.175f);
              EXPECT_FLOAT_EQ(r.textureGain, 1.065f);
              EXPECT_FALSE(r.preferSegmentStretch || r.percussiveHint);
              EXPECT_FLOAT_EQ(r.harmonicWeight, 0.82f);
              EXPECT_FLOAT_EQ(r.characterAmount, 0.62f); // raised from the aux amount 0.5
          } },
        { "class none turns tonal by its pitch", NoSourceClass, Downer, 0, 0, 0.6f, 5, 1, 0.48f, nullptr },
        { "braam", Bass, Impact, VariantBraam, 0, 0.0f, 5, 1, 0.45f,
          [](const RenderProfile& r) {
              // A braam is an impact with another variant. Here the punch falls to 0.78 and the
              // space rises to 1.42, where the plain impact of the next row has 1.495 and 1.075.
              EXPECT_FLOAT_EQ(r.subGain, 1.22f);
              EXPECT_FLOAT_EQ(r.punchGain, 0.78f);
              EXPECT_FLOAT_EQ(r.spaceGain, 1.42f);
              EXPECT_TRUE(r.monoLowEnd && r.percussiveHint);
          } },
        { "impact", Vocal, Impact, 0, 0, 0.0f, 4, 5, 0.45f,
          [](const RenderProfile& r) {
              EXPECT_FLOAT_EQ(r.punchGain, 1.495f);
              EXPECT_FLOAT_EQ(r.spaceGain, 1.075f);
              EXPECT_FLOAT_EQ(r.subGain, 1.125f);
              EXPECT_TRUE(r.percussiveHint && r.transientHint);
          } },
        { "tonal atmosphere: the character is the aux amount's", Vocal, Atmosphere, 0, 0, 0.0f, 1, 5, 0.52f,
          [](const RenderProfile& r) { EXPECT_FLOAT_EQ(r.characterAmount, 0.41f); } },
        { "noise atmosphere", NoiseTexture, Atmosphere, 0, 0, 0.0f, 6, 5, 0.47f,
          [](const RenderProfile& r) {
              // The noise class moves this atmosphere to layer mode 6 with a threshold of 0.47,
              // where the tonal row before it has mode 1 and 0.52.
              EXPECT_FLOAT_EQ(r.noiseWeight, 0.78f);
              EXPECT_FLOAT_EQ(r.densityGain, 1.195f);
              EXPECT_FLOAT_EQ(r.spaceGain, 1.28f);
              EXPECT_FLOAT_EQ(r.widthGain, 1.34f);
          } },
        { "noise keeps a density of 1.18", AmbienceClass, DrumLoop, 0, 0, 0.0f, 2, 5, 0.47f,
          [](const RenderProfile& r) { EXPECT_FLOAT_EQ(r.densityGain, 1.18f); } },
        { "drum loop", DrumLoopClass, DrumLoop, 0, 0, 0.0f, 2, 5, 0.52f,
          [](const RenderProfile& r) {
              EXPECT_FLOAT_EQ(r.roughness, 0.36f); // 1 - 0.82 + 0.18
              EXPECT_FLOAT_EQ(r.transientWeight, 1.0f);
              EXPECT_FLOAT_EQ(r.punchGain, 1.18f);
          } },
        { "bass loop, style 1", Bass, BassLoop, 0, 1, 0.0f, 1, 5, 0.52f,
          [](const RenderProfile& r) {
              // The style decides the width of a bass loop: 1.12 for style 1, against 0.72 in the
              // row after this one. The low end is mono in spite of the wider setting.
              EXPECT_FLOAT_EQ(r.widthGain, 1.12f);
              EXPECT_FLOAT_EQ(r.subGain, 1.225f);
              EXPECT_TRUE(r.monoLowEnd);
              // Compared exactly, because 1 is the top of the range for a weight and a value held
              // at that limit needs no tolerance.
              EXPECT_EQ(r.harmonicWeight, 1.0f);
          } },
        { "bass loop, other styles", Bass, BassLoop, 0, 2, 0.0f, 1, 5, 0.52f,
          [](const RenderProfile& r) { EXPECT_FLOAT_EQ(r.widthGain, 0.72f); } },
        { "synth loop", Vocal, SynthLoop, 0, 0, 0.0f, 1, 5, 0.52f,
          [](const RenderProfile& r) {
              EXPECT_FLOAT_EQ(r.textureGain, 1.15f);
              EXPECT_FLOAT_EQ(r.widthGain, 1.175f);
              EXPECT_FLOAT_EQ(r.harmonicWeight, 0.95f);
          } },
        { "whoosh, style 5", Vocal, Whoosh, 0, 5, 0.0f, 3, 5, 0.48f, nullptr },
        { "whoosh, other styles", Vocal, Whoosh, 0, 4, 0.0f, 6, 5, 0.48f,
          [](const RenderProfile& r) { EXPECT_FLOAT_EQ(r.densityGain, 1.375f); } },
        { "stutter", Kick, Stutter, 0, 0, 0.0f, 2, 0, 0.52f,
          [](const RenderProfile& r) {
              // Far above the start value of 0.18, with the same default smoothness as the other
              // rows.
              EXPECT_FLOAT_EQ(r.roughness, 0.82f);
              EXPECT_FLOAT_EQ(r.punchGain, 1.08f);
              EXPECT_FLOAT_EQ(r.transientWeight, 0.95f);
          } },
        { "unknown target: start values only", NoSourceClass, -1, 0, 0, 0.0f, 0, 0, 0.5f,
          [](const RenderProfile& r) {
              EXPECT_FLOAT_EQ(r.textureGain, 1.1f);
              EXPECT_FLOAT_EQ(r.widthGain, 1.025f);
              EXPECT_FLOAT_EQ(r.roughness, 0.18f);
              EXPECT_EQ(r.layerCount, 4);
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        PipelineParams recipe;
        recipe.targetVariant = c.variant;
        recipe.styleIndex = c.style;
        // The character rows depend on this value: the tonal atmosphere gets 0.41 from it, and the
        // tonal downer lifts its result to 0.62. Another amount here would need new numbers in
        // both.
        recipe.auxAmount = 0.5f;
        const auto profile = finaliseParams(recipe, analysisWith(c.pitchConfidence), c.sourceClass, c.target).profile;
        EXPECT_EQ(profile.layerMode, c.layer);
        EXPECT_EQ(profile.secondaryLayerMode, c.secondary);
        EXPECT_FLOAT_EQ(profile.layerThreshold, c.threshold);
        // Neutral controls give no tilt at all; the test of extreme controls below drives it to 1.
        EXPECT_EQ(profile.toneTilt, 0.0f);
        if (c.more)
            c.more(profile);
    }
}

TEST(RecipeCompletion, ProfileLimitsHoldForExtremeControls)
{
    PipelineParams recipe;
    recipe.param1 = 1.0f;
    recipe.param3 = 1.0f;
    recipe.param4 = 1.0f;
    recipe.intensity = 1.0f;
    // Far below the valid range: 1 minus -3 would be a roughness of 4, so the limits have to hold
    // for a control that was never valid as well.
    recipe.smoothness = -3.0f;
    // Runs through the known targets with each source class. NoSourceClass has the highest number,
    // and the inner loop includes it.
    for (int target = 0; target < numTargetTypes; ++target)
        for (int sourceClass = 0; sourceClass <= NoSourceClass; ++sourceClass)
        {
            const auto r = finaliseParams(recipe, analysisWith(0.9f), sourceClass, target).profile;
            // These gains multiply, so they may pass 1 but stay within 0.25 to 2. The next group
            // holds weights and amounts, which are fractions of 1.
            for (float gain : { r.punchGain, r.spaceGain, r.densityGain, r.subGain, r.textureGain, r.widthGain })
            {
                EXPECT_GE(gain, 0.25f);
                EXPECT_LE(gain, 2.0f);
            }
            for (float unit : { r.harmonicWeight, r.transientWeight, r.noiseWeight, r.characterAmount, r.roughness })
            {
                EXPECT_GE(unit, 0.0f);
                EXPECT_LE(unit, 1.0f);
            }
            // The tilt is driven to the top of its range and has to land on it exactly, for each
            // class and target.
            EXPECT_EQ(r.toneTilt, 1.0f);
        }
}

TEST(RecipeCompletion, CompletingACompletedRecipeChangesNothing)
{
    // -1 and numTargetTypes lie just outside the known targets, so unknown targets on both sides
    // are completed twice too.
    for (int target = -1; target <= numTargetTypes; ++target)
        for (int sourceClass = 0; sourceClass <= NoSourceClass; ++sourceClass)
            for (float intensity : { 0.05f, 0.7f, 1.0f })
                for (int keyMode : { 0, 2, 3 })
                {
                    PipelineParams recipe;
                    recipe.intensity = intensity;
                    recipe.keyMode = keyMode;
                    // 0.1 is under the 0.4 that a bass riser asks for, and -0.6 is under the zero
                    // where a drum loop's param4 ends. The first completion thus has something to
                    // change in such pairs, and the second must find it settled.
                    recipe.param1 = 0.1f;
                    recipe.param4 = -0.6f;
                    recipe.targetVariant = target == Impact ? VariantBraam : VariantNone;
                    const auto analysis = analysisWith(0.3f);
                    const auto once = finaliseParams(recipe, analysis, sourceClass, target);
                    // Scaling is the rule most easily applied twice: for noise into an atmosphere
                    // 0.7 becomes 0.49, and a second pass would make it 0.343. Comparing whole
                    // recipes covers the root note and the profile as well.
                    EXPECT_TRUE(finaliseParams(once, analysis, sourceClass, target) == once)
                        << "target " << target << ", class " << sourceClass << ", intensity " << intensity;
                }

    // A candidate changed after completion keeps its own intensity when it is completed again.
    PipelineParams recipe;
    // The default intensity of 0.7 is scaled by 0.7 once, which gives 0.49.
    const auto noise = finaliseParams(recipe, {}, NoiseTexture, Atmosphere);
    EXPECT_FLOAT_EQ(noise.intensity, 0.49f);
    auto candidate = noise;
    // The jittered candidates of a Generate job take this path. Scaled again, 0.59 would shrink to
    // 0.413 and the candidate would come out weaker than it was drawn.
    candidate.intensity = 0.59f;
    EXPECT_FLOAT_EQ(finaliseParams(candidate, {}, NoiseTexture, Atmosphere).intensity, 0.59f);
}

TEST(SmartRandom, RecipesOfAFixedSeedPerTarget)
{
    // Worked out with an independent MT19937 and single-precision arithmetic.
    struct Golden
    {
        int target;
        // At 0.5 the measured 97 BPM is not used and the tempo is drawn, while 0.51 is enough to
        // take it.
        float tempoConfidence;
        int bars;
        float bpm, intensity, param1, param2, param3, param4;
        int loopPattern, rhythmDivision;
        float swing, density, ghostNotes, hatPerc, smoothness, auxAmount;
        int styleIndex;
    };
    // The rows share one seed, so the same draw turns up in different fields: 0.749554396 is the
    // intensity of target 0 and param1 of target 2. Adding, removing or moving a draw therefore
    // shifts the values after it. Fields that a target does not draw keep their defaults, such as
    // the four params of target 4 and the swing of 0.16 in most rows. Nine digits are enough to
    // bring back the exact float.
    const Golden goldens[] {
        { 0, 0.5f, 6, 140.0f, 0.749554396f, 0.669373631f, 0.294075966f, 0.597557545f, -0.45619148f, 1, 1, 0.16f, 0.68f, 0.24f, 0.56f, 0.82f, 0.7f, 5 },
        { 1, 0.5f, 6, 140.0f, 0.749554396f, 0.743248343f, 0.312891185f, 0.397557527f, 0.226285115f, 1, 1, 0.16f, 0.68f, 0.24f, 0.56f, 0.82f, 0.7f, 5 },
        { 2, 0.5f, 1, 140.0f, 0.802861333f, 0.749554396f, 0.643248379f, 0.188151956f, 0.397557527f, 1, 1, 0.16f, 0.68f, 0.24f, 0.56f, 0.82f, 0.7f, 0 },
        { 3, 0.5f, 13, 140.0f, 0.649554372f, 0.669373631f, 0.194075972f, 0.557069063f, 0.321904272f, 1, 3, 0.16f, 0.68f, 0.24f, 0.56f, 0.82f, 0.7f, 1 },
        { 4, 0.5f, 6, 140.0f, 0.779643536f, 0.5f, 0.5f, 0.5f, 0.5f, 3, 1, 0.357218951f, 0.421904266f, 0.102509469f, 0.793650806f, 0.353031427f, 0.514941454f, 4 },
        { 5, 0.5f, 6, 140.0f, 0.779643536f, 0.669373631f, 0.312891185f, 0.597557545f, 0.0219042599f, 4, 2, 0.16f, 0.68f, 0.24f, 0.56f, 0.82f, 0.631818891f, 0 },
        { 6, 0.5f, 6, 140.0f, 0.749554396f, 0.669373631f, 0.194075972f, 0.597557545f, 0.221904263f, 4, 2, 0.16f, 0.68f, 0.24f, 0.56f, 0.82f, 0.542425156f, 0 },
        { 7, 0.5f, 6, 140.0f, 0.749554396f, 0.669373631f, 0.194075972f, 0.597557545f, 0.221904263f, 4, 2, 0.16f, 0.68f, 0.24f, 0.56f, 0.82f, 0.542425156f, 0 },
        { 8, 0.5f, 3, 140.0f, 0.779643536f, 0.669373631f, 0.494075984f, 0.557069063f, 0.321904272f, 1, 1, 0.16f, 0.68f, 0.24f, 0.56f, 0.82f, 0.857218981f, 1 },
        { 9, 0.5f, 3, 140.0f, 0.779643536f, 0.743248343f, 0.0940759778f, 0.357069045f, 0.0219042599f, 1, 1, 0.16f, 0.68f, 0.24f, 0.56f, 0.82f, 0.8679142f, 1 },
        // A confident tempo is taken as it is, and the draws begin one output earlier.
        { 4, 0.51f, 5, 97.0f, 0.802861333f, 0.5f, 0.5f, 0.5f, 0.5f, 3, 3, 0.238046035f, 0.494075984f, 0.0219042599f, 0.746523678f, 0.402509481f, 0.894920647f, 0 },
    };
    for (const auto& g : goldens)
    {
        // targetTypeName puts the target in the trace, and the confidence tells the two rows of
        // target 4 apart.
        SCOPED_TRACE(std::string(targetTypeName(g.target)) + ", tempo confidence " + std::to_string(g.tempoConfidence));
        auto analysis = analysisWith(0.2f, 50);
        analysis.tempoBpm = 97.0f;
        analysis.tempoConfidence = g.tempoConfidence;
        const auto p = smartRandomParams(g.target, analysis, LeadMelodic, 2024u);
        EXPECT_EQ(p.bars, g.bars);
        // Tempos are whole numbers here and must match exactly; the drawn fractions below get the
        // small tolerance of EXPECT_FLOAT_EQ.
        EXPECT_EQ(p.bpm, g.bpm);
        EXPECT_FLOAT_EQ(p.intensity, g.intensity);
        EXPECT_FLOAT_EQ(p.param1, g.param1);
        EXPECT_FLOAT_EQ(p.param2, g.param2);
        EXPECT_FLOAT_EQ(p.param3, g.param3);
        EXPECT_FLOAT_EQ(p.param4, g.param4);
        EXPECT_EQ(p.loopPattern, g.loopPattern);
        EXPECT_EQ(p.rhythmDivision, g.rhythmDivision);
        EXPECT_FLOAT_EQ(p.swing, g.swing);
        EXPECT_FLOAT_EQ(p.density, g.density);
        EXPECT_FLOAT_EQ(p.ghostNotes, g.ghostNotes);
        EXPECT_FLOAT_EQ(p.hatPerc, g.hatPerc);
        EXPECT_FLOAT_EQ(p.smoothness, g.smoothness);
        EXPECT_FLOAT_EQ(p.auxAmount, g.auxAmount);
        EXPECT_EQ(p.styleIndex, g.styleIndex);
        // The seed stays in the recipe, so the recipe itself tells which seed it was drawn from.
        EXPECT_EQ(p.seed, 2024);
        EXPECT_EQ(p.rootNote, 50);
        EXPECT_EQ(p.sourceClass, LeadMelodic);
        EXPECT_TRUE(p.profile.completed);
        // Smart Random returns a completed recipe, so an engine that completes it once more must
        // get the same one back.
        EXPECT_TRUE(finaliseParams(p, analysis, LeadMelodic, g.target) == p);
    }

    // Seeds above the signed range wrap into the recipe's seed; unknown targets draw nothing more.
    EXPECT_EQ(smartRandomParams(DrumLoop, {}, Kick, 0xFFFFFFFFu).seed, -1);
    const auto unknown = smartRandomParams(12, {}, Kick, 7u);
    EXPECT_EQ(unknown.bars, 4);
    EXPECT_EQ(unknown.styleIndex, 0);
}

// The fold the window and orvo-cli share: each Rhythm knob moves its loop amount by its span
// around the middle, within 0..1, for the loop targets only; neutral knobs move nothing.
TEST(RecipeGathering, RhythmValuesMoveTheLoopAmountsOfLoopTargets)
{
    PipelineParams recipe;
    recipe.swing = 0.4f;
    recipe.density = 0.9f;
    recipe.smoothness = 0.5f;
    // A knob at 0.5 is neutral, so the first two entries move nothing. A knob at 0 takes away half
    // of its span: the -0.225 below is half of 0.45, and the -0.175 is half of 0.35.
    recipe.advancedRhythm = { 0.5f, 0.5f, 1.0f, 1.0f, 0.0f, 0.75f, 0.0f, 0.0f };
    for (const int loop : { int { Atmosphere }, int { DrumLoop }, int { BassLoop }, int { SynthLoop },
                            int { MelodicLoop }, int { Stutter } })
    {
        SCOPED_TRACE(loop);
        // Each target folds its own copy; folding into the shared recipe would add the knobs of
        // one round to the next.
        auto folded = recipe;
        foldRhythmIntoLoopEngine(folded, loop);
        EXPECT_FLOAT_EQ(folded.swing, 0.4f + 0.15f);
        EXPECT_EQ(folded.density, 1.0f); // 0.9 + 0.225, kept within 0..1
        EXPECT_FLOAT_EQ(folded.ghostNotes, recipe.ghostNotes - 0.225f);
        EXPECT_FLOAT_EQ(folded.hatPerc, recipe.hatPerc + 0.1f);
        EXPECT_FLOAT_EQ(folded.smoothness, 0.5f - 0.175f);
        // The knobs keep their values: the fold changes the loop amounts and leaves its own input
        // in place.
        EXPECT_TRUE(folded.advancedRhythm == recipe.advancedRhythm);
    }
    // The knobs are far from neutral here, so an equal recipe proves that the fold skips these
    // targets and is not merely adding zero.
    for (const int oneShot : { int { Riser }, int { Downer }, int { Impact }, int { Whoosh } })
    {
        auto folded = recipe;
        foldRhythmIntoLoopEngine(folded, oneShot);
        EXPECT_TRUE(folded == recipe);
    }
    // A default recipe has its knobs in the middle, so even a loop target comes back unchanged.
    PipelineParams neutral;
    auto folded = neutral;
    foldRhythmIntoLoopEngine(folded, DrumLoop);
    EXPECT_TRUE(folded == neutral);
}

TEST(RecipeCompletion, CandidateCountsByQuality)
{
    // Qualities outside 0 to 3 take the nearest valid one: -1 counts as 0 and gives 4, and 99
    // counts as 3 and gives 24.
    const std::pair<int, int> cases[] { { -1, 4 }, { 0, 4 }, { 1, 8 }, { 2, 12 }, { 3, 24 }, { 99, 24 } };
    for (const auto& [quality, count] : cases)
        EXPECT_EQ(candidateCountForQuality(quality), count) << quality;
}
