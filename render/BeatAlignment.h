#pragma once

#include "model/Records.h"

#include <juce_audio_basics/juce_audio_basics.h>

// Two finishing steps of a rendered loop: beat alignment turns the loop so that its hits sit on
// its beat grid, and the loop gate closes the quiet gaps of bass and melodic loops. Plain
// in-place functions of the buffer, used on the render thread.
namespace orvo
{
/** For a loop target (isLoopTarget of the type and the recipe's variant) of at least 512
    samples: finds the loudest hit near every beat of the recipe's bars (four beats a bar) and
    tempo and where that hit starts to rise, skipping beats without a clear rise (held notes);
    when the median of their distances from the beats (of an even count, the middle one nearer
    the beat) is more than 4 ms (at least 16 samples) and under half a beat, rotates the loop by
    it. Beat positions are exact fractions of a sample, rounded to the nearest, so long loops do
    not drift off the grid. */
void alignLoopToBeatGrid(juce::AudioBuffer<float>& audio, const PipelineParams& recipe, int targetType,
                         double sampleRate);

/** Circular shift of every channel: a positive shift moves the audio earlier and wraps its head
    to the end. Nothing for fewer than 2 samples. */
void rotateBuffer(juce::AudioBuffer<float>& audio, int shift);

/** For Bass, Synth and Melodic Loops of at least 512 samples: a gain smoothed per sample that
    follows the RMS of 10 ms blocks, closed (40 dB down) under a threshold set by the loop's own
    RMS and peak and open from 2.6 times it. It opens within about a millisecond and closes over about 20 ms,
    and runs round the loop: the loop point is gated as any other moment. A silent loop (peak
    under 0.001) is left alone. */
void applyLoopGate(juce::AudioBuffer<float>& audio, int targetType, double sampleRate);
} // namespace orvo
