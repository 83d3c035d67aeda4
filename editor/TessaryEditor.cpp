/*
 * Draws a window with a title and one status text, and builds that window for the host. The
 * constructor registers with the processor and picks the first text; each finished analysis then
 * replaces it through analysisUpdated() and asks for a repaint. createEditor() tries this window
 * first, then a plain one that only shows a message, and finally returns null.
 */
#include "editor/TessaryEditor.h"

namespace orvo
{
namespace
{
const juce::Colour background { 0xff141416 };
const juce::Colour foreground { 0xfff8f7f8 };
const juce::Colour accent { 0xfff76307 };
} // namespace

TessaryEditor::TessaryEditor(TessaryProcessor& p) : juce::AudioProcessorEditor(p), orvoProcessor(p)
{
    orvoProcessor.addListener(this);
    orvoProcessor.applyProjectMedia(orvoProcessor.getProjectMedia());
    statusText = orvoProcessor.sourceName.isEmpty() ? juce::String("Drop a sample to begin") : orvoProcessor.sourceName;
    setSize(640, 360);
}

TessaryEditor::~TessaryEditor()
{
    // Without this the processor would keep a pointer to a destroyed window and call it at the
    // next analysis.
    orvoProcessor.removeListener(this);
}

void TessaryEditor::paint(juce::Graphics& g)
{
    g.fillAll(background);
    g.setColour(accent);
    g.setFont(28.0f);
    // removeFromTop() cuts a temporary copy of the bounds, so the status text below is still
    // centred in the whole window, not under the title.
    g.drawText("Orvo", getLocalBounds().removeFromTop(80), juce::Justification::centred);
    g.setColour(foreground);
    g.setFont(15.0f);
    g.drawFittedText(statusText, getLocalBounds().reduced(24), juce::Justification::centred, 3);
}

void TessaryEditor::analysisUpdated(const AnalysisResult& a, const ClassificationResult&, const SourceDNA&)
{
    // An error replaces the whole text; otherwise a tempo of 120 reads "120.0 BPM" on the second
    // line.
    if (a.error.isNotEmpty())
        statusText = a.error;
    else
        statusText = orvoProcessor.sourceName + "\n" + juce::String(a.tempoBpm, 1) + " BPM  " + a.keyName + "  "
                     + sourceClassName(a.sourceClass);
    repaint();
}

FallbackEditor::FallbackEditor(juce::AudioProcessor& p) : juce::AudioProcessorEditor(p)
{
    setSize(480, 160);
}

void FallbackEditor::paint(juce::Graphics& g)
{
    g.fillAll(background);
    g.setColour(foreground);
    g.setFont(15.0f);
    g.drawFittedText("The Orvo window could not be built. Close it and open it again.", getLocalBounds().reduced(16),
                     juce::Justification::centred, 3);
}

// The processor's window is built here, in the layer that knows the editor.
juce::AudioProcessorEditor* TessaryProcessor::createEditor()
{
    // Nothing thrown while building the window may reach the host.
    try
    {
        return new TessaryEditor(*this);
    }
    catch (...)
    {
    }
    // The fallback can throw as well, for instance when memory runs out, so it needs its own try
    // block.
    try
    {
        return new FallbackEditor(*this);
    }
    catch (...)
    {
        return nullptr;
    }
}
} // namespace orvo
