#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orvo::ui
{
/** A transparent stand-in, kept over a panel that takes dropped files, for a veil that covers
    the panel: files dragged and dropped over the stand-in reach the panel, as they would without
    the veil, while clicks stop here like anywhere else on the veil. It follows the panel's
    position and size; its parent must cover the panel's parent exactly (same origin and scale). */
class FileDropRelay : public juce::Component, public juce::FileDragAndDropTarget, private juce::ComponentListener
{
public:
    /** `panel` is the component that is covered, `receiver` what takes its drops (usually the
        panel itself). Both must outlive the relay. */
    FileDropRelay(juce::Component& panel, juce::FileDragAndDropTarget& receiver);
    ~FileDropRelay() override;

    /** Takes the panel's bounds again (the parent calls it when it is laid out). */
    void followPanel();

    bool isInterestedInFileDrag(const juce::StringArray& files) override;
    void fileDragEnter(const juce::StringArray& files, int x, int y) override;
    void fileDragMove(const juce::StringArray& files, int x, int y) override;
    void fileDragExit(const juce::StringArray& files) override;
    void filesDropped(const juce::StringArray& files, int x, int y) override;

private:
    void componentMovedOrResized(juce::Component&, bool, bool) override { followPanel(); }

    juce::Component& panel;
    juce::FileDragAndDropTarget& receiver;
};
} // namespace orvo::ui
