#include "ui/FileDropRelay.h"

namespace orvo::ui
{
FileDropRelay::FileDropRelay(juce::Component& coveredPanel, juce::FileDragAndDropTarget& dropReceiver)
    : panel(coveredPanel), receiver(dropReceiver)
{
    panel.addComponentListener(this);
}

FileDropRelay::~FileDropRelay()
{
    panel.removeComponentListener(this);
}

// Over the panel at its size, so that a point here is the same point of the panel.
void FileDropRelay::followPanel()
{
    setBounds(panel.getBounds());
}

bool FileDropRelay::isInterestedInFileDrag(const juce::StringArray& files)
{
    return receiver.isInterestedInFileDrag(files);
}

void FileDropRelay::fileDragEnter(const juce::StringArray& files, int x, int y)
{
    receiver.fileDragEnter(files, x, y);
}

void FileDropRelay::fileDragMove(const juce::StringArray& files, int x, int y)
{
    receiver.fileDragMove(files, x, y);
}

void FileDropRelay::fileDragExit(const juce::StringArray& files)
{
    receiver.fileDragExit(files);
}

void FileDropRelay::filesDropped(const juce::StringArray& files, int x, int y)
{
    receiver.filesDropped(files, x, y);
}
} // namespace orvo::ui
