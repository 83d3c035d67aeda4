#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>
#include <optional>
#include <vector>

namespace orvo
{
/** What the window knows of the host parameters between two looks at them: the value it last
    saw of each, the value each control last reported, which parameters the current write from
    the controls changed, and the recipe baseline that decides the recipe-changed mark.
    Message thread only. */
class ParameterTables
{
public:
    struct Tracked
    {
        juce::RangedAudioParameter* parameter = nullptr;
        float lastValue = 0.0f; // normalised, as last seen or written by the window
    };

    struct Changes
    {
        bool any = false;
        bool recipe = false; // a recipe parameter changed
    };

    /** Everything but the window's own state, the export settings and the preview level: the
        parameters that make a render and mark the recipe changed. */
    static bool isRecipeParameter(const juce::String& id);

    /** Tracks every ranged parameter of the processor, in its order, at its current value. */
    void track(const juce::AudioProcessor& processor);
    /** Which tracked parameters moved away from their last value. */
    Changes findChanges() const;
    /** Every tracked parameter's current value becomes its last value. */
    void markAllSeen();
    /** The last value of a parameter, or nothing when it is not tracked. */
    std::optional<float> lastValueOf(const juce::AudioProcessorParameter* parameter) const;
    void setLastValue(const juce::AudioProcessorParameter* parameter, float value);
    /** True when the parameter of that ID is tracked and moved away from its last value. */
    bool movedSinceSeen(const juce::String& id) const;
    const std::vector<Tracked>& tracked() const noexcept { return trackedParameters; }

    /** The value each control last reported, in the parameter's own units, by parameter ID. */
    std::map<juce::String, float> uiValues;
    /** The parameters the running write from the controls changed, each once. */
    juce::StringArray changedParameterIds;

    /** The current values of every tracked parameter and the locked root note become the
        recipe baseline. */
    void takeBaseline(int lockedRootNote);
    /** The baseline of a parameter (normalised), or nothing when it has none. */
    std::optional<float> baselineOf(const juce::String& id) const;
    /** True when a recipe parameter with a baseline now differs from it, or when the key is
        locked to another note than the baseline's. */
    bool isRecipeChanged(bool keyLocked, int lockedNote) const;
    int baselineRootNote() const noexcept { return baselineLockedRootNote; }

private:
    std::vector<Tracked> trackedParameters;
    std::map<juce::String, float> recipeBaseline;
    int baselineLockedRootNote = 60;
};
} // namespace orvo
