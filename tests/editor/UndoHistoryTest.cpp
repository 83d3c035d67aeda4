/*
 * Checks the undo history, the tables of parameter changes and the request counter directly,
 * without a window or mouse input. The history is handed state blobs and gives one back, so the
 * States helper does the processor's side: it takes a blob before and after a change for record(),
 * and loads the blob that step() returns. Each test builds its own processor and relies on its
 * starting values, such as swing 0.5, keyMode 0 and a locked note of 60.
 */
#include "editor/ParameterTables.h"
#include "editor/RequestToken.h"
#include "editor/UndoHistory.h"
#include "tests/editor/EditorHarness.h"

#include <gtest/gtest.h>

using namespace orvo;

namespace
{
// A processor whose parameter states are the blobs of the history, as the host stores them.
struct States
{
    TessaryProcessor processor { test::quickAnalysis };

    juce::MemoryBlock now()
    {
        juce::MemoryBlock state;
        processor.writeParameterState(state);
        return state;
    }

    // Takes the value in the parameter's own unit and converts it, as the host call expects 0 to
    // 1. The id must name an existing parameter, because the pointer is used unchecked.
    void set(const juce::String& id, float plainValue)
    {
        auto* parameter = processor.parameters.getParameter(id);
        parameter->setValueNotifyingHost(parameter->convertTo0to1(plainValue));
    }

    float get(const juce::String& id)
    {
        auto* parameter = processor.parameters.getParameter(id);
        return parameter->convertFrom0to1(parameter->getValue());
    }

    // Returns void because ASSERT_TRUE can only leave such a function; a failure here is reported,
    // but step() still runs on.
    void load(const juce::MemoryBlock& state)
    {
        ASSERT_TRUE(processor.readParameterState(state.getData(), static_cast<int>(state.getSize())));
    }

    // One user action: the parameter changes and the history records that parameter.
    bool change(UndoHistory& history, const juce::String& id, float plainValue)
    {
        // This blob has to be taken before set(), or both blobs would be equal and nothing would
        // be recorded.
        const auto before = now();
        set(id, plainValue);
        return history.record(before, now(), [id](const juce::String& recorded) { return recorded == id; }, true);
    }

    bool step(UndoHistory& history, bool redo)
    {
        // The history gets the present state as well, so that parameters outside the entry can
        // keep the values they have now.
        const auto state = history.step(redo, now());
        if (state)
            load(*state);
        return state.has_value();
    }
};
} // namespace

// A step changes the recorded parameter within the present state and does not bring back the whole
// old one: swing returns from 0.8 to 0.5, while density keeps the 0.9 it was given after the
// recording.
TEST(UndoHistory, UndoRestoresTheRecordedParameterOnlyAndRedoReturnsIt)
{
    States states;
    UndoHistory history;
    ASSERT_TRUE(states.change(history, "swing", 0.8f));
    states.set("density", 0.9f); // changed elsewhere, not recorded

    ASSERT_TRUE(states.step(history, false));
    EXPECT_FLOAT_EQ(states.get("swing"), 0.5f);
    EXPECT_FLOAT_EQ(states.get("density"), 0.9f);
    EXPECT_TRUE(history.undoEntries().empty());
    ASSERT_EQ(history.redoEntries().size(), 1u);

    ASSERT_TRUE(states.step(history, true));
    EXPECT_FLOAT_EQ(states.get("swing"), 0.8f);
    EXPECT_FALSE(states.step(history, true)) << "nothing left to redo";
}

TEST(UndoHistory, KeepsTheNewest64AndANewActionEndsRedo)
{
    States states;
    UndoHistory history;
    // The values run from 101 to 170. With 64 entries kept, changes 1 to 6 drop out and the oldest
    // one left is 106 to 107, so undoing everything ends at 106.
    for (int i = 1; i <= 70; ++i)
        ASSERT_TRUE(states.change(history, "bpm", static_cast<float>(100 + i)));
    EXPECT_EQ(history.undoEntries().size(), 64u);
    while (states.step(history, false))
        ;
    EXPECT_FLOAT_EQ(states.get("bpm"), 106.0f) << "the six oldest changes are gone";
    EXPECT_EQ(history.redoEntries().size(), 64u);

    ASSERT_TRUE(states.change(history, "bpm", 90.0f));
    EXPECT_TRUE(history.redoEntries().empty());
}

TEST(UndoHistory, AnActionThatChangedNothingLeavesNoEntry)
{
    States states;
    UndoHistory history;
    EXPECT_FALSE(states.change(history, "swing", 0.5f));
    const auto before = states.now();
    // The two blobs do differ here, but the filter admits density alone, so the change of swing is
    // not enough for an entry.
    states.set("swing", 0.7f);
    EXPECT_FALSE(history.record(before, states.now(), [](const juce::String& id) { return id == "density"; }, true))
        << "a change of a parameter the action does not name";
    EXPECT_TRUE(history.undoEntries().empty());
}

