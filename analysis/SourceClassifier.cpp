#include "analysis/SourceClassifier.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <numeric>

namespace orvo
{
namespace
{
struct Rule
{
    bool holds;
    float points;
};

// Points are added in the listed order in single precision, so equal inputs give equal scores
// whatever the compiler does with the rest of the expression.
float sumPoints(std::initializer_list<Rule> rules)
{
    float total = 0.0f;
    for (const auto& rule : rules)
        if (rule.holds)
            total += rule.points;
    return total;
}

bool between(float x, float low, float high) { return low < x && x < high; }

constexpr float minimumBestScore = 0.3f;

// Bass one-shots sit in the two octaves from C1 to B2; a mellow note above them (a piano or an
// electric piano) is as dull as a bass note but no bass.
constexpr int firstNoteAboveBassRegister = 48; // C3, 131 Hz
} // namespace

float attackEnergyRatio(const juce::AudioBuffer<float>& buffer)
{
    const int samples = buffer.getNumSamples();
    if (samples < 256 || buffer.getNumChannels() < 1 || buffer.hasBeenCleared())
        return 0.0f;
    const int head = std::max(128, samples / 10);
    // Double sums: a float running sum stops growing long before a 2^26-sample source ends.
    double headEnergy = 0.0, energy = 0.0;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        const float* x = buffer.getReadPointer(c);
        for (int i = 0; i < samples; ++i)
        {
            const double square = static_cast<double>(x[i]) * x[i];
            energy += square;
            if (i < head)
                headEnergy += square;
        }
    }
    if (!std::isfinite(energy) || energy < 1e-10)
        return 0.0f;
    const float headShare = static_cast<float>(head) / static_cast<float>(samples);
    const float excess = std::max(static_cast<float>(headEnergy / energy) - headShare, 0.0f);
    return std::clamp(excess / std::max(1.0f - headShare, 1e-6f), 0.0f, 1.0f);
}

float zeroCrossingRate(const juce::AudioBuffer<float>& buffer)
{
    const int samples = buffer.getNumSamples(), channels = buffer.getNumChannels();
    if (samples < 2 || channels < 1 || buffer.hasBeenCleared())
        return 0.0f;
    long long crossings = 0;
    for (int c = 0; c < channels; ++c)
    {
        const float* x = buffer.getReadPointer(c);
        for (int i = 1; i < samples; ++i)
            crossings += (x[i] >= 0.0f) != (x[i - 1] >= 0.0f) ? 1 : 0;
    }
    return static_cast<float>(static_cast<double>(crossings) / (static_cast<double>(samples - 1) * channels));
}

float envelopeTrend(const std::vector<float>& levelsDb)
{
    const size_t count = levelsDb.size();
    if (count < 4)
        return 0.0f;
    const size_t half = count / 2;
    const auto meanAmplitude = [&](size_t from, size_t to) {
        double sum = 0.0;
        for (size_t i = from; i < to; ++i)
            sum += std::pow(10.0, static_cast<double>(levelsDb[i]) / 20.0);
        return sum / static_cast<double>(to - from);
    };
    const double early = meanAmplitude(0, half), late = meanAmplitude(half, count);
    const double total = early + late;
    if (!(total >= 1e-10))
        return 0.0f;
    const double trend = (late - early) / total;
    return std::isfinite(trend) ? static_cast<float>(trend) : 0.0f;
}

ClassifierFeatures extractClassFeatures(const AnalysisResult& analysis, const juce::AudioBuffer<float>& buffer)
{
    ClassifierFeatures f;
    f.durationSeconds = static_cast<float>(analysis.durationSeconds);
    f.peakDb = analysis.peakDb;
    f.rmsDb = analysis.rmsDb;
    f.spectralCentroid = analysis.spectralCentroid > 0.0f ? analysis.spectralCentroid : zeroCrossingRate(buffer);
    f.spectralFlatness = analysis.spectralFlatness;
    f.spectralFlux = analysis.spectralFlux;
    f.pitchConfidence = analysis.pitchConfidence;
    f.tempoConfidence = analysis.tempoConfidence;
    f.attackEnergyRatio = attackEnergyRatio(buffer);
    f.loopability = analysis.loopability;
    f.onsetCount = static_cast<int>(analysis.onsetTimes.size());
    f.onsetRate = f.durationSeconds > 0.0f ? static_cast<float>(f.onsetCount) / f.durationSeconds : 0.0f;
    f.hasPitch = analysis.rootNote >= 0 && analysis.pitchConfidence > 0.5f;
    f.envelopeTrend = envelopeTrend(analysis.rmsEnvelopeDb);
    f.rootNote = analysis.rootNote;
    return f;
}

