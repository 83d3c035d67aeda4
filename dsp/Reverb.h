#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <vector>

// A stereo reverb: two chains of four input allpasses feeding an 8-line feedback delay network
// with damped, Hadamard-mixed, tanh-limited feedback.
namespace orvo
{
/** Reverb settings, all nominally 0..1 except the predelay in ms. */
struct ReverbSettings
{
    float size;       // delay lengths scale by 2 size + 0.5; feedback = 0.7 + 0.28 size
    float damping;    // high-frequency damping inside the feedback lines
    float mix;        // wet share: output = (1 - mix) dry + mix wet
    float predelayMs; // predelay of the reverb input
    float diffusion;  // input allpass coefficient = 0.35 + 0.45 diffusion
};

/** Damping-filter coefficient: clamp(damping, 0, 1) x 0.7 + 0.1 (NaN counts as 0.5), scaled to
    the sample rate as d^(44100 / rate) when the rate is valid and not 44100. */
float dampingCoefficient(float damping, double sampleRate);

class Reverb
{
public:
    /** Sizes and zeroes every ring for the rate, room size and predelay. A size outside 0..1 is
        clamped (NaN or infinite counts as 0.5), a predelay to 0..1000 ms (NaN as 0) and a rate that is not
        finite and positive counts as 44100, at most 768000. */
    void prepare(double sampleRate, float size, float predelayMs);

    /** Zeroes every ring, position and damping state. */
    void reset();

    /** One stereo sample through the allpasses and the delay network; damping is a
        dampingCoefficient. Silence before the first prepare. */
    void processSample(float inL, float inR, float* outL, float* outR, float feedback, float damping, float diffusion);

    /** Reverb of the first two channels (a mono source feeds both inputs and takes the left
        output); same shape as the source, tail cut at its end; further channels stay dry. */
    juce::AudioBuffer<float> applyReverb(const juce::AudioBuffer<float>& source, const ReverbSettings& settings,
                                         double sampleRate);

    /** As applyReverb, with the feedback's size and the mix read from the curves along the
        buffer (an empty curve keeps the setting); the delay lengths follow settings.size. */
    juce::AudioBuffer<float> applyReverbAutomated(const juce::AudioBuffer<float>& source,
                                                  const std::vector<float>& sizeCurve,
                                                  const std::vector<float>& mixCurve, const ReverbSettings& settings,
                                                  double sampleRate);

    int lineLength(int line) const { return static_cast<int>(lines[static_cast<size_t>(line)].ring.size()); }
    int allpassLength(int channel, int stage) const
    {
        return static_cast<int>(allpasses[static_cast<size_t>(channel)][static_cast<size_t>(stage)].ring.size());
    }
    int predelayLength() const { return static_cast<int>(predelays[0].ring.size()); }

private:
    struct Ring
    {
        std::vector<float> ring;
        int position = 0;

        void size(int length);
        void clear();
        void advance() { position = position + 1 == static_cast<int>(ring.size()) ? 0 : position + 1; }
        float delay(float in); // reads the oldest value, writes the newest
    };

    struct Line : Ring
    {
        float state = 0.0f;
    };

    std::array<Line, 8> lines;
    std::array<std::array<Ring, 4>, 2> allpasses;
    std::array<Ring, 2> predelays;
};
} // namespace orvo
