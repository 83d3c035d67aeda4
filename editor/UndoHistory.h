#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

namespace orvo
{
/** The window's own history of parameter changes. Entries are parameter states in the form the
    host stores (the binary XML of the "Parameters" tree with its "lockedRootNote"), cut down to
    what one user action changed, each value as it was before. Applying an entry merges it into
    a copy of the whole current state, so parameters it does not name keep their values. At most
    64 entries are kept over both stacks together. Message thread only. */
class UndoHistory
{
public:
    static constexpr size_t maxEntries = 64;

    /** Records one user action from the whole states before and after it: the parameters whose
        IDs `recorded` accepts, with their values from before, and the locked root note when
        `withRootNote` is set and it changed. An action that changed none of them, or a state
        that does not parse, records nothing. Recording empties the redo stack and drops the
        oldest entry beyond 64. True when an entry was recorded. */
    bool record(const juce::MemoryBlock& before, const juce::MemoryBlock& after,
                const std::function<bool(const juce::String&)>& recorded, bool withRootNote);

    /** The whole state with the newest undo entry (or redo entry) applied to `current`; that
        entry moves to the other stack as the values it replaced. Nothing changes and nothing
        comes back when the stack is empty or a state does not parse. */
    std::optional<juce::MemoryBlock> step(bool redo, const juce::MemoryBlock& current);

    const std::vector<juce::MemoryBlock>& undoEntries() const noexcept { return undoStack; }
    const std::vector<juce::MemoryBlock>& redoEntries() const noexcept { return redoStack; }

private:
    std::vector<juce::MemoryBlock> undoStack, redoStack;
};
} // namespace orvo
