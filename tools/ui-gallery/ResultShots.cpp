/*
 * Registers pictures of the waveform, preview player and variations panel, alone and together in
 * the main view, filled with rendered results. Small helpers each put one view in one state, and
 * the main-view shot reuses them on its child views, so all of them show the same takes. Renders
 * are asked for only inside the set-up functions, so listing the shots costs none and the first
 * picture that needs a result waits for it.
 */
#include "Gallery.h"
#include "RenderedResults.h"

#include "ui/MainView.h"

namespace orvo::gallery
{
namespace
{
using ui::MainView;
using ui::PreviewPlayer;
using ui::VariationsPanel;
using ui::WaveformDisplay;

constexpr int width = 1456;

void showResult(WaveformDisplay& display, const RenderedResult& result)
{
    display.setResult(result.audio, result.sampleRate);
    display.setTempoInfo(result.bars, result.bpm);
}

// What the editor shows of a finished Generate: take A with its drag file ready, looping,
// three-eighths played.
void showGeneratedLoop(WaveformDisplay& display)
{
    // Take 0 is also the one playing() gives the player, so the two views agree. In its 4 bars,
    // 0.375 puts the playhead 1.5 bars in.
    showResult(display, drumLoopTakes()[0]);
    display.setDragAvailable(true);
    display.setLooping(true);
    display.setPlayhead(0.375f);
}

// The sweep after a few frames of a render.
void rendering(WaveformDisplay& display)
{
    display.setRendering(true);
    // Stepped by hand, as no timer gets to run before the picture is taken.
    for (int frame = 0; frame < 9; ++frame)
        display.advanceSweep();
}

juce::String percent(float share)
{
    // Clamped before scaling, so 0.734 gives 73% and a share above 1 still gives 100%.
    return juce::String(juce::roundToInt(juce::jlimit(0.0f, 1.0f, share) * 100.0f)) + "%";
}

// The takes with the captions the editor makes of a Generate's reports.
void showTakes(VariationsPanel& panel)
{
    const auto& takes = drumLoopTakes();
    const auto& b = takes[1].report;
    panel.setVariationBuffers({ takes[0].audio, takes[1].audio, takes[2].audio, takes[3].audio });
    // The Clean weights add up to 1, so the sum stays within 0 to 1 when its parts do: clicks 1,
    // artifacts 0.8 and clipping 1 give 0.35 + 0.36 + 0.2 = 0.91, shown as 91%. Captions and
    // scores must keep the order of the buffers above.
    panel.setCaptions({ "Best " + juce::String(takes[0].report.lufs, 1) + " LUFS",
                        "Clean " + percent(0.35f * b.clicks + 0.45f * b.artifacts + 0.2f * b.clipping), "Wild",
                        "Alt " + percent(takes[3].report.balance) },
                      { takes[0].report.overall, b.overall, takes[2].report.overall, takes[3].report.overall });
}

void playing(PreviewPlayer& player)
{
    // The result goes in first, so there is something to loop and play.
    player.setResult(drumLoopTakes()[0].audio);
    player.setLooping(true);
    player.setPlaying(true);
}

const ShotRegistration shots {
    { shotOf<WaveformDisplay>("result-waveform", "empty", width, 284),
      shotOf<WaveformDisplay>("result-waveform", "rendering", width, 284, rendering),
      shotOf<WaveformDisplay>("result-waveform", "drum-loop", width, 284, showGeneratedLoop),
      shotOf<WaveformDisplay>("result-waveform", "riser-preparing", width, 284,
                              [](WaveformDisplay& display) { showResult(display, riser()); }),
      shotOf<WaveformDisplay>("result-waveform", "rendering-over-result", width, 284,
                              [](WaveformDisplay& display)
                              {
                                  // The finished loop goes in before the sweep, so the picture
                                  // shows a new render under way with the old result still loaded.
                                  showGeneratedLoop(display);
                                  rendering(display);
                              }),
      shotOf<WaveformDisplay>("result-waveform", "short", width, 114, showGeneratedLoop),
      shotOf<PreviewPlayer>("preview-player", "empty", width, 46),
      shotOf<PreviewPlayer>("preview-player", "ready", width, 46,
                            [](PreviewPlayer& player) { player.setResult(drumLoopTakes()[0].audio); }),
      shotOf<PreviewPlayer>("preview-player", "playing-loop", width, 46, playing),
      shotOf<PreviewPlayer>("preview-player", "host-idle", width, 46,
                            [](PreviewPlayer& player)
                            {
                                playing(player);
                                player.setStatus("Host audio idle", "Enable the instrument and track monitoring.");
                            }),
      shotOf<VariationsPanel>("variations", "empty", width, 60),
      shotOf<VariationsPanel>("variations", "generated", width, 60, showTakes),
      shotOf<VariationsPanel>("variations", "restored-c-selected", width, 60,
                              [](VariationsPanel& panel)
                              {
                                  // showTakes is used here for its buffers; its captions and
                                  // scores are replaced below. Index 2, counted from 0, selects C.
                                  showTakes(panel);
                                  // Built from its character code, as a JUCE string made from a
                                  // plain char literal expects ASCII.
                                  const juce::String dot = juce::String::charToString(0x00b7);
                                  panel.setCaptions({ "A " + dot + " Restored", "B " + dot + " Restored",
                                                      "C " + dot + " Restored", "D " + dot + " Restored" },
                                                    { 0.0f, 0.0f, 0.0f, 0.0f });
                                  panel.selectVariation(2, false);
                              }),
      shotOf<MainView>("main-view", "with-results", 1480, MainView::logicalHeight,
                       [](MainView& view)
                       {
                           view.setAdvancedOpen(false);
                           view.setVariationsVisible(true);
                           showGeneratedLoop(view.waveformDisplay);
                           playing(view.previewPlayer);
                           showTakes(view.variationsPanel);
                       }) }
};
} // namespace
} // namespace orvo::gallery
