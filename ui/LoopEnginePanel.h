#pragma once

#include "ui/TXSlider.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace orvo::ui
{
/** The loop-engine part of the recipe, shown for tempo-synchronised targets: a rhythm pattern,
    an event grid and five amounts. Display state only: the editor reads the selection and the
    sliders, writes them back with `setLoopControls` and hears every user change. */
class LoopEnginePanel : public juce::Component, private juce::Slider::Listener, private juce::Button::Listener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void loopSettingsChanged() = 0;
    };

    static constexpr int numPatterns = 5;
    static constexpr int numGrids = 4;
    static constexpr int numAmounts = 5;

    LoopEnginePanel();
    ~LoopEnginePanel() override;

    void addListener(Listener* listener) { listeners.add(listener); }
    void removeListener(Listener* listener) { listeners.remove(listener); }

    /** All seven values at once, indices clamped; nobody is told. */
    void setLoopControls(int pattern, int grid, float swing, float density, float ghostNotes, float hatPerc,
                         float smoothness);

    int getSelectedPattern() const noexcept { return selectedPattern; }
    int getSelectedGrid() const noexcept { return selectedGrid; }

    void paint(juce::Graphics&) override;
    void resized() override;

    std::array<juce::TextButton, numPatterns> patternButtons;
    std::array<juce::TextButton, numGrids> gridButtons;
    /** Swing, density, ghost notes, hat/percussion and smoothness, in that order. */
    std::array<TXSlider, numAmounts> loopSliders;

private:
    void sliderValueChanged(juce::Slider*) override;
    void buttonClicked(juce::Button*) override;
    void refreshPatternButtons();
    void refreshGridButtons();

    int selectedPattern;
    int selectedGrid;
    std::array<float, numAmounts> defaults {}; // of the five amounts' parameters
    juce::Label patternLabel;
    juce::Label gridLabel;
    std::array<juce::Label, numAmounts> sliderLabels;
    juce::ListenerList<Listener> listeners;
};
} // namespace orvo::ui