// The locked root note is recorded with the action that changed it and undone with it.
TEST(UndoHistory, TheLockedRootNoteTravelsWithItsAction)
{
    States states;
    UndoHistory history;
    auto before = states.now();
    states.set("keyMode", 2.0f);
    states.processor.lockedRootNote = 64;
    ASSERT_TRUE(history.record(before, states.now(), [](const juce::String& id) { return id == "keyMode"; }, true));

    before = states.now();
    // The note differs between the blobs, yet with false as the last argument, and a filter that
    // admits nothing, it makes no entry.
    states.processor.lockedRootNote = 50;
    EXPECT_FALSE(history.record(before, states.now(), [](const juce::String&) { return false; }, false))
        << "a slider drag records its own parameter only";

    // The undo puts back 60, the note before the action, and keeps the 50 it replaces. The redo
    // therefore brings 50, not the 64 that was first recorded.
    ASSERT_TRUE(states.step(history, false));
    EXPECT_FLOAT_EQ(states.get("keyMode"), 0.0f);
    EXPECT_EQ(states.processor.lockedRootNote.load(), 60);
    ASSERT_TRUE(states.step(history, true));
    EXPECT_FLOAT_EQ(states.get("keyMode"), 2.0f);
    EXPECT_EQ(states.processor.lockedRootNote.load(), 50) << "the note the redo replaced";
}

TEST(UndoHistory, AStateThatDoesNotParseChangesNothing)
{
    States states;
    UndoHistory history;
    const juce::MemoryBlock garbage("not a state", 11);
    EXPECT_FALSE(history.record(garbage, states.now(), [](const juce::String&) { return true; }, true));
    ASSERT_TRUE(states.change(history, "swing", 0.8f));
    // Here the unreadable blob is the present state. The step gives nothing and must not use up
    // its entry, or the action could no longer be undone.
    EXPECT_FALSE(history.step(false, garbage).has_value());
    EXPECT_EQ(history.undoEntries().size(), 1u) << "the entry stays";
}

// The parameters that make a render and mark the recipe changed.
TEST(ParameterTables, RecipeParametersAreAllButTheWindowsExportAndPreviewLevel)
{
    for (const char* id : { "target", "bars", "bpm", "swing", "advancedRhythm8", "reverseSwell", "quality" })
        EXPECT_TRUE(ParameterTables::isRecipeParameter(id)) << id;
    for (const char* id : { "outputGain", "uiAdvancedTab", "uiSelectedVariation", "exportBitDepth", "exportSampleRate" })
        EXPECT_FALSE(ParameterTables::isRecipeParameter(id)) << id;
}

TEST(ParameterTables, ChangesAreFoundAgainstTheLastSeenValues)
{
    States states;
    ParameterTables tables;
    tables.track(states.processor);
    EXPECT_EQ(tables.tracked().size(), 59u);
    EXPECT_FALSE(tables.findChanges().any);

    states.set("uiAdvancedTab", 2.0f);
    auto changes = tables.findChanges();
    EXPECT_TRUE(changes.any);
    EXPECT_FALSE(changes.recipe);
    // Asking for changes does not mark them as seen: the tab still counts as moved after
    // findChanges(), until markAllSeen() is called.
    EXPECT_TRUE(tables.movedSinceSeen("uiAdvancedTab"));

    states.set("swing", 0.9f);
    EXPECT_TRUE(tables.findChanges().recipe);
    tables.markAllSeen();
    EXPECT_FALSE(tables.findChanges().any);

    // The baseline holds the recipe as it is now, with swing at 0.9, and the note 60. Later checks
    // compare the present values with it, without a findChanges() in between.
    tables.takeBaseline(60);
    EXPECT_FALSE(tables.isRecipeChanged(true, 60));
    EXPECT_TRUE(tables.isRecipeChanged(true, 62)) << "another locked note";
    EXPECT_FALSE(tables.isRecipeChanged(false, 62)) << "the note counts only while the key is locked";
    states.set("outputGain", 0.2f);
    EXPECT_FALSE(tables.isRecipeChanged(false, 60));
    states.set("density", 0.1f);
    EXPECT_TRUE(tables.isRecipeChanged(false, 60));
}

// A token stays current only while three things hold: no advance() since it was taken, and both
// numbers equal to those given to take(). The last check passes the same 5 and 7, so the counter
// alone ends it.
TEST(RequestCounter, ATokenIsCurrentUntilANewRequestOrAReload)
{
    RequestCounter requests;
    requests.advance();
    const auto token = requests.take(5, 7);
    EXPECT_TRUE(requests.isCurrent(token, 5, 7));
    EXPECT_FALSE(requests.isCurrent(token, 6, 7)) << "a parameter state was loaded";
    EXPECT_FALSE(requests.isCurrent(token, 5, 8)) << "the media were replaced";
    requests.advance();
    EXPECT_FALSE(requests.isCurrent(token, 5, 7)) << "cancelled or overtaken";
}
