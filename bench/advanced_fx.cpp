// The finish of one published result, a 4-bar stereo 44.1 kHz drum loop at 120 BPM (8 s): the
// finishing chain alone (alignment, seam, loudness and peak limit), the 32 advanced values at
// their neutral 0.5 (which must cost little more than the finishing chain), every value turned
// fully up at Draft quality (2048-point pitch shifts) and at High quality (4096 points), and the
// publish step of a job with four variations, as the render engine runs it.
#include "model/Records.h"
#include "render/AdvancedFx.h"
#include "render/Publish.h"
#include "support/DrumSource.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr double rate = 44100.0;

orvo::PipelineParams fourBars(float every, int quality)
{
    orvo::PipelineParams recipe;
    recipe.bars = 4;
    recipe.bpm = 120.0f;
    recipe.quality = quality;
    recipe.targetVariant = orvo::VariantDrumLoop;
    for (auto* group : { &recipe.advancedTone, &recipe.advancedTexture, &recipe.advancedSpace, &recipe.advancedRhythm })
        group->fill(every);
    return recipe;
}

void setAudioRate(benchmark::State& state, const juce::AudioBuffer<float>& audio, int buffersPerIteration = 1)
{
    state.counters["audio_s_per_s"] = benchmark::Counter(buffersPerIteration * audio.getNumSamples() / rate,
                                                         benchmark::Counter::kIsIterationInvariantRate);
}

void BM_FinishingChain(benchmark::State& state)
{
    const auto source = orvo::bench::makeDrumSource(8, rate);
    const auto recipe = fourBars(0.5f, 1);
    for (auto _ : state)
    {
        auto audio = source;
        orvo::finishPublishedAudio(audio, recipe, orvo::DrumLoop, rate);
        benchmark::DoNotOptimize(audio.getReadPointer(0));
    }
    setAudioRate(state, source);
}
BENCHMARK(BM_FinishingChain)->Unit(benchmark::kMillisecond);

/** Argument 0: all values neutral; 1: all at 1 at Draft; 2: all at 1 at High. */
void BM_AdvancedFx(benchmark::State& state)
{
    const auto source = orvo::bench::makeDrumSource(8, rate);
    const auto recipe = state.range(0) == 0 ? fourBars(0.5f, 1) : fourBars(1.0f, state.range(0) == 1 ? 0 : 2);
    for (auto _ : state)
    {
        auto audio = source;
        orvo::applyAdvancedFx(audio, recipe, orvo::DrumLoop, rate);
        benchmark::DoNotOptimize(audio.getReadPointer(0));
    }
    setAudioRate(state, source);
}
BENCHMARK(BM_AdvancedFx)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

/** Four variations finished and scored again, with a published candidate. */
void BM_PublishFourVariations(benchmark::State& state)
{
    const auto source = orvo::bench::makeDrumSource(8, rate);
    auto recipe = fourBars(0.5f, 1);
    recipe.advancedTone[2] = 0.8f;  // Drive
    recipe.advancedSpace[0] = 0.7f; // Reverb
    orvo::RenderJobResult rendered;
    rendered.ok = rendered.hasVariations = rendered.hasPublished = true;
    for (auto* variation : { &rendered.variations.A, &rendered.variations.B, &rendered.variations.C,
                             &rendered.variations.D })
        variation->audio = source, variation->params = recipe;
    rendered.variations.valid = true;
    rendered.published = rendered.variations.A;
    for (auto _ : state)
    {
        auto result = rendered;
        orvo::publishWithAdvancedFx(result, recipe, orvo::DrumLoop, rate);
        benchmark::DoNotOptimize(result.audio.getReadPointer(0));
    }
    setAudioRate(state, source, 4);
}
BENCHMARK(BM_PublishFourVariations)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