std::array<float, numSourceClasses> rawSourceClassScores(const ClassifierFeatures& f, const ClassRuleThresholds& t)
{
    const bool noPitch = !f.hasPitch;
    // Hats and cymbals are struck: steady or fading noise of the same brightness is a texture.
    const bool struck = f.attackEnergyRatio > 0.3f;
    // A sound shorter than half a second is a hit even when its head holds no tenth of its energy
    // (a synthesised burst that fades over its whole length).
    const bool hit = struck || f.durationSeconds < 0.5f;
    // White noise cut short: a synthesiser's snare. Its centroid sits at half the Nyquist
    // frequency only because its spectrum is flat to the top, where a hat's is empty below.
    const bool fullBandBurst = f.spectralFlatness > 0.7f && f.durationSeconds < 0.5f;
    // The length of a hit says kick only when the sound is dark: a short click or hiss is no kick.
    const bool dark = f.spectralCentroid < t.kickCentroid;
    // An ambience and a noise texture have few events; a loop's many hits are neither.
    const bool fewOnsets = f.onsetRate < t.ambienceOnsetRate;
    const bool sparseOnsets = f.onsetRate < 2.0f;
    // A clear note above the bass register: a piano's hammer or a guitar's pluck is no impact.
    const bool clearNote = f.hasPitch && f.pitchConfidence > 0.85f && f.rootNote >= firstNoteAboveBassRegister
                           && f.durationSeconds < 5.0f;
    std::array<float, numSourceClasses> raw {};
    raw[Kick] = sumPoints({ { f.durationSeconds < t.hitSeconds && dark, 0.3f },
                            { f.durationSeconds < 0.5f && dark, 0.2f },
                            { dark, 0.3f },
                            { f.attackEnergyRatio > 0.5f, 0.2f },
                            { f.onsetCount <= 2, 0.1f },
                            { noPitch || f.pitchConfidence < 0.3f, 0.1f },
                            { f.spectralFlatness < 0.3f, 0.1f } });
    raw[SnareClap] = sumPoints({ { f.durationSeconds < t.hitSeconds, 0.2f },
                                 { f.durationSeconds < 0.5f, 0.1f },
                                 { hit && (between(f.spectralCentroid, 0.1f, 0.3f) || fullBandBurst), 0.3f },
                                 { f.attackEnergyRatio > 0.4f, 0.2f },
                                 { f.onsetCount <= 2, 0.1f },
                                 { hit && (between(f.spectralFlatness, 0.1f, 0.7f) || fullBandBurst), 0.2f } });
    // A cymbal is darker than a hat and about as bright as a snare, but it rings on for seconds
    // after one strike and is often still ringing where its sample ends; a drum dies away within
    // its length, which puts its envelope trend near -0.9.
    raw[HatCymbal] = sumPoints({ { f.durationSeconds < 2.0f && hit, 0.1f },
                                 { f.spectralCentroid > 0.35f && !fullBandBurst, 0.3f },
                                 { f.spectralFlatness > t.hatFlatness, 0.3f },
                                 { hit, 0.1f },
                                 { f.onsetCount <= 2 && hit, 0.1f },
                                 { noPitch, 0.2f },
                                 { struck && f.spectralCentroid > 0.1f && f.durationSeconds > 1.5f && f.onsetCount <= 2, 0.3f },
                                 { struck && between(f.envelopeTrend, -0.8f, -0.3f), 0.2f } });
    // Over many hits a pitch reading is a drum's tuning, not a note.
    raw[DrumLoopClass] = sumPoints({ { between(f.durationSeconds, 1.5f, 30.0f), 0.1f },
                                     { f.tempoConfidence > t.loopTempoConfidence, 0.3f },
                                     { between(f.onsetRate, 2.0f, 20.0f), 0.3f },
                                     { f.onsetCount > 8, 0.2f },
                                     { noPitch || f.onsetCount > 8, 0.1f },
                                     { f.attackEnergyRatio > 0.3f, 0.1f } });
    // A bass note is held; a taiko or a kick of the same low pitch is a hit.
    raw[Bass] = sumPoints({ { f.spectralCentroid < 0.056f, 0.3f },
                            { f.hasPitch && f.rootNote < firstNoteAboveBassRegister, 0.3f },
                            { f.spectralFlatness < 0.15f, 0.2f },
                            { f.durationSeconds < 5.0f && f.attackEnergyRatio <= 0.5f, 0.1f },
                            { f.hasPitch && f.pitchConfidence > 0.5f, 0.1f } });
    raw[LeadMelodic] = sumPoints({ { f.hasPitch, 0.3f },
                                   { f.pitchConfidence > 0.85f, 0.2f },
                                   { between(f.spectralCentroid, 0.045f, 0.5f), 0.2f },
                                   { f.spectralFlatness < 0.1f, 0.1f },
                                   { f.hasPitch && f.durationSeconds > 0.2f, 0.1f },
                                   { clearNote, t.clearNotePoints } });
    // A voice has a pitch; the centroid and flatness of voices alone are those of applause.
    raw[Vocal] = sumPoints({ { f.hasPitch, 0.2f },
                             { f.hasPitch && between(f.spectralCentroid, 0.06f, 0.35f), 0.2f },
                             { f.hasPitch && between(f.spectralFlatness, 0.0f, 0.5f), 0.2f },
                             { f.durationSeconds > 0.5f, 0.1f },
                             { f.spectralFlux > 0.5f, 0.1f } });
    raw[NoiseTexture] = sumPoints({ { f.spectralFlatness > t.noiseFlatness && sparseOnsets, 0.4f },
                                    { noPitch, 0.2f },
                                    { f.attackEnergyRatio < 0.2f, 0.2f },
                                    { f.onsetRate < 1.0f, 0.1f } });
    // A breath dies away too, but only what is struck dies away as an impact.
    raw[ImpactClass] = sumPoints({ { between(f.durationSeconds, t.hitSeconds, 3.0f), 0.1f },
                                   { f.attackEnergyRatio > 0.6f, 0.3f },
                                   { f.onsetCount <= 2, 0.2f },
                                   { f.peakDb > -6.0f, 0.1f },
                                   { struck && f.envelopeTrend < -0.3f, 0.2f },
                                   { between(f.spectralCentroid, 0.02f, 0.12f), 0.1f } });
    raw[AmbienceClass] = sumPoints({ { f.durationSeconds > 3.0f, 0.2f },
                                     { f.attackEnergyRatio < 0.15f && fewOnsets, 0.3f },
                                     { f.onsetRate < 0.5f, 0.2f },
                                     { f.loopability > 0.3f, 0.1f },
                                     { between(f.envelopeTrend, -0.1f, 0.1f) && fewOnsets, 0.2f } });
    return raw;
}

ClassificationResult scoreSourceClasses(const ClassifierFeatures& features, const ClassRuleThresholds& thresholds)
{
    ClassificationResult result;
    const auto raw = rawSourceClassScores(features, thresholds);

    // Highest first; a stable sort keeps equal scores in class order, so the lower class wins.
    std::array<int, numSourceClasses> order {};
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return raw[static_cast<size_t>(a)] > raw[static_cast<size_t>(b)]; });

    float positiveSum = 0.0f;
    for (float score : raw)
        positiveSum += std::max(score, 0.0f);
    if (positiveSum > 1e-6f)
        for (size_t c = 0; c < raw.size(); ++c)
            result.scores[c] = std::max(raw[c], 0.0f) / positiveSum;

    const float top = raw[static_cast<size_t>(order[0])], second = raw[static_cast<size_t>(order[1])];
    if (top > minimumBestScore)
    {
        result.bestClass = order[0];
        result.confidence = std::min(1.0f, 0.3f * (top - second) + 0.7f * top);
    }
    return result;
}

ClassificationResult classifySource(const AnalysisResult& analysis, const juce::AudioBuffer<float>& buffer)
{
    return scoreSourceClasses(extractClassFeatures(analysis, buffer));
}
} // namespace orvo
