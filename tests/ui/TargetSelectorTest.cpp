/*
 * Checks which target the hub selects, what it reports to its listener and where it draws its
 * parts. One test clicks through all the targets in a real window; the others call a hub without a
 * window, for layout, captions and selection from code. A target is identified by its type
 * together with its variant, since several targets share a type. Selections build on each other
 * within a test, so the order of the table rows is part of what is expected.
 */
#include "pipelines/Targets.h"
#include "tests/support/ui/UiTestSupport.h"
#include "ui/TargetSelector.h"

#include <gtest/gtest.h>

using namespace orvo;
using namespace orvo::ui;

namespace
{
// Keeps the reported types in order of arrival, so a missing, doubled or wrong report shows up in
// one comparison of vectors.
struct Reports : TargetSelector::Listener
{
    std::vector<int> types;
    void targetChanged(int targetType) override { types.push_back(targetType); }
};

struct HubWindow : ::testing::Test
{
    TargetSelector hub;
    Reports reports;
    test::TestWindow window { hub, 1456, 166 };
    test::SyntheticInput input;

    HubWindow() { hub.addListener(&reports); }
    // The listener has to go here, before the members are destroyed: reports is declared after hub
    // and so dies first, which would leave the hub with a dangling pointer.
    ~HubWindow() override { hub.removeListener(&reports); }

    // The quick picks are searched first because the items from index 6 on have empty bounds: a
    // name found in both lists would otherwise give an empty place. An unknown name gives an empty
    // rectangle too, which the caller asserts against.
    juce::Rectangle<float> placeOf(const juce::String& name) const
    {
        for (const auto& pick : hub.getQuickPicks())
            if (pick.name == name)
                return pick.bounds;
        for (const auto& item : hub.getItems())
            if (item.name == name)
                return item.bounds;
        return {};
    }
};

struct TargetRow
{
    const char* name;
    // Not unique: Atmosphere and Ambience Loop are both type 3 and differ only in their variants,
    // 0 and 5.
    int type;
    int variant;
    const char* firstStyle; // "" where the hub leaves the styles to the pipeline
    // Depends on the variant as well as the type: of the two targets of type 9, Stutter with
    // variant 8 is synced and FX Lab with variant 9 is not.
    bool tempoSynced;       // the loop engine applies
};

// Every target the hub offers, as the user sees it.
const TargetRow targetRows[] {
    { "Drum Loop", 4, 1, "Tight", true },      { "Atmosphere", 3, 0, "", true },
    { "Synth Loop", 6, 2, "Arp", true },       { "Bass Loop", 5, 3, "Sub", true },
    { "Melodic Loop", 7, 4, "Hook", true },    { "Ambience Loop", 3, 5, "Organic", true },
    { "Riser", 0, 0, "", false },              { "Downer", 1, 0, "", false },
    { "Impact", 2, 0, "", false },             { "Whoosh", 8, 6, "Clean", false },
    { "Stutter", 9, 8, "Tight", true },        { "Braam", 2, 7, "Trailer", false },
    { "FX Lab", 9, 9, "Glitch", false },       { "Reverse Swell", 8, 10, "Clean", false },
};
} // namespace

TEST_F(HubWindow, EveryTileAndQuickPickSelectsItsTarget)
{
    ASSERT_EQ(hub.getCurrentName(), "Drum Loop");
    // The hub starts on the first row's target, so the first click covers the case of choosing the
    // current name again, which reports nothing.
    juce::String previous = hub.getCurrentName();
    for (const auto& row : targetRows)
    {
        SCOPED_TRACE(row.name);
        const auto place = placeOf(row.name);
        ASSERT_FALSE(place.isEmpty());
        // The reports pile up over the whole loop; this marks where those of the current click
        // begin.
        const size_t before = reports.types.size();
        input.click(hub, place.getCentre().toInt());

        EXPECT_EQ(hub.getCurrentName(), row.name);
        EXPECT_EQ(hub.getTargetType(), row.type);
        EXPECT_EQ(hub.getVariantCode(), row.variant);
        const auto styles = hub.getStyleNames();
        EXPECT_EQ(styles.size(), *row.firstStyle ? 6u : 0u);
        // An empty list is compared as an empty text, because front() must not be called on it.
        EXPECT_EQ(styles.empty() ? "" : styles.front(), row.firstStyle);
        EXPECT_EQ(isTempoSyncedTarget(hub.getTargetType(), hub.getVariantCode()), row.tempoSynced);

        // Only a change of name is reported, once, with the target's type.
        const std::vector<int> expected = row.name == previous ? std::vector<int> {} : std::vector<int> { row.type };
        EXPECT_EQ(std::vector<int>(reports.types.begin() + static_cast<std::ptrdiff_t>(before), reports.types.end()), expected);
        previous = row.name;
    }

    // A press outside every tile and pick changes nothing.
    input.click(hub, { 700, 10 });
    EXPECT_EQ(hub.getCurrentName(), "Reverse Swell");
    // Fourteen rows were clicked, and the first of them was no change.
    EXPECT_EQ(reports.types.size(), 13u);
}

