/*
 * Reduces the states before and after a user's action to a small undo entry, and later merges such
 * an entry back into a whole state. Recording prunes the earlier state down to the accepted
 * parameters. Stepping lays an entry over the current state and collects the values it overwrites,
 * which become the entry for the opposite direction. The caller still has to load the state that a
 * step returns.
 */
#include "editor/UndoHistory.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace orvo
{
namespace
{
const juce::Identifier idAttribute { "id" };
const juce::Identifier valueAttribute { "value" };
const juce::Identifier lockedRootNoteAttribute { "lockedRootNote" };
constexpr int defaultRootNote = 60;

std::unique_ptr<juce::XmlElement> parse(const juce::MemoryBlock& blob)
{
    if (blob.isEmpty())
        return nullptr;
    return juce::AudioProcessor::getXmlFromBinary(blob.getData(), static_cast<int>(blob.getSize()));
}

juce::MemoryBlock toBlob(const juce::XmlElement& xml)
{
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary(xml, blob);
    return blob;
}

int rootNoteOf(const juce::XmlElement& xml)
{
    // A state without the attribute reads as 60, so a missing note and a stored 60 compare as
    // equal.
    return xml.getIntAttribute(lockedRootNoteAttribute, defaultRootNote);
}

// Every parameter of `current` with that ID whose value text differs from `value`.
bool valueDiffers(const juce::XmlElement& current, const juce::String& id, const juce::String& value)
{
    // Values are compared as text, so "0.5" and "0.50" count as different. An ID absent from
    // `current` counts as unchanged.
    for (auto* child : current.getChildIterator())
        if (child->getStringAttribute(idAttribute) == id && child->getStringAttribute(valueAttribute) != value)
            return true;
    return false;
}
} // namespace

bool UndoHistory::record(const juce::MemoryBlock& before, const juce::MemoryBlock& after,
                         const std::function<bool(const juce::String&)>& recorded, bool withRootNote)
{
    auto entry = parse(before);
    const auto current = parse(after);
    if (entry == nullptr || current == nullptr)
        return false;

    bool changed = false;
    for (auto* child = entry->getFirstChildElement(); child != nullptr;)
    {
        // Fetched first, because removing the child below also deletes it.
        auto* next = child->getNextElement();
        const auto id = child->getStringAttribute(idAttribute);
        if (recorded(id))
            changed = valueDiffers(*current, id, child->getStringAttribute(valueAttribute)) || changed;
        else
            entry->removeChildElement(child, true);
        child = next;
    }

    // The attribute survives only when the note changed, since step() takes its presence as the
    // instruction to restore it.
    if (withRootNote && rootNoteOf(*entry) != rootNoteOf(*current))
        changed = true;
    else
        entry->removeAttribute(lockedRootNoteAttribute);

    if (!changed)
        return false;
    // Checking this stack alone bounds both: a step moves one entry across, and recording empties
    // the redo side. From 54 undo and 10 redo entries, recording leaves 55 and 0.
    if (undoStack.size() >= maxEntries)
        undoStack.erase(undoStack.begin());
    undoStack.push_back(toBlob(*entry));
    redoStack.clear();
    return true;
}

std::optional<juce::MemoryBlock> UndoHistory::step(bool redo, const juce::MemoryBlock& current)
{
    auto& source = redo ? redoStack : undoStack;
    auto& target = redo ? undoStack : redoStack;
    if (source.empty())
        return std::nullopt;
    auto state = parse(current);
    const auto entry = parse(source.back());
    if (state == nullptr || entry == nullptr)
        return std::nullopt;

    juce::XmlElement inverse(state->getTagName());
    if (entry->hasAttribute(lockedRootNoteAttribute))
    {
        inverse.setAttribute(lockedRootNoteAttribute, rootNoteOf(*state));
        state->setAttribute(lockedRootNoteAttribute, rootNoteOf(*entry));
    }
    for (auto* change : entry->getChildIterator())
        for (auto* parameter : state->getChildIterator())
            if (parameter->getStringAttribute(idAttribute) == change->getStringAttribute(idAttribute))
            {
                // Copied before the next line overwrites it: if the entry turns 0.7 back into 0.2,
                // the inverse keeps 0.7.
                inverse.addChildElement(new juce::XmlElement(*parameter));
                parameter->setAttribute(valueAttribute, change->getStringAttribute(valueAttribute));
            }

    source.pop_back();
    target.push_back(toBlob(inverse));
    return toBlob(*state);
}
} // namespace orvo
