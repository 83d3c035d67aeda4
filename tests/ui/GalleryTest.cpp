#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include <map>

using namespace orvo;

namespace
{
// The share of the picture taken by its most common colour, over a grid of sample points.
double dominantShare(const juce::Image& image)
{
    std::map<juce::uint32, int> counts;
    int samples = 0;
    for (int y = 0; y < image.getHeight(); y += 3)
        for (int x = 0; x < image.getWidth(); x += 3, ++samples)
            ++counts[image.getPixelAt(x, y).getARGB()];
    int most = 0;
    for (const auto& [colour, n] : counts)
        most = std::max(most, n);
    return static_cast<double>(most) / samples;
}
} // namespace

// The gallery writes a picture of every component state at 1x and 2x; people look at them in
// the build folder's ui-gallery/. Here they must exist, decode and show something.
TEST(Gallery, WritesEveryListedPictureAtBothScales)
{
    const auto list = test::run({ ORVO_UI_GALLERY, "--list" });
    ASSERT_EQ(list.exitCode, 0) << list.output;
    juce::StringArray names;
    names.addLines(juce::String(list.output));
    names.removeEmptyStrings();
    for (const char* component : { "look-and-feel_", "action-bar_", "progress-overlay_", "help-overlay_", "main-view_",
                                   "drop-zone_", "analysis-strip_", "result-waveform_", "preview-player_",
                                   "variations_", "target-hub_", "recipe-panel_", "loop-engine_", "advanced-drawer_",
                                   "about-actions_", "support-reminder_", "review-dialog_", "editor_" })
        EXPECT_TRUE(names.joinIntoString(" ").contains(component)) << component;

    const juce::File folder(ORVO_GALLERY_DIR);
    folder.deleteRecursively();
    const auto render = test::run({ ORVO_UI_GALLERY, folder.getFullPathName().toStdString() });
    ASSERT_EQ(render.exitCode, 0) << render.output;

    for (const auto& name : names)
    {
        SCOPED_TRACE(name);
        const auto image = juce::ImageFileFormat::loadFrom(folder.getChildFile(name));
        ASSERT_TRUE(image.isValid());
        EXPECT_LT(dominantShare(image), 0.995); // at least 0.5 % of it shows something
        if (name.contains("@2x"))
        {
            const auto single = juce::ImageFileFormat::loadFrom(folder.getChildFile(name.replace("@2x", "@1x")));
            EXPECT_EQ(image.getBounds(), single.getBounds() * 2);
        }
    }
    EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFiles, "*.png"), names.size());
}
