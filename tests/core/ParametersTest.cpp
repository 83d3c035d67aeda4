/*
 * Pins the host-facing parameters entry by entry. The first test walks parameterSpecs() in order:
 * indexes 0 to 19 against one hand-written table, 20 to 51 against a naming pattern of four groups
 * of eight, and 52 to 58 against a second table, which makes 59. The second test builds a
 * processor and checks that its parameters stand at the same indexes and obey the same ranges. A
 * parameter that is added, removed or moved therefore means changing the tables, the offsets 20
 * and 52 and both totals.
 */
#include "core/TessaryProcessor.h"
#include "model/Parameters.h"

#include <gtest/gtest.h>

using namespace orvo;
using Kind = ParameterSpec::Kind;

namespace
{
struct Expected
{
    const char* id;
    const char* name;
    Kind kind;
    // These are in the parameter's own units, not normalised. A choice runs from 0 to choiceCount
    // - 1, so the ten targets give 0 to 9; the other kinds have a choiceCount of 0.
    float lo, hi, step, def;
    int choiceCount;
};

// The host-facing parameter table, in creation order (advanced groups checked separately).
const Expected leading[] = {
    { "outputGain", "Output Gain", Kind::Float, 0, 1, 0.01f, 1.0f, 0 },
    { "target", "Target", Kind::Choice, 0, 9, 1, 4, 10 },
    { "bars", "Length Bars", Kind::Int, 1, 64, 1, 4, 0 },
    { "bpm", "BPM", Kind::Float, 60, 220, 0.1f, 128, 0 },
    { "bpmLocked", "Use Host BPM", Kind::Bool, 0, 1, 1, 1, 0 },
    { "keyMode", "Key Mode", Kind::Choice, 0, 3, 1, 0, 4 },
    { "quality", "Quality", Kind::Choice, 0, 3, 1, 1, 4 },
    { "styleIndex", "Style", Kind::Int, 0, 15, 1, 0, 0 },
    { "targetVariant", "Target Variant", Kind::Int, 0, 9, 1, 1, 0 },
    { "intensity", "Intensity", Kind::Float, 0, 1, 0.01f, 0.7f, 0 },
    { "brightness", "Brightness", Kind::Float, 0, 1, 0.01f, 0.5f, 0 },
    { "motion", "Motion", Kind::Float, 0, 1, 0.01f, 0.5f, 0 },
    { "width", "Width", Kind::Float, 0, 2, 0.01f, 1.0f, 0 },
    { "loopPattern", "Loop Pattern", Kind::Choice, 0, 4, 1, 1, 5 },
    { "rhythmDivision", "Rhythm Grid", Kind::Choice, 0, 3, 1, 1, 4 },
    { "swing", "Swing", Kind::Float, 0, 1, 0.01f, 0.5f, 0 },
    { "density", "Density", Kind::Float, 0, 1, 0.01f, 0.5f, 0 },
    { "ghostNotes", "Ghost Notes", Kind::Float, 0, 1, 0.01f, 0.5f, 0 },
    { "hatPerc", "Hat / Perc", Kind::Float, 0, 1, 0.01f, 0.5f, 0 },
    { "smoothness", "Smoothness", Kind::Float, 0, 1, 0.01f, 0.5f, 0 },
};
// The first row here is index 52 of the whole table, after 20 leading and 32 advanced entries.
const Expected trailing[] = {
    { "exportBitDepth", "Export Bit Depth", Kind::Choice, 0, 2, 1, 1, 3 },
    { "exportSampleRate", "Export Sample Rate", Kind::Choice, 0, 2, 1, 1, 3 },
    { "uiAdvancedOpen", "Advanced Drawer Open", Kind::Bool, 0, 1, 1, 0, 0 },
    { "uiAdvancedTab", "Advanced Drawer Tab", Kind::Choice, 0, 3, 1, 0, 4 },
    { "uiVariationsOpen", "Variations Panel Open", Kind::Bool, 0, 1, 1, 0, 0 },
    { "uiSelectedVariation", "Selected Variation", Kind::Int, 0, 3, 1, 0, 0 },
    { "reverseSwell", "Reverse Swell", Kind::Bool, 0, 1, 1, 0, 0 },
};

void expectSpec(const ParameterSpec& s, const Expected& e)
{
    SCOPED_TRACE(e.id);
    EXPECT_EQ(s.id, e.id);
    EXPECT_EQ(s.name, e.name);
    EXPECT_EQ(s.kind, e.kind);
    EXPECT_FLOAT_EQ(s.minValue, e.lo);
    EXPECT_FLOAT_EQ(s.maxValue, e.hi);
    EXPECT_FLOAT_EQ(s.defaultValue, e.def);
    // The step is compared for Float only; the 1 listed for the other kinds is not checked.
    if (e.kind == Kind::Float)
    {
        EXPECT_FLOAT_EQ(s.step, e.step);
    }
    EXPECT_EQ(s.choices.size(), e.choiceCount);
}
} // namespace