TEST(TargetHub, TilesAndPicksAtTheirPlaces)
{
    TargetSelector hub;
    hub.setSize(1456, 166);
    // The list must be handed out by reference: the last loop reads the bounds of the second
    // layout through it.
    const auto& items = hub.getItems();
    EXPECT_EQ(items[0].bounds, juce::Rectangle<float>(16, 36, 179, 122)); // Atmosphere
    // Tiles are 179 wide with gaps of 8, so the sixth starts at 16 + 5 * 187 = 951.
    EXPECT_EQ(items[5].bounds, juce::Rectangle<float>(951, 36, 179, 122)); // Ambience Loop
    for (size_t i = 6; i < items.size(); ++i)
        EXPECT_TRUE(items[i].bounds.isEmpty()) << items[i].name;
    EXPECT_EQ(hub.getPickArea(), juce::Rectangle<float>(1146, 36, 296, 122));
    EXPECT_EQ(hub.getQuickPicks().front().bounds, juce::Rectangle<float>(1159, 71, 132, 14)); // Riser
    // The right column starts 6 px after the left one ends: 1159 + 132 + 6 = 1297.
    EXPECT_EQ(hub.getQuickPicks().back().bounds, juce::Rectangle<float>(1297, 131, 132, 14)); // Reverse Swell

    hub.setSize(20, 166); // narrower than the margins: frame and header only
    for (const auto& item : items)
        EXPECT_TRUE(item.bounds.isEmpty()) << item.name;
    EXPECT_TRUE(hub.getPickArea().isEmpty());
}

TEST(TargetHub, AffinityPercentagesOnlyAboveTheConfidence)
{
    struct Case
    {
        float affinity, confidence;
        const char* caption;
    };
    // A percentage needs an affinity above 0 and a confidence above 0.2. The test is on the raw
    // affinity, not the rounded one: 0.004 still gets its caption, as 0%. NaN compares false with
    // everything, so on either side it leaves the plain name.
    const Case cases[] {
        { 0.734f, 0.21f, "Stutter  73%" }, { 0.734f, 0.2f, "Stutter" },     // exactly 0.2 is not enough
        { 0.0f, 0.9f, "Stutter" },         { 1.0f, 0.9f, "Stutter  100%" },
        { 0.3f, 0.3f, "Stutter  30%" },    { 0.5f, std::nanf(""), "Stutter" },
        { std::nanf(""), 0.9f, "Stutter" }, { 0.004f, 0.9f, "Stutter  0%" },
    };
    TargetSelector hub;
    // One hub serves all the cases, so each call also has to replace the caption left by the case
    // before.
    for (const auto& c : cases)
    {
        std::array<float, numTargetTypes> affinities {};
        affinities[Stutter] = c.affinity;
        hub.setAffinities(affinities, c.confidence);
        const auto& stutter = hub.getQuickPicks()[4];
        // Guards the fixed index above: if the order of the picks changes, the test stops here
        // instead of checking another pick's caption.
        ASSERT_EQ(stutter.name, "Stutter");
        EXPECT_EQ(hub.quickPickCaption(stutter), c.caption) << c.affinity << " at " << c.confidence;
        EXPECT_EQ(hub.quickPickCaption(hub.getQuickPicks()[0]), "Riser"); // affinity 0
    }
}

TEST(TargetHub, SelectionFromTheEditor)
{
    enum Call
    {
        byType,
        byVariant,
        byName
    };
    struct Step
    {
        Call call;
        int value;
        const char* name; // for byName
        const char* expectedName;
        std::vector<int> expectedReports;
    };
    // Each step starts from the target the previous one left. A variant is looked up within the
    // current type, and one that doesn't belong there ends on the type's base target: 11 takes
    // Braam back to Impact with a report, while 7 finds Whoosh already on its base and reports
    // nothing. The base target need not have variant 0 itself: asking for 0 under type 8 gives
    // Whoosh, whose variant is 6.
    const Step steps[] {
        { byType, 4, "", "Drum Loop", {} },                 // the current type: nothing
        { byType, 8, "", "Whoosh", { 8 } },                 // the first target of the type
        { byVariant, 10, "", "Reverse Swell", { 8 } },
        { byVariant, 0, "", "Whoosh", { 8 } },              // back to the type's base target
        { byVariant, 7, "", "Whoosh", {} },                 // Braam is no Whoosh: refused
        { byType, 10, "", "Whoosh", {} },                   // no such type: refused
        { byType, -1, "", "Whoosh", {} },
        { byType, 3, "", "Atmosphere", { 3 } },
        { byVariant, 5, "", "Ambience Loop", { 3 } },
        { byName, 0, "Ambience Loop", "Ambience Loop", {} }, // the current name: nothing
        { byName, 0, "Tessary", "Ambience Loop", {} },       // no such target
        { byType, 2, "", "Impact", { 2 } },
        { byVariant, 7, "", "Braam", { 2 } },
        { byVariant, 11, "", "Impact", { 2 } },
        { byType, 4, "", "Drum Loop", { 4 } },
        { byVariant, 0, "", "Drum Loop", {} },
        { byVariant, 9, "", "Drum Loop", {} },              // FX Lab is a Stutter
    };

    TargetSelector hub;
    Reports reports;
    hub.addListener(&reports);
    int i = 0;
    for (const auto& step : steps)
    {
        SCOPED_TRACE(i++);
        reports.types.clear();
        if (step.call == byType)
            hub.setTargetType(step.value);
        else if (step.call == byVariant)
            hub.selectVariant(step.value);
        else
            hub.selectTargetByName(step.name);
        EXPECT_EQ(hub.getCurrentName(), step.expectedName);
        EXPECT_EQ(reports.types, step.expectedReports);
        // The name, type and variant always belong together.
        const auto& target = generationTargetFor(hub.getTargetType(), hub.getVariantCode());
        // Looks the target up again from type and variant alone, so a name that changed without
        // its codes, or the other way round, is caught after each step.
        EXPECT_EQ(hub.getCurrentName(), target.name);
    }
    hub.removeListener(&reports);
}
