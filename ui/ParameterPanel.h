#pragma once

#include "model/Records.h"
#include "ui/TXSlider.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace orvo::ui
{
/** The recipe settings: length in bars, the render tempo (manual, tapped or the host's), the
    key handling, the target's style and four macro knobs whose captions follow the target.
    Display state only: the editor fills it through the setters, reads it with
    `getRecipeControls` and the public fields, and hears every user change through the
    listener. The sliders carry the IDs of the host parameters they show. */
class ParameterPanel : public juce::Component, private juce::Slider::Listener, private juce::ComboBox::Listener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void recipeSettingsChanged() = 0;
    };

    ParameterPanel();
    ~ParameterPanel() override;

    void addListener(Listener* listener) { listeners.add(listener); }
    void removeListener(Listener* listener) { listeners.remove(listener); }

    /** KEY := the mode clamped to 0..3; LOCK on exactly for the Locked mode. Quiet. */
    void setKeyMode(int mode);
    /** HOST on or off; while on the tempo slider is disabled and shows the host tempo. Quiet. */
    void setHostSync(bool on);
    void setHostBpm(double bpm);
    /** Bars, tempo (unless HOST is on), style and the four macros of a recipe. Quiet. */
    void setRecipeControls(const PipelineParams&);
    /** The panel's part of a recipe over the defaults of a fresh one. */
    PipelineParams getRecipeControls() const;
    /** The style list and the macro captions and tooltips of a target. Quiet. */
    void setTargetControls(int targetType, int targetVariant, const std::vector<std::string>& styleNames);

    void paint(juce::Graphics&) override;
    void resized() override;

    TXSlider barsSlider;
    TXSlider bpmSlider;
    juce::ComboBox keyBox;
    juce::ComboBox styleBox;
    TXSlider intensitySlider, brightnessSlider, motionSlider, widthSlider;
    juce::Label barsLabel, bpmLabel, keyLabel, styleLabel;
    std::array<juce::Label, 4> macroLabels;
    juce::TextButton hostButton { "HOST" };
    juce::TextButton tapButton { "TAP" };
    juce::TextButton lockButton { "LOCK" };

    bool hostSync = true;
    bool keyLocked = false;
    int lockedNote = 60;        // the root note of the Locked key mode
    int detectedRootNote = -1;  // of the last analysis; -1 when none
    double hostBpm = 128.0;

    /** The millisecond clock taps are timed by (the framework's high-resolution counter). */
    std::function<double()> tapClock;

    /** The macro knobs in recipe order (param1..param4). */
    std::array<TXSlider*, 4> macroSliders() noexcept
    {
        return { &intensitySlider, &brightnessSlider, &motionSlider, &widthSlider };
    }

private:
    void sliderValueChanged(juce::Slider*) override;
    void comboBoxChanged(juce::ComboBox*) override;
    void tapTempo();
    void hostClicked();
    void lockClicked();
    void notifyListeners();

    std::vector<double> tapTimes; // oldest first, at most 8
    std::array<juce::Rectangle<float>, 4> cellBounds {};
    juce::ListenerList<Listener> listeners;
};
} // namespace orvo::ui
