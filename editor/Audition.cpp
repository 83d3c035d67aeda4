#include "editor/TessaryEditor.h"

#include "dsp/BufferOps.h"
#include "dsp/SampleRateConversion.h"
#include "editor/EditorValues.h"
#include "model/Parameters.h"

#include <cmath>

// The timer of the window and the auditions of the result and the source. The host's audio
// thread plays what the window publishes through the processor's preview; the window reads back
// what the host did with it and says so under the player.
namespace orvo
{
namespace
{
constexpr double silentHostMs = 500.0;   // this long without new preview samples: the host is not playing it
constexpr int shortestPlayedRegion = 256; // a selected region must be longer to play alone
constexpr float regionFadeMs = 3.0f;
constexpr double sameRateTolerance = 0.01;
constexpr juce::uint32 tempReviewIntervalMs = 3600000; // an hour; the review decides whether one is due

const char* const hostNotRenderingTip =
    "Enable the instrument and track monitoring. The host is not rendering this preview.";
const char* const unavailableTip = "The result could not be prepared for the host sample rate.";
} // namespace

void TessaryEditor::timerCallback()
{
    // The first tick asks for a review of old temporary files, then one tick an hour. The
    // counter wraps after 49 days: the difference, taken as signed, still tells when it is due.
    const auto now = juce::Time::getMillisecondCounter();
    if (nextTempReviewMs == 0 || static_cast<int32_t>(now - nextTempReviewMs) >= 0)
    {
        nextTempReviewMs = std::max<juce::uint32>(now + tempReviewIntervalMs, 1);
        reviewTempFiles(false);
    }

    if (orvoProcessor.mediaRevision.load() != lastMediaRevision)
        syncFromProjectMedia();
    pollParameterChanges();
    if (renderEngine.isBusy() != lastBusy)
        refreshActionStates();

    const double hostBpm = orvoProcessor.hostBpm.load();
    if (hostBpm != lastHostBpm)
    {
        lastHostBpm = hostBpm;
        mainView.parameterPanel.setHostBpm(hostBpm);
        updateHeaderReadouts();
    }

    if (orvoProcessor.isPreviewPlaying())
    {
        const float played = orvoProcessor.getPreviewProgress();
        if (previewMode == PreviewMode::result)
        {
            showPreviewStatus();
            mainView.waveformDisplay.setPlayhead(played);
        }
        else if (previewMode == PreviewMode::source)
        {
            mainView.dropZone.setPlayhead(played);
        }
        return;
    }

    // The audition ended (or never started): the views go back to their start.
    if (previewMode == PreviewMode::source)
    {
        showSourceStopped();
        if (hasResult && holdsAudio(currentResult))
            prepareResultPreview();
    }
    else if (previewMode == PreviewMode::result)
    {
        resetResultPlayer();
        mainView.waveformDisplay.setPlayhead(0.0f);
    }
    previewMode = PreviewMode::none;
}

// What the host does with the result audition, from the counters its audio thread keeps.
void TessaryEditor::showPreviewStatus()
{
    const int64_t samples = orvoProcessor.previewSamplesPlayed.load();
    const int64_t bypassed = orvoProcessor.bypassedBlocks.load();
    const int64_t bypassedBefore = std::exchange(lastBypassedBlocks, bypassed);
    const double now = clocks.milliseconds();
    if (samples != lastPreviewSamples)
    {
        lastPreviewSamples = samples;
        lastPreviewActivityMs = now;
        previewAudioSeen = true;
    }

    auto& player = mainView.previewPlayer;
    const bool hostSilent = now - lastPreviewActivityMs >= silentHostMs;
    if (!(plainValueOf(ParamIds::outputGain, 1.0f) > 0.0f))
        player.setStatus("Preview muted", "Raise PREVIEW LEVEL to hear the result.");
    else if (hostSilent && bypassed != bypassedBefore)
        player.setStatus("Host bypassed", hostNotRenderingTip);
    else if (hostSilent)
        player.setStatus("Host audio idle", hostNotRenderingTip);
    else if (previewAudioSeen)
        player.setStatus("Playing result", {});
}

// The player back to stopped at the start with its default status line.
void TessaryEditor::resetResultPlayer()
{
    auto& player = mainView.previewPlayer;
    player.clearStatus();
    player.setPlaying(false);
}

// The next tick comes a full interval after an audition starts, so that the host has had time
// to play its first blocks.
void TessaryEditor::restartTimer()
{
    startTimer(timerIntervalMs);
}

// Result audition ---------------------------------------------------------------------------------

bool TessaryEditor::prepareResultPreview()
{
    const double hostRate = sampleRateOrFallback(orvoProcessor.getSampleRate(), resultSampleRate);
    bool prepared = false;
    if (!holdsAudio(currentResult))
        orvoProcessor.setPreviewBuffer(juce::AudioBuffer<float>());
    else if (std::abs(hostRate - resultSampleRate) < sameRateTolerance)
    {
        orvoProcessor.setPreviewBuffer(currentResult); // shared: the result is never changed
        prepared = true;
    }
    else
    {
        auto converted = std::make_shared<juce::AudioBuffer<float>>(
            convertSampleRate(*currentResult, resultSampleRate, hostRate));
        prepared = holdsAudio(converted);
        orvoProcessor.setPreviewBuffer(std::move(converted));
    }
    if (!prepared)
        mainView.previewPlayer.setStatus("Preview unavailable", unavailableTip);
    return prepared;
}

void TessaryEditor::previewPlayClicked()
{
    auto& player = mainView.previewPlayer;
    if (!hasResult || !holdsAudio(currentResult))
    {
        resetResultPlayer();
        return;
    }
    if (previewMode == PreviewMode::source)
        showSourceStopped();
    orvoProcessor.stopPreview();
    if (!prepareResultPreview()) // says why under the player
    {
        player.setPlaying(false);
        return;
    }

    previewAudioSeen = false;
    lastPreviewSamples = orvoProcessor.previewSamplesPlayed.load();
    lastBypassedBlocks = orvoProcessor.bypassedBlocks.load();
    lastPreviewActivityMs = clocks.milliseconds();
    player.setStatus("Waiting for audio", "Enable track monitoring if the host has suspended this instrument.");
    player.setPlaying(true);
    orvoProcessor.previewLoop = player.isLooping();
    orvoProcessor.startPreview();
    mainView.waveformDisplay.setLooping(player.isLooping());
    mainView.waveformDisplay.repaint();
    previewMode = PreviewMode::result;
    restartTimer();
}

void TessaryEditor::previewStopClicked()
{
    if (previewMode == PreviewMode::source)
    {
        stopSourceRequested();
    }
    else if (previewMode == PreviewMode::result)
    {
        orvoProcessor.stopPreview();
        previewMode = PreviewMode::none;
    }
    resetResultPlayer();
    mainView.waveformDisplay.setPlayhead(0.0f);
}

void TessaryEditor::previewLoopChanged(bool loop)
{
    mainView.previewPlayer.setLooping(loop);
    if (previewMode == PreviewMode::result)
        orvoProcessor.previewLoop = loop;
    mainView.waveformDisplay.setLooping(loop);
    mainView.waveformDisplay.repaint();
}

// A playing audition jumps there; a stopped one is positioned there.
void TessaryEditor::resultSeekRequested(float fraction)
{
    if (!hasResult || !holdsAudio(currentResult))
        return;
    if (previewMode == PreviewMode::source)
        stopSourceRequested(); // the result becomes the preview again
    orvoProcessor.seekPreview(fraction);
    mainView.previewPlayer.seekToFraction(fraction);
    mainView.waveformDisplay.setPlayhead(fraction);
    previewMode = PreviewMode::result;
}

// Source audition ---------------------------------------------------------------------------------

void TessaryEditor::playSourceRequested()
{
    const auto& source = orvoProcessor.sourceBuffer;
    if (!sourceReady || source.getNumSamples() == 0)
        return;
    if (previewMode == PreviewMode::result)
    {
        resetResultPlayer();
        mainView.waveformDisplay.setPlayhead(0.0f);
    }

    // The selected region alone when it is long enough, else the whole source.
    auto& zone = mainView.dropZone;
    const int selected = zone.getRegionCount() > 0 ? zone.getSelectedRegion() : -1;
    const int start = zone.regionStartSample(selected), end = zone.regionEndSample(selected);
    const bool playsRegion = selected >= 0 && end - start > shortestPlayedRegion && end <= source.getNumSamples();

    const double sourceRate = orvoProcessor.analysis.sampleRate;
    const double hostRate = sampleRateOrFallback(orvoProcessor.getSampleRate(), sourceRate);
    auto buffer = convertSampleRate(playsRegion ? sliceBuffer(source, start, end) : source, sourceRate, hostRate);
    if (buffer.getNumChannels() == 0 || buffer.getNumSamples() == 0)
        return;
    if (playsRegion)
        edgeFades(buffer, hostRate, regionFadeMs); // raised cosine, at most a quarter of the region

    orvoProcessor.stopPreview();
    orvoProcessor.setPreviewBuffer(buffer);
    orvoProcessor.previewLoop = zone.isLoopEnabled();
    orvoProcessor.startPreview();
    previewMode = PreviewMode::source;
    zone.setSourcePlaying(true);
    zone.repaint();
    zone.setPlayhead(0.0f);
    restartTimer();
}

void TessaryEditor::stopSourceRequested()
{
    if (previewMode == PreviewMode::source)
    {
        orvoProcessor.stopPreview();
        previewMode = PreviewMode::none;
    }
    showSourceStopped();
    if (hasResult && holdsAudio(currentResult))
        prepareResultPreview();
}

// The source panel shows no audition.
void TessaryEditor::showSourceStopped()
{
    auto& zone = mainView.dropZone;
    zone.setSourcePlaying(false);
    zone.repaint();
    zone.setPlayhead(0.0f);
}

void TessaryEditor::sourceLoopChanged(bool loop)
{
    if (previewMode == PreviewMode::source)
        orvoProcessor.previewLoop = loop;
}
} // namespace orvo
