/*
 * Keeps two reference values for each parameter: the one last seen, stored beside its pointer, and
 * the one in the recipe baseline, stored by ID. track() must run first, because the other scans
 * walk the list it fills. findChanges() and movedSinceSeen() compare live values with the last
 * seen ones, which markAllSeen() and setLastValue() move forward; isRecipeChanged() compares with
 * the baseline, which only takeBaseline() replaces. The list holds plain pointers, so the
 * processor must outlive its use.
 */
#include "editor/ParameterTables.h"

namespace orvo
{
bool ParameterTables::isRecipeParameter(const juce::String& id)
{
    // The prefixes exclude whole families of IDs, while "outputGain" must match exactly: "uiScale"
    // gives false, "outputGain2" gives true.
    return !id.startsWith("ui") && !id.startsWith("export") && id != "outputGain";
}

void ParameterTables::track(const juce::AudioProcessor& processor)
{
    // Clearing first lets a second call rebuild the list without duplicates; the baseline stays as
    // it was.
    trackedParameters.clear();
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter))
            trackedParameters.push_back({ ranged, ranged->getValue() });
}

ParameterTables::Changes ParameterTables::findChanges() const
{
    Changes changes;
    for (const auto& entry : trackedParameters)
        if (entry.parameter->getValue() != entry.lastValue)
        {
            changes.any = true;
            // The OR keeps an earlier recipe change when a later non-recipe parameter has also
            // moved.
            changes.recipe = changes.recipe || isRecipeParameter(entry.parameter->getParameterID());
        }
    return changes;
}

void ParameterTables::markAllSeen()
{
    for (auto& entry : trackedParameters)
        entry.lastValue = entry.parameter->getValue();
}

std::optional<float> ParameterTables::lastValueOf(const juce::AudioProcessorParameter* parameter) const
{
    for (const auto& entry : trackedParameters)
        if (entry.parameter == parameter)
            return entry.lastValue;
    return std::nullopt;
}

void ParameterTables::setLastValue(const juce::AudioProcessorParameter* parameter, float value)
{
    for (auto& entry : trackedParameters)
        if (entry.parameter == parameter)
            entry.lastValue = value;
}

bool ParameterTables::movedSinceSeen(const juce::String& id) const
{
    for (const auto& entry : trackedParameters)
        if (entry.parameter->getParameterID() == id)
            return entry.parameter->getValue() != entry.lastValue;
    return false;
}

void ParameterTables::takeBaseline(int lockedRootNote)
{
    recipeBaseline.clear();
    for (const auto& entry : trackedParameters)
        recipeBaseline[entry.parameter->getParameterID()] = entry.parameter->getValue();
    baselineLockedRootNote = lockedRootNote;
}

std::optional<float> ParameterTables::baselineOf(const juce::String& id) const
{
    const auto found = recipeBaseline.find(id);
    if (found == recipeBaseline.end())
        return std::nullopt;
    return found->second;
}

bool ParameterTables::isRecipeChanged(bool keyLocked, int lockedNote) const
{
    for (const auto& entry : trackedParameters)
    {
        const auto id = entry.parameter->getParameterID();
        const auto baseline = baselineOf(id);
        // The baseline also holds non-recipe parameters, so they are filtered out here. Returning
        // a parameter to its exact baseline value clears its difference.
        if (isRecipeParameter(id) && baseline && entry.parameter->getValue() != *baseline)
            return true;
    }
    // With a baseline note of 60, note 62 counts as a change only while the key is locked.
    return keyLocked && lockedNote != baselineLockedRootNote;
}
} // namespace orvo
