#pragma once

#include "core/TessaryProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace orvo
{
/** The plug-in window. For now it shows the source and its analysis; it registers as the
    processor's listener and loads the stored project media into the processor's working state
    when it opens, which analyses a restored source again. */
class TessaryEditor : public juce::AudioProcessorEditor, private TessaryProcessor::Listener
{
public:
    explicit TessaryEditor(TessaryProcessor& processor);
    ~TessaryEditor() override;

    void paint(juce::Graphics& g) override;

private:
    void analysisUpdated(const AnalysisResult& analysis, const ClassificationResult& classification,
                         const SourceDNA& dna) override;

    TessaryProcessor& orvoProcessor;
    juce::String statusText;
};

/** Shown instead of the real window when building it failed, so that the host never sees an
    exception. */
class FallbackEditor : public juce::AudioProcessorEditor
{
public:
    explicit FallbackEditor(juce::AudioProcessor& processor);
    void paint(juce::Graphics& g) override;
};
} // namespace orvo
