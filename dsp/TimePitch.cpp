#include "dsp/TimePitch.h"

#include "dsp/AudioLevels.h"
#include "dsp/BufferOps.h"
#include "dsp/PhaseVocoder.h"
#include "dsp/SampleRateConversion.h"
#include "dsp/SpliceStretch.h"
#include "dsp/Units.h"
#include "dsp/VocoderStretcher.h"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>

namespace orvo
{
namespace
{
constexpr float maxShiftSemitones = 96.0f;
constexpr float smallestShift = 0.01f;
constexpr int spliceMode = 2;
constexpr int spliceAssistedMode = 3;
constexpr float spectralLowestRatio = 0.65f;
constexpr float spectralHighestRatio = 1.75f;
constexpr int rubberBandBlock = 1024;

/** The rates the library is made for; it warns and degrades outside them. */
bool isRubberBandRate(double sampleRate)
{
    return std::isfinite(sampleRate) && sampleRate >= 8000.0 && sampleRate <= 192000.0;
}

/** The plug-in writes no log: the library's messages are dropped. */
struct SilentLogger final : RubberBand::RubberBandStretcher::Logger
{
    void log(const char*) override {}
    void log(const char*, double) override {}
    void log(const char*, double, double) override {}
};

RubberBand::RubberBandStretcher::Options rubberBandOptions(bool keepFormants, bool shortWindow)
{
    using Stretcher = RubberBand::RubberBandStretcher;
    // Our own worker pool runs the render, so the library must not start threads of its own.
    Stretcher::Options options = Stretcher::OptionProcessOffline | Stretcher::OptionEngineFiner
                                 | Stretcher::OptionThreadingNever;
    if (keepFormants)
        options |= Stretcher::OptionFormantPreserved;
    if (shortWindow)
        options |= Stretcher::OptionWindowShort;
    return options;
}

/** Channel pointers of a buffer, offset by `offset` samples. */
template <typename Sample>
std::vector<Sample*> channelPointers(Sample* const* channels, int count, int offset)
{
    std::vector<Sample*> pointers(static_cast<size_t>(count));
    for (size_t c = 0; c < pointers.size(); ++c)
        pointers[c] = channels[c] + offset;
    return pointers;
}

/** Hands the input to `feed` in blocks: (channel pointers, block length, last block). Stops
    early when `feed` returns false. */
template <typename Feed>
void forEachBlock(const juce::AudioBuffer<float>& input, Feed&& feed)
{
    const int length = input.getNumSamples();
    for (int position = 0; position < length; position += rubberBandBlock)
    {
        const int block = std::min(rubberBandBlock, length - position);
        const auto source = channelPointers(input.getArrayOfReadPointers(), input.getNumChannels(), position);
        if (!feed(source.data(), static_cast<size_t>(block), position + block >= length))
            return;
    }
}

/** Studies the whole input, then processes it block by block and collects the output into
    `output` until it is full or the stretcher is done. Feeding the whole input in one call would
    overrun the library's output buffer and lose the end of long results. */
void runRubberBand(RubberBand::RubberBandStretcher& stretcher, const juce::AudioBuffer<float>& input,
                   juce::AudioBuffer<float>& output, const std::map<size_t, size_t>& keyFrames = {})
{
    forEachBlock(input, [&](const float* const* block, size_t count, bool last) {
        stretcher.study(block, count, last);
        return true;
    });
    if (!keyFrames.empty())
        stretcher.setKeyFrameMap(keyFrames);
    const int channels = input.getNumChannels(), target = output.getNumSamples();
    int written = 0;
    auto drain = [&] {
        int available = stretcher.available();
        while (available > 0 && written < target)
        {
            const auto wanted = static_cast<size_t>(std::min(available, target - written));
            const auto destination = channelPointers(output.getArrayOfWritePointers(), channels, written);
            written += static_cast<int>(stretcher.retrieve(destination.data(), wanted));
            available = stretcher.available();
        }
        return available;
    };
    forEachBlock(input, [&](const float* const* block, size_t count, bool last) {
        stretcher.process(block, count, last);
        drain();
        return written < target;
    });
    // The final block flushes the library's tail; should it stall short of the target, a few
    // empty final calls follow before the rest is left as silence.
    int available = drain();
    for (int nudges = 0; written < target && available == 0 && nudges < 4; ++nudges)
    {
        stretcher.process(input.getArrayOfReadPointers(), 0, true);
        available = drain();
    }
}

bool hasSamples(const juce::AudioBuffer<float>& buffer)
{
    return buffer.getNumChannels() > 0 && buffer.getNumSamples() > 0;
}

bool hasShape(const juce::AudioBuffer<float>& buffer, int channels, int length)
{
    return buffer.getNumChannels() == channels && buffer.getNumSamples() == length;
}

TimePitchResult resultOf(juce::AudioBuffer<float> audio, int engine, bool fellBack, bool ok)
{
    TimePitchResult result;
    result.audio = std::move(audio);
    result.engine = engine;
    result.fellBack = fellBack;
    result.ok = ok;
    return result;
}

/** One engine of the stretch order; an empty buffer stands for a refusal. */
struct StretchAttempt
{
    int engine;
    std::function<juce::AudioBuffer<float>()> run;
};

SegmentSpliceSettings spliceSettings(float segmentMs, float overlap)
{
    return { segmentMs, overlap, 5.0f, 64, true };
}

std::vector<StretchAttempt> stretchOrder(const juce::AudioBuffer<float>& input, int targetLength, double sampleRate,
                                         const TimePitchOptions& options)
{
    const float ratio = static_cast<float>(targetLength) / static_cast<float>(input.getNumSamples());
    const bool splice = options.mode == spliceMode, assisted = options.mode == spliceAssistedMode;
    // The attempts run after this function returns: they hold the input and the options by
    // reference (the caller's) and everything else by value.
    auto splicer = [&](float segmentMs, float overlap) {
        return StretchAttempt { TimePitchEngine::SegmentSplice,
                                [&input, &options, targetLength, sampleRate, settings = spliceSettings(segmentMs, overlap)] {
                                    return stretchSegments(input, targetLength, sampleRate, options.onsets, settings);
                                } };
    };

    std::vector<StretchAttempt> order;
    if (splice)
        order.push_back(splicer(38.0f, 0.62f));
    else if (assisted && ratio < spectralLowestRatio)
        order.push_back(splicer(70.0f, 0.76f));
    if (!splice && !options.exactPitch && ratio > spectralHighestRatio)
        order.push_back({ TimePitchEngine::RandomPhase, [&input, targetLength, sampleRate] {
                             return stretchRandomPhase(input, targetLength, sampleRate, { 0.28f, 23063 });
                         } });
    const bool spectralRatio = options.exactPitch || (ratio >= spectralLowestRatio && ratio <= spectralHighestRatio);
    if (!splice && options.highQuality && spectralRatio)
        order.push_back({ TimePitchEngine::Spectral, [&input, &options, targetLength, sampleRate] {
                             juce::AudioBuffer<float> out;
                             if (!stretchWithRubberBand(input, out, targetLength, sampleRate, 0.0f, options))
                                 return juce::AudioBuffer<float>();
                             return out;
                         } });
    if (assisted)
        order.push_back(splicer(85.0f, 0.8f));
    return order;
}
} // namespace

double spectralSeekLength(int inputLength, int targetLength, double sampleRate)
{
    if (inputLength < 1 || targetLength < 1)
        return 0.0;
    return 0.06 * sampleRate * (1.0 + static_cast<double>(inputLength) / static_cast<double>(targetLength));
}

namespace
{
/** The input behind a mirror image of its first `leadIn` samples (sample leadIn - 1 - j of the
    image is input sample j + 1), so that it continues smoothly into the input. */
juce::AudioBuffer<float> behindMirroredLeadIn(const juce::AudioBuffer<float>& input, int leadIn)
{
    juce::AudioBuffer<float> extended(input.getNumChannels(), leadIn + input.getNumSamples());
    for (int c = 0; c < input.getNumChannels(); ++c)
    {
        const float* x = input.getReadPointer(c);
        float* y = extended.getWritePointer(c);
        for (int j = 0; j < leadIn; ++j)
            y[leadIn - 1 - j] = x[j + 1];
        std::copy(x, x + input.getNumSamples(), y + leadIn);
    }
    return extended;
}

/** Samples played ahead of a stretched input for a steady start: a short analysis window. None
    below three times the length, where the fade-in lasts a few tens of milliseconds, about as
    long as an attack. */
int steadyLeadIn(int inputLength, int targetLength, double sampleRate, const TimePitchOptions& options)
{
    if (!options.steadyStart || targetLength < 3 * int64_t { inputLength })
        return 0;
    return std::min(inputLength - 1, truncateSamples(1024.0 * sampleRate / 44100.0));
}

/** The input played twice as fast: an octave up in half as many samples. Empty when the
    conversion fails or leaves too little to prime the library for targetLength. */
juce::AudioBuffer<float> octaveUp(const juce::AudioBuffer<float>& input, int targetLength, double sampleRate)
{
    auto raised = convertSampleRate(input, sampleRate, sampleRate / 2.0);
    const int length = raised.getNumSamples();
    if (static_cast<double>(length) < spectralSeekLength(length, targetLength, sampleRate))
        return {};
    return raised;
}

/** What the library is handed: the input, or the input an octave up (then the library's shift
    brings it down again). */
struct LibraryInput
{
    juce::AudioBuffer<float> raised; // empty: the input goes as it is
    float semitones;

