#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <vector>

namespace orvo::ui
{
/** A rendered result as the views hold it: one immutable buffer shared by the editor and every
    component that shows it, never copied. */
using SharedResultAudio = std::shared_ptr<const juce::AudioBuffer<float>>;

/** The peak envelope of one shared result at any number of pixel columns. A summary of the
    largest absolute sample of every block of samples is taken once per result; the peaks of a
    new width come from that summary plus the samples at the column edges, so they equal a scan
    of every sample while costing only a few thousand reads. The peaks of the last width asked
    for are kept, so repaints at an unchanged width cost nothing. */
class PeakEnvelope
{
public:
    enum class Channels
    {
        all,  // the largest absolute sample over every channel
        first // the first channel only
    };

    enum class Columns
    {
        atLeastOneSample, // a column narrower than a sample still reads the sample it starts at
        exactRange        // a column that covers no sample reads 0
    };

    static constexpr int blockSize = 256;

    PeakEnvelope() = default;
    PeakEnvelope(SharedResultAudio audio, Channels channels);

    int getNumSamples() const noexcept { return numSamples; }
    /** The largest absolute sample of the channels read, over the whole buffer. */
    float getPeak() const noexcept { return peak; }

    /** The peak of each of `count` columns; column i covers the samples from the integer part
        of i x length / count up to that of (i + 1) x length / count. Empty for no samples or
        a count below 1. */
    const std::vector<float>& columnPeaks(int count, Columns rule);

private:
    /** Largest absolute sample in [start, end), 0 for an empty range. */
    float peakIn(int start, int end) const;
    float scan(int start, int end) const;

    SharedResultAudio audio;
    int numChannels = 0;
    int numSamples = 0;
    std::vector<float> blockPeaks;
    float peak = 0.0f;
    std::vector<float> columns;
    int columnCount = 0;
    Columns columnRule = Columns::atLeastOneSample;
};
} // namespace orvo::ui
