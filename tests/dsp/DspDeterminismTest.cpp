/*
 * Runs a table of named DSP operations on one shared noise buffer and checks that each repeats its
 * own output exactly. Every entry is a closure that takes no arguments and returns one audio
 * buffer, so resamplers, filters, reverbs, stretchers, slicers and granular renderers all pass
 * through the same check. The closures share only constant inputs and build their processors and
 * work buffers inside the call.
 */
#include "dsp/Envelopes.h"
#include "dsp/Filters.h"
#include "dsp/GranularEngine.h"
#include "dsp/Reverb.h"
#include "dsp/SampleRateConversion.h"
#include "dsp/Slicing.h"
#include "dsp/SpectralSeparation.h"
#include "dsp/SpliceStretch.h"
#include "dsp/StereoWidth.h"
#include "dsp/TimePitch.h"
#include "dsp/VocoderStretcher.h"
#include "tests/support/Determinism.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using namespace orvo;

// Every operation gives bit-identical output on a rerun and from eight threads at once.
TEST(DspDeterminism, RerunsAndThreadsAgree)
{
    // The closures capture this by reference and may run at the same time, so it stays const. Its
    // 8000 samples and two channels recur as literals in the entries below.
    const auto source = test::makeNoise(8000, 2, 17);
    using Operation = std::function<juce::AudioBuffer<float>()>;
    TimePitchOptions spectralOptions;
    spectralOptions.highQuality = true;
    // Copied after highQuality is set, so the formant case inherits it; copying earlier would
    // leave that flag at its default.
    TimePitchOptions formantOptions = spectralOptions;
    formantOptions.preserveFormants = true;
    const GrainSettings grains { 30.0f, 0.8f, 0.5f, 0.4f, 0.5f, 77 };
    // Stateful processors are constructed inside each closure. A BiquadFilter, for one, carries
    // its state from one process call to the next, so a shared instance would make the second run
    // start differently.
    const std::vector<std::pair<const char*, Operation>> operations {
        { "soxr", [&] { return convertSampleRate(source, 44100.0, 48000.0); } },
        { "windowed sinc",
          [&] {
              // The resampler writes into a buffer the caller has sized: 8000 * 22050 / 48000
              // gives 3675 samples.
              juce::AudioBuffer<float> out(2, convertedLength(8000, 48000.0, 22050.0));
              resampleWindowedSinc(source, out, 48000.0, 22050.0);
              return out;
          } },
        { "lagrange", [&] { return resampleLagrange(source, 44100.0, 96000.0); } },
        { "reverb", [&] { return Reverb().applyReverb(source, { 0.8f, 0.4f, 0.5f, 12.0f, 0.7f }, 44100.0); } },
        { "automated reverb",
          [&] {
              return Reverb().applyReverbAutomated(source, { 0.3f, 0.9f }, { 0.1f, 0.6f, 0.2f },
                                                   { 0.5f, 0.6f, 0.5f, 20.0f, 0.7f }, 44100.0);
          } },
        { "biquad", [&] { return BiquadFilter().process(source, { BandPass, 1500.0f, 3.0f }, 44100.0); } },
        { "swept biquad",
          [&] { return BiquadFilter().processSwept(source, { 200.0f, 9000.0f, 500.0f }, HighPass, 0.8f, 44100.0); } },
        { "width", [&] { return applyStereoWidth(source, 1.6f); } },
        { "segment splice",
          [&] { return stretchSegments(source, 12000, 44100.0, { 100, 4000 }, { 38.0f, 0.62f, 5.0f, 64, true }); } },
        { "random phase", [&] { return stretchRandomPhase(source, 20000, 44100.0, {}); } },
        { "slices, one after another",
          [&] {
              SourceDNA dna;
              // The segments adjoin at 2000 and 5000 and end at 8000, covering the whole source
              // without a gap.
              dna.segments = { { 0, 2000, 0.3f, 0.9f, true }, { 2000, 5000, 0.3f, 0.9f, false }, { 5000, 8000, 0.3f, 0.9f, true } };
              juce::AudioBuffer<float> joined(2, 0);
              for (const auto& slice : extractSlices(source, dna, 44100.0))
              {
                  // Read before the buffer grows, since the old length is where the next slice
                  // goes. Slices of 2000 and 3000 samples would put the third at 5000.
                  const int at = joined.getNumSamples();
                  // The true keeps the slices already joined when the buffer is resized.
                  joined.setSize(2, at + slice.audio.getNumSamples(), true);
                  for (int c = 0; c < 2; ++c)
                      joined.copyFrom(c, at, slice.audio, c, 0, slice.audio.getNumSamples());
              }
              return joined;
          } },
        { "spectral layers, stacked",
          [&] {
              const auto layers = separateSpectralLayers(source, 44100.0);
              // Two channels per layer: harmonic in 0 and 1, percussive in 2 and 3, residual in 4
              // and 5, so one comparison covers all three.
              juce::AudioBuffer<float> stacked(6, 8000);
              for (int c = 0; c < 2; ++c)
              {
                  stacked.copyFrom(c, 0, layers.harmonicLayer, c, 0, 8000);
                  stacked.copyFrom(2 + c, 0, layers.percussiveLayer, c, 0, 8000);
                  stacked.copyFrom(4 + c, 0, layers.residualLayer, c, 0, 8000);
              }
              return stacked;
          } },
        { "vocoder stretch", [&] { return VocoderStretcher().stretch(source, 11000); } },
        { "spectral stretch", [&] { return stretchToLength(source, 12000, 44100.0, spectralOptions).audio; } },
        { "spectral shift with formants", [&] { return shiftPitch(source, 5.0f, 44100.0, formantOptions).audio; } },
        { "phase-vocoder shift", [&] { return shiftPitch(source, -7.0f, 44100.0, {}).audio; } },
        { "grain cloud along a curve",
          [&] { return GranularEngine().renderCloudAlongCurve(source, 20000, { 0.0f, 1.0f, 0.3f }, grains, 44100.0); } },
        { "grain voices",
          [&] { return GranularEngine().renderVoices(source, 20000, grains, 60, { 0, 7, 12 }, 12.0f, 44100.0, 300.0f); } },
        { "transient shaper", [&] { return TransientShaperSettings {}.shapeTransients(source, 0.8f, 44100.0); } },
        { "transient part",
          [&] {
              // Left unsized because splitTransientBody resizes its outputs to fit the source.
              juce::AudioBuffer<float> transient, body;
              splitTransientBody(source, transient, body, 44100.0);
              return transient;
          } },
    };
    // EXPECT lets the loop carry on after a mismatch, so one run names every operation that
    // differs.
    for (const auto& [name, operation] : operations)
        EXPECT_TRUE(test::repeatsBitForBit(operation, 8)) << name;
}
