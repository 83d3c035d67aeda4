/*
 * Reduces a shared audio buffer to one peak per pixel column. The constructor reads every sample
 * of the chosen channels once into per-block peaks. After that, columnPeaks splits the length into
 * columns and asks peakIn for each, which joins block peaks with short scans at the edges. Those
 * scans still read the buffer, so it stays referenced.
 */
#include "ui/PeakEnvelope.h"

#include <algorithm>
#include <cmath>

namespace orvo::ui
{
PeakEnvelope::PeakEnvelope(SharedResultAudio sharedAudio, Channels channels) : audio(std::move(sharedAudio))
{
    if (audio == nullptr || audio->getNumChannels() == 0)
        return;
    numChannels = channels == Channels::first ? 1 : audio->getNumChannels();
    numSamples = audio->getNumSamples();

    // Rounded up so a short tail gets a block of its own: 600 samples give 3.
    const int blocks = (numSamples + blockSize - 1) / blockSize;
    blockPeaks.resize(static_cast<size_t>(blocks));
    for (int b = 0; b < blocks; ++b)
    {
        blockPeaks[static_cast<size_t>(b)] = scan(b * blockSize, std::min(numSamples, (b + 1) * blockSize));
        peak = std::max(peak, blockPeaks[static_cast<size_t>(b)]);
    }
}

float PeakEnvelope::scan(int start, int end) const
{
    float largest = 0.0f;
    if (start >= end)
        return largest;
    for (int c = 0; c < numChannels; ++c)
    {
        const auto range = juce::FloatVectorOperations::findMinAndMax(audio->getReadPointer(c, start), end - start);
        largest = std::max({ largest, std::abs(range.getStart()), std::abs(range.getEnd()) });
    }
    return largest;
}

float PeakEnvelope::peakIn(int start, int end) const
{
    start = std::max(start, 0);
    end = std::min(end, numSamples);
    if (start >= end)
        return 0.0f;

    // Whole blocks from the summary, the ragged ends from the samples themselves.
    const int firstWhole = (start + blockSize - 1) / blockSize;
    const int endWhole = end / blockSize;
    // For 100 to 700, block 1 comes from the summary and both ends are scanned. For 300 to 400 no
    // whole block fits (2 >= 1), so all of it is scanned.
    if (firstWhole >= endWhole)
        return scan(start, end);

    float largest = std::max(scan(start, firstWhole * blockSize), scan(endWhole * blockSize, end));
    for (int b = firstWhole; b < endWhole; ++b)
        largest = std::max(largest, blockPeaks[static_cast<size_t>(b)]);
    return largest;
}

const std::vector<float>& PeakEnvelope::columnPeaks(int count, Columns rule)
{
    if (count < 1 || numSamples == 0)
    {
        columns.clear();
        columnCount = 0;
        return columns;
    }
    // The audio is fixed at construction, so count and rule alone decide whether the kept peaks
    // still hold.
    if (count == columnCount && rule == columnRule)
        return columns;

    columnCount = count;
    columnRule = rule;
    columns.resize(static_cast<size_t>(count));
    // Multiplied in 64 bits, since samples times columns can overflow an int. Ten samples in four
    // columns split at 0, 2, 5, 7 and 10.
    const auto boundary = [this, count](int i)
    { return static_cast<int>(static_cast<int64_t>(i) * numSamples / count); };
    for (int i = 0; i < count; ++i)
    {
        const int start = boundary(i);
        // With 3 samples in 6 columns, column 0 spans 0 to 0: one rule widens it to sample 0, the
        // other leaves it empty.
        const int end = rule == Columns::atLeastOneSample ? std::max(start + 1, boundary(i + 1)) : boundary(i + 1);
        columns[static_cast<size_t>(i)] = peakIn(start, end);
    }
    return columns;
}
} // namespace orvo::ui
