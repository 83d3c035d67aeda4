#pragma once

#include "model/Records.h"
#include "ui/TXSlider.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <array>
#include <functional>

namespace orvo::ui
{
/** Tab names and knob captions of the advanced values. */
struct AdvancedLabels
{
    static constexpr int numTabs = 4;
    static constexpr int numKnobs = 8;
    static const std::array<const char*, numTabs> tabNames;
    static const std::array<std::array<const char*, numKnobs>, numTabs> knobCaptions;
};

/** The strip at the bottom of the window with the 32 advanced values: a header with four tabs
    (Tone, Texture, Space, Rhythm) and a chevron that collapses it, and eight knobs showing the
    selected tab. It keeps every tab's values itself; the knobs hold the live values of the tab
    shown, which a tab switch stores away. The main view opens it once and lays it out by its
    collapsed state; the editor fills and reads the values and hears every change. */
class AdvancedDrawer : public juce::Component
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void advancedSettingsChanged() = 0;
    };

    AdvancedDrawer();
    ~AdvancedDrawer() override;

    /** Called after the chevron or `setCollapsed` changed the collapsed state. */
    std::function<void()> onToggle;

    void addListener(Listener* listener) { listeners.add(listener); }
    void removeListener(Listener* listener) { listeners.remove(listener); }

    /** Shows the drawer at all and tells the listeners once; once open it stays open. */
    void setOpen();
    void setCollapsed(bool shouldBeCollapsed);
    bool isOpen() const noexcept { return open; }
    bool isCollapsed() const noexcept { return collapsed; }

    /** Shows a tab (clamped to 0..3): the knobs' values are stored, the tab's loaded. */
    void selectTab(int tab);
    int getCurrentTab() const noexcept { return currentTab; }
    /** A tab's eight values (clamped to 0..3); for the tab shown, the knobs' live values. */
    EightValues getTabValues(int tab) const;
    /** All 32 values in the order Tone, Texture, Space, Rhythm; quiet. A value that is not a
        number counts as the default. */
    void setAllTabValues(const EightValues& tone, const EightValues& texture, const EightValues& space,
                         const EightValues& rhythm);

    juce::Rectangle<float> getToggleArea() const noexcept { return toggleArea; }
    juce::Rectangle<float> getTabArea(int tab) const noexcept
    {
        return tabAreas[static_cast<size_t>(std::clamp(tab, 0, AdvancedLabels::numTabs - 1))];
    }

    void paint(juce::Graphics&) override;
    void resized() override;
    void mouseDown(const juce::MouseEvent&) override;
    void mouseMove(const juce::MouseEvent&) override;
    void mouseExit(const juce::MouseEvent&) override;

    std::array<TXSlider, AdvancedLabels::numKnobs> knobs;
    std::array<juce::Label, AdvancedLabels::numKnobs> captions;

private:
    void setupKnob(TXSlider& slider, juce::Label& label, const juce::String& caption);
    void loadTabIntoKnobs();
    void storeKnobsIntoTab();
    void relabelKnobs();
    void paintHeader(juce::Graphics&, int innerWidth, int headerHeight) const;
    void paintTabs(juce::Graphics&) const;
    void paintChevron(juce::Graphics&) const;

    bool open = false;
    bool collapsed = false;
    juce::Rectangle<float> toggleArea;
    std::array<juce::Rectangle<float>, AdvancedLabels::numTabs> tabAreas {};
    float defaultValue = 0.0f; // the advanced values' default
    std::array<EightValues, AdvancedLabels::numTabs> tabValues {};
    int currentTab = 0;
    bool chevronHovered = false;
    juce::ListenerList<Listener> listeners;
};
} // namespace orvo::ui
