#pragma once

#include "model/Records.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <string>
#include <vector>

namespace orvo::ui
{
/** The target hub: six loop targets as large tiles with an icon, eight one-shot targets as
    quick picks that carry the source's affinity to them once the analysis is confident. The
    selection is a target name, which decides the target type, the variant code and the style
    list. Display state only: the editor drives it back from parameters and presets and hears
    every change of target through the listener. */
class TargetSelector : public juce::Component
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void targetChanged(int targetType) = 0;
    };

    /** One target of the hub: a tile ("Loops") or reachable through a quick pick ("Quick"). */
    struct TargetItem
    {
        juce::String name;
        juce::String description;
        juce::String category;
        int type = 0;
        juce::Rectangle<float> bounds; // the tile; empty for quick targets
        juce::Path icon;
    };

    struct QuickPick
    {
        juce::String name;
        int type = 0;
        float affinity = 0.0f;
        juce::Rectangle<float> bounds;
    };

    TargetSelector();
    ~TargetSelector() override;

    void addListener(Listener* listener) { listeners.add(listener); }
    void removeListener(Listener* listener) { listeners.remove(listener); }

    /** The source's affinity to each target type and how far the analysis trusts them. */
    void setAffinities(const std::array<float, numTargetTypes>& affinities, float confidence);
    void rebuildQuickPicks();

    /** Selects the first target of that name; reports only a change of name. */
    void selectTargetByName(const juce::String& name);
    /** Selects the first target of a type 0..9 and always reports the new type; any other
        value is refused, so the hub never shows a state that no tile or pick stands for. */
    void setTargetType(int type);
    /** Selects the target of a variant code of the current type; a code of another type is
        refused, any code outside 1..10 returns to the current type's base target. */
    void selectVariant(int variant);

    int getTargetType() const noexcept { return currentType; }
    int getVariantCode() const noexcept;
    const juce::String& getCurrentName() const noexcept { return currentName; }
    /** The six styles of the current target; empty for the base targets, whose styles are
        their pipeline's. */
    std::vector<std::string> getStyleNames() const;

    const std::vector<TargetItem>& getItems() const noexcept { return items; }
    const std::vector<QuickPick>& getQuickPicks() const noexcept { return quickPicks; }
    juce::Rectangle<float> getPickArea() const noexcept { return pickArea; }
    /** A pick's text: its name, and its affinity in percent once the analysis is confident. */
    juce::String quickPickCaption(const QuickPick& pick) const;

    void mouseDown(const juce::MouseEvent&) override;
    void paint(juce::Graphics&) override;
    void resized() override;

private:
    void layOutQuickPicks();
    void drawTargetTile(juce::Graphics&, const TargetItem& item, bool selected) const;
    void drawQuickPick(juce::Graphics&, const QuickPick& pick, bool selected) const;

    int currentType = DrumLoop;
    std::vector<TargetItem> items;
    std::vector<QuickPick> quickPicks;
    juce::Rectangle<float> pickArea;
    std::array<float, numTargetTypes> affinity {};
    float affinityConfidence = 0.0f;
    juce::String currentName { "Drum Loop" };
    juce::ListenerList<Listener> listeners;
};
} // namespace orvo::ui
