// Painting the result waveform of a 10-minute stereo result at 48 kHz with an envelope 1600 px
// wide, as a 60 frames-per-second playhead repaints it, before and after the peak cache:
//   repaintScanningEverySample: every frame takes the peaks from all 57.6 million samples
//       again, builds the envelope and draws it (the display without a cache);
//   repaintCached: the whole display (header, grid, envelope, playhead, meter) with a moved
//       playhead, the envelope kept from the frame before;
//   repaintAfterResize: every frame at a new width, the peaks derived from the block summary;
//   newResultCopied / newResultShared: a result arriving in the three views as copies of the
//       buffer, or shared with its block summary taken once, up to the first frame drawn.
// "frames_per_s" is the rate a message thread doing nothing else could paint at.
#include "ui/PreviewPlayer.h"
#include "ui/VariationsPanel.h"
#include "ui/WaveformDisplay.h"

#include <benchmark/benchmark.h>

#include <random>

namespace
{
using orvo::ui::SharedResultAudio;
using orvo::ui::WaveformDisplay;

constexpr double rate = 48000.0;
constexpr int envelopeWidth = 1600;
// The display's width less the frame, the margins and the peak column.
constexpr int displayWidth = envelopeWidth + 110, displayHeight = 284;

// Ten minutes of decaying noise hits, four a second.
const SharedResultAudio& tenMinuteResult()
{
    static const SharedResultAudio result = []
    {
        auto audio = std::make_shared<juce::AudioBuffer<float>>(2, static_cast<int>(600 * rate));
        std::mt19937 random(3);
        std::uniform_real_distribution<float> noise(-0.9f, 0.9f);
        const int hit = static_cast<int>(rate / 4.0);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < audio->getNumSamples(); ++i)
                audio->setSample(c, i, noise(random) * std::exp(-static_cast<float>(i % hit) / 2000.0f));
        return SharedResultAudio(std::move(audio));
    }();
    return result;
}

struct Canvas
{
    juce::Image image { juce::Image::ARGB, displayWidth, displayHeight, true };
    juce::Graphics g { image };
};

// What a display without the cache does on every paint: the largest absolute sample of every
// column straight from the samples, then the mirrored envelope.
juce::Path scanEverySample(const juce::AudioBuffer<float>& audio, juce::Rectangle<float> area)
{
    const int n = static_cast<int>(area.getWidth());
    const int64_t length = audio.getNumSamples();
    const float centre = area.getCentreY(), scale = area.getHeight() * 0.45f;
    std::vector<float> peaks(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
    {
        const auto start = static_cast<int>(i * length / n);
        const auto end = std::max(start + 1, static_cast<int>((i + 1) * length / n));
        for (int c = 0; c < audio.getNumChannels(); ++c)
        {
            const auto range = juce::FloatVectorOperations::findMinAndMax(audio.getReadPointer(c, start), end - start);
            peaks[static_cast<size_t>(i)] = std::max({ peaks[static_cast<size_t>(i)], -range.getStart(), range.getEnd() });
        }
    }
    juce::Path path;
    path.startNewSubPath(area.getX(), centre);
    for (int i = 0; i < n; ++i)
        path.lineTo(area.getX() + static_cast<float>(i), centre - peaks[static_cast<size_t>(i)] * scale);
    for (int i = n; i-- > 0;)
        path.lineTo(area.getX() + static_cast<float>(i), centre + peaks[static_cast<size_t>(i)] * scale);
    path.closeSubPath();
    return path;
}

void frameCounter(benchmark::State& state)
{
    state.counters["frames_per_s"] = benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
}

void repaintScanningEverySample(benchmark::State& state)
{
    const auto& audio = *tenMinuteResult();
    Canvas canvas;
    const juce::Rectangle<float> area(8.0f, 36.0f, static_cast<float>(envelopeWidth), 240.0f);
    for (auto _ : state)
    {
        const auto path = scanEverySample(audio, area);
        canvas.g.setColour(juce::Colours::orange.withAlpha(0.4f));
        canvas.g.fillPath(path);
        canvas.g.setColour(juce::Colours::orange.withAlpha(0.8f));
        canvas.g.strokePath(path, juce::PathStrokeType(1.0f));
    }
    frameCounter(state);
}
BENCHMARK(repaintScanningEverySample)->Unit(benchmark::kMillisecond);

void repaintCached(benchmark::State& state)
{
    WaveformDisplay display;
    display.setSize(displayWidth, displayHeight);
    display.setResult(tenMinuteResult(), rate);
    Canvas canvas;
    display.paintEntireComponent(canvas.g, false);
    float playhead = 0.0f;
    for (auto _ : state)
    {
        playhead = playhead > 0.99f ? 0.0f : playhead + 0.01f;
        display.setPlayhead(playhead);
        display.paintEntireComponent(canvas.g, false);
    }
    frameCounter(state);
}
BENCHMARK(repaintCached)->Unit(benchmark::kMillisecond);

void repaintAfterResize(benchmark::State& state)
{
    WaveformDisplay display;
    display.setResult(tenMinuteResult(), rate);
    Canvas canvas;
    int frame = 0;
    for (auto _ : state)
    {
        display.setSize(displayWidth - (++frame % 2), displayHeight);
        display.paintEntireComponent(canvas.g, false);
    }
    frameCounter(state);
}
BENCHMARK(repaintAfterResize)->Unit(benchmark::kMillisecond);

void newResultCopied(benchmark::State& state)
{
    const auto& audio = *tenMinuteResult();
    Canvas canvas;
    const juce::Rectangle<float> area(8.0f, 36.0f, static_cast<float>(envelopeWidth), 240.0f);
    for (auto _ : state)
    {
        // The waveform, the player and the selected card each kept a copy.
        const juce::AudioBuffer<float> waveformCopy(audio), playerCopy(audio), cardCopy(audio);
        canvas.g.fillPath(scanEverySample(waveformCopy, area));
        benchmark::DoNotOptimize(playerCopy.getReadPointer(0));
        benchmark::DoNotOptimize(cardCopy.getReadPointer(0));
    }
}
BENCHMARK(newResultCopied)->Unit(benchmark::kMillisecond);

void newResultShared(benchmark::State& state)
{
    WaveformDisplay display;
    orvo::ui::PreviewPlayer player;
    orvo::ui::VariationsPanel cards;
    display.setSize(displayWidth, displayHeight);
    cards.setSize(1456, 60);
    Canvas canvas;
    const auto& result = tenMinuteResult();
    for (auto _ : state)
    {
        display.setResult(result, rate);
        player.setResult(result);
        cards.setVariationBuffers({ result, nullptr, nullptr, nullptr });
        display.paintEntireComponent(canvas.g, false);
    }
}
BENCHMARK(newResultShared)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI framework; // components need the message manager
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