    bool isRaised() const { return raised.getNumSamples() > 0; }
};

LibraryInput libraryInput(const juce::AudioBuffer<float>& input, int targetLength, double sampleRate, float semitones,
                          const TimePitchOptions& options)
{
    const float hz = options.fundamentalHz;
    // Shifted more than an octave up with its formants kept, a low piece loses most of its
    // level either way, and more of it from an octave up, where the library estimates the
    // envelope from fewer partials: it stays as it is.
    const bool farUp = options.preserveFormants && semitones > 12.0f;
    if (!(hz > 0.0f && hz < spectralOctaveUpBelowHz) || farUp)
        return { {}, semitones };
    auto raised = octaveUp(input, targetLength, sampleRate);
    const float shift = raised.getNumSamples() > 0 ? semitones - 12.0f : semitones;
    return { std::move(raised), shift };
}
} // namespace

namespace
{
/** The library set up for what it is handed: transposed by in.semitones (a fraction near it) and
    stretched by timeRatio, with the formants kept when asked (those of a raised input brought
    back down the octave: the library keeps the formants of what it is handed). */
std::unique_ptr<RubberBand::RubberBandStretcher> makeStretcher(const LibraryInput& in, int channels, double sampleRate,
                                                               double timeRatio, bool keepFormants, bool shortWindow)
{
    const double pitchScale = std::abs(in.semitones) >= smallestShift ? rubberBandPitchScale(in.semitones) : 1.0;
    auto stretcher = std::make_unique<RubberBand::RubberBandStretcher>(
        static_cast<size_t>(std::lround(sampleRate)), static_cast<size_t>(channels), std::make_shared<SilentLogger>(),
        rubberBandOptions(keepFormants, shortWindow), timeRatio, pitchScale);
    if (keepFormants && in.isRaised())
        stretcher->setFormantScale(0.5 / pitchScale);
    return stretcher;
}

/** Runs the material behind a mirrored lead-in of `leadIn` samples, which keeps its own length
    (a key frame where the material starts) while the material's span takes the whole stretch to
    output's length, and drops the lead-in from the result. */
void runAfterLeadIn(RubberBand::RubberBandStretcher& stretcher, const juce::AudioBuffer<float>& material, int leadIn,
                    double span, juce::AudioBuffer<float>& output)
{
    const int channels = output.getNumChannels(), targetLength = output.getNumSamples();
    const auto extended = behindMirroredLeadIn(material, leadIn);
    stretcher.setTimeRatio(static_cast<double>(leadIn + targetLength) / (leadIn + span));
    stretcher.setExpectedInputDuration(static_cast<size_t>(extended.getNumSamples()));
    juce::AudioBuffer<float> extendedOutput(channels, leadIn + targetLength);
    extendedOutput.clear();
    runRubberBand(stretcher, extended, extendedOutput, { { static_cast<size_t>(leadIn), static_cast<size_t>(leadIn) } });
    for (int c = 0; c < channels; ++c)
        output.copyFrom(c, 0, extendedOutput, c, leadIn, targetLength);
}
} // namespace

bool stretchWithRubberBand(const juce::AudioBuffer<float>& input, juce::AudioBuffer<float>& output, int targetLength,
                           double sampleRate, float semitones, const TimePitchOptions& options)
{
    const int channels = input.getNumChannels(), length = input.getNumSamples();
    if (channels < 1 || length < 1 || targetLength < 1 || !isRubberBandRate(sampleRate)
        || exceedsRenderBudget(channels, targetLength))
        return false;
    output.setSize(channels, targetLength);
    output.clear();
    // Too short to fill the stretcher's first frame: other engines handle this better.
    if (static_cast<double>(length) < spectralSeekLength(length, targetLength, sampleRate))
        return false;

    const bool transpose = std::isfinite(semitones) && std::abs(semitones) >= smallestShift;
    const auto in = libraryInput(input, targetLength, sampleRate, transpose ? semitones : 0.0f, options);
    const auto& material = in.isRaised() ? in.raised : input;
    // The input's own length at the raised speed: the ratio stays the same for any length,
    // odd or even, so a note cut from a longer piece is the start of the whole piece's.
    const double span = in.isRaised() ? 0.5 * length : static_cast<double>(length);
    auto stretcher = makeStretcher(in, channels, sampleRate, targetLength / span, transpose && options.preserveFormants,
                                   options.shortWindow);
    if (const int leadIn = steadyLeadIn(material.getNumSamples(), targetLength, sampleRate, options); leadIn > 0)
        runAfterLeadIn(*stretcher, material, leadIn, span, output);
    else
    {
        stretcher->setExpectedInputDuration(static_cast<size_t>(material.getNumSamples()));
        runRubberBand(*stretcher, material, output);
    }
    return true;
}

bool isUsableAudio(const juce::AudioBuffer<float>& buffer)
{
    return hasSamples(buffer) && allSamplesFinite(buffer) && bufferPeak(buffer) > 1e-8f;
}

TimePitchResult shiftPitch(const juce::AudioBuffer<float>& input, float semitones, double sampleRate,
                           const TimePitchOptions& options)
{
    if (!hasSamples(input) || !isRenderRate(sampleRate) || !std::isfinite(semitones)
        || std::abs(semitones) > maxShiftSemitones)
        return {};
    if (std::abs(semitones) < smallestShift)
        return resultOf(ownedCopy(input), TimePitchEngine::Copy, false, true);

    bool fellBack = false;
    if (options.highQuality && options.mode != spliceMode)
    {
        juce::AudioBuffer<float> shifted;
        if (stretchWithRubberBand(input, shifted, input.getNumSamples(), sampleRate, semitones, options)
            && isUsableAudio(shifted))
            return resultOf(std::move(shifted), TimePitchEngine::Spectral, false, true);
        fellBack = true;
    }
    auto shifted = PhaseVocoder().shiftSemitones(input, semitones);
    const bool ok = isUsableAudio(shifted);
    return resultOf(std::move(shifted), TimePitchEngine::PhaseVocoder, fellBack, ok);
}

TimePitchResult stretchToLength(const juce::AudioBuffer<float>& input, int targetLength, double sampleRate,
                                const TimePitchOptions& options)
{
    const int channels = input.getNumChannels();
    if (!hasSamples(input) || targetLength < 1 || !isRenderRate(sampleRate)
        || exceedsRenderBudget(channels, targetLength))
        return {};
    if (targetLength == input.getNumSamples())
        return resultOf(ownedCopy(input), TimePitchEngine::Copy, false, true);

    bool fellBack = false;
    for (const auto& attempt : stretchOrder(input, targetLength, sampleRate, options))
    {
        auto audio = attempt.run();
        if (hasShape(audio, channels, targetLength) && isUsableAudio(audio))
            return resultOf(std::move(audio), attempt.engine, fellBack, true);
        fellBack = true;
    }
    auto last = VocoderStretcher().stretch(input, targetLength);
    const bool ok = isUsableAudio(last);
    return resultOf(std::move(last), TimePitchEngine::PhaseVocoder, fellBack, ok);
}

double rubberBandPitchScale(float semitones)
{
    constexpr double tenthOfACent = 5.7762e-5; // 2^(0.1 / 1200) - 1
    constexpr int largestTerm = 8192;
    const double exact = std::exp2(static_cast<double>(semitones) / 12.0);
    // Denominators in turn, so the first fraction close enough is the one with the smallest
    // terms: the numerator grows with the denominator.
    double closest = exact, closestError = std::numeric_limits<double>::infinity();
    for (int denominator = 1; denominator <= largestTerm; ++denominator)
    {
        const double numerator = std::round(exact * denominator);
        if (numerator > largestTerm)
            break;
        if (numerator < 1.0)
            continue;
        const double fraction = numerator / denominator, error = std::abs(fraction / exact - 1.0);
        if (error <= tenthOfACent)
            return fraction;
        if (error < closestError)
            closest = fraction, closestError = error;
    }
    return closest;
}
} // namespace orvo
