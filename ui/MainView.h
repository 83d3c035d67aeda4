#pragma once

#include "ui/ActionBar.h"
#include "ui/AdvancedDrawer.h"
#include "ui/AnalysisStrip.h"
#include "ui/DropZone.h"
#include "ui/HelpOverlay.h"
#include "ui/LoopEnginePanel.h"
#include "ui/ParameterPanel.h"
#include "ui/PreviewPlayer.h"
#include "ui/ProgressOverlay.h"
#include "ui/TXSlider.h"
#include "ui/TargetSelector.h"
#include "ui/VariationsPanel.h"
#include "ui/WaveformDisplay.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace orvo::ui
{
/** The one component that fills the editor window, in logical pixels: 1110 high and 1280 to
    1960 wide (the editor scales it). It owns every panel, the header controls, the source
    buttons, the preview-level fader, the logo and both overlays, paints the header and footer
    texts and lays everything out. It holds no workflow: the editor reaches its members,
    installs the click handlers and listens to the panels. */
class MainView : public juce::Component
{
public:
    static constexpr int logicalHeight = 1110;
    static constexpr int minLogicalWidth = 1280;
    static constexpr int maxLogicalWidth = 1960;

    MainView();
    ~MainView() override;

    /** The footer readouts: tempo, key and quality (shown in capitals). */
    void setReadouts(const juce::String& bpm, const juce::String& key, const juce::String& quality);
    void setLoopEngineVisible(bool visible);
    void setVariationsVisible(bool visible);
    /** Whether there are variations to show. Without them "Show Variations" is disabled, unless
        the cards are open, so that they can still be closed. */
    void setVariationsAvailable(bool available);
    void setAdvancedOpen(bool open);

    bool isLoopEngineVisible() const noexcept { return loopEngineVisible; }
    /** The readout line the footer shows. */
    juce::String getReadoutText() const;
    bool hasLogo() const noexcept { return logo != nullptr; }

    void paint(juce::Graphics&) override;
    void resized() override;

    HelpOverlay helpOverlay;
    TXSlider outputLevelSlider;
    juce::ComboBox recipeBox;
    juce::TextButton prevPresetButton { "<" };
    juce::TextButton nextPresetButton { ">" };
    juce::TextButton slotAButton { "A" };
    juce::TextButton slotBButton { "B" };
    juce::TextButton copySlotButton { "COPY" };
    juce::TextButton helpButton { "?" };
    juce::TextButton advancedButton { "ADVANCED" };
    juce::TextButton reanalyseButton { "Re-analyze" };
    juce::TextButton loadSampleButton { "Load Sample" };
    juce::TextButton menuButton { "MENU" };

private:
    void paintHeader(juce::Graphics&, juce::Rectangle<int> header);
    void paintFooter(juce::Graphics&);
    void layOutHeader(int headerHeight);
    void layOutBody(int headerHeight);
    void advancedToggled();
    void refreshVariationsButton();

    juce::String bpmText { "138  Host" };
    juce::String keyText { "Auto" };
    juce::String qualityText { "Normal" };
    std::unique_ptr<juce::Drawable> logo;
    bool loopEngineVisible = true;
    bool variationsAvailable = false;

public:
    DropZone dropZone;
    AnalysisStrip analysisStrip;
    TargetSelector targetSelector;
    ParameterPanel parameterPanel;
    LoopEnginePanel loopEnginePanel;
    AdvancedDrawer advancedDrawer;
    WaveformDisplay waveformDisplay;
    VariationsPanel variationsPanel;
    PreviewPlayer previewPlayer;
    ActionBar actionBar;
    ProgressOverlay progressOverlay;
};
} // namespace orvo::ui