TEST(ParameterTable, FiftyNineParametersInCreationOrder)
{
    const auto& specs = parameterSpecs();
    // Fatal on purpose: the code below indexes up to 58 without a further check.
    ASSERT_EQ(specs.size(), 59u);
    for (size_t i = 0; i < std::size(leading); ++i)
        expectSpec(specs[i], leading[i]);
    // The first group has an empty id part but a display name of its own: "advanced1" is shown as
    // "Advanced 1", while "advancedTexture1" is shown as "Texture 1".
    const char* groups[] = { "", "Texture", "Space", "Rhythm" };
    for (int g = 0; g < 4; ++g)
        for (int n = 1; n <= 8; ++n)
        {
            // Group 1, n 1 gives 20 + 8 + 0 = 28, and group 3, n 8 gives 20 + 24 + 7 = 51, just
            // before the trailing table.
            const auto& s = specs[static_cast<size_t>(20 + g * 8 + n - 1)];
            EXPECT_EQ(s.id, juce::String("advanced") + groups[g] + juce::String(n));
            EXPECT_EQ(s.name, (g == 0 ? juce::String("Advanced") : juce::String(groups[g])) + " " + juce::String(n));
            EXPECT_EQ(s.defaultValue, 0.5f);
            EXPECT_FLOAT_EQ(s.step, 0.01f);
        }
    for (size_t i = 0; i < std::size(trailing); ++i)
        expectSpec(specs[52 + i], trailing[i]);
    EXPECT_EQ(specs[1].choices[4], "Drum Loop");
    EXPECT_EQ(specs[13].choices[4], "DnB");
    EXPECT_EQ(specs[14].choices[3], "Smart");
    EXPECT_EQ(specs[53].choices[0], "Host");
}

TEST(ParameterTable, ProcessorTreeFollowsTheTable)
{
    TessaryProcessor p;
    const auto& params = p.getParameters();
    ASSERT_EQ(params.size(), 59);
    auto idAt = [&](int i) { return dynamic_cast<juce::AudioProcessorParameterWithID*>(params[i])->paramID; };
    EXPECT_EQ(idAt(20), "advanced1");
    EXPECT_EQ(idAt(28), "advancedTexture1");
    EXPECT_EQ(idAt(51), "advancedRhythm8");
    EXPECT_EQ(p.parameters.state.getType().toString(), "Parameters");

    auto* bpm = p.parameters.getParameter("bpm");
    // With a step of 0.1, 128.04 snaps down to 128.0; 300 is limited to the top of the range.
    EXPECT_FLOAT_EQ(bpm->getNormalisableRange().snapToLegalValue(128.04f), 128.0f);
    EXPECT_FLOAT_EQ(bpm->getNormalisableRange().snapToLegalValue(300.0f), 220.0f);
    auto* variant = p.parameters.getParameter("targetVariant");
    variant->setValueNotifyingHost(variant->convertTo0to1(10.0f));
    EXPECT_EQ(p.parameters.getRawParameterValue("targetVariant")->load(), 9.0f) << "10 is out of range";
    EXPECT_EQ(p.parameters.getRawParameterValue("width")->load(), 1.0f);
}
