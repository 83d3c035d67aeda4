#include "analysis/TempoPitch.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

// The pitch and tempo estimators' own rules: pure tones, the YIN dip rule, the tempo
// hypotheses with their doubles, halves and merge distance, and the ranking of candidates.
using namespace orvo;

namespace
{
std::vector<float> sine(double hz, double rate, int samples, double second = 0.0, float secondAmplitude = 0.0f)
{
    std::vector<float> x(static_cast<size_t>(samples));
    for (int i = 0; i < samples; ++i)
        x[static_cast<size_t>(i)] = static_cast<float>(0.5 * std::sin(2.0 * juce::MathConstants<double>::pi * hz * i / rate)
                                                       + secondAmplitude * std::sin(2.0 * juce::MathConstants<double>::pi * second * i / rate));
    return x;
}

std::vector<float> bpmsOf(const std::vector<TempoCandidate>& candidates)
{
    std::vector<float> bpms;
    for (const auto& c : candidates)
        bpms.push_back(c.bpm);
    return bpms;
}
} // namespace

TEST(PitchEstimation, PureTonesGiveTheirNote)
{
    struct Case
    {
        double hz;
        double rate;
        double seconds;
        int note;
    };
    const Case cases[] {
        { 440.0, 44100.0, 2.0, 69 },   { 261.63, 44100.0, 1.0, 60 }, { 110.0, 48000.0, 1.0, 45 },
        { 880.0, 48000.0, 0.5, 81 },   { 55.0, 44100.0, 2.0, 33 },   { 466.16, 96000.0, 1.0, 70 },
        { 440.0, 44100.0, 2048.0 / 44100.0, 69 },
    };
    for (const auto& c : cases)
    {
        const auto candidates = estimatePitchCandidates(sine(c.hz, c.rate, static_cast<int>(c.seconds * c.rate)), c.rate);
        ASSERT_FALSE(candidates.empty()) << c.hz;
        EXPECT_EQ(candidates.front().midiNote, c.note) << c.hz;
        EXPECT_NEAR(candidates.front().frequencyHz, c.hz, c.hz * 0.01) << c.hz;
        EXPECT_GT(candidates.front().confidence, 0.8f) << c.hz;
    }
    // Every estimate of a 2-s 440 Hz sine agrees: one candidate, backed by the spectrum.
    const auto a4 = estimatePitchCandidates(sine(440.0, 44100.0, 88200), 44100.0);
    ASSERT_EQ(a4.size(), 1u);
    EXPECT_TRUE(a4.front().spectralSupport);
    EXPECT_NEAR(a4.front().frequencyHz, 440.0f, 1.0f);
}

TEST(PitchEstimation, ConfidenceGrowsWithTheShareOfAgreeingEstimates)
{
    // Five 8192-sample windows; the first is silent, so 12 of the 15 YIN runs and the spectrum
    // find the tone. The agreement share 13 / 15 lifts the confidence well above the 0.55 x
    // mean confidence (+ 0.05) that a share of no agreement would give.
    auto x = sine(440.0, 44100.0, 5 * 8192);
    std::fill(x.begin(), x.begin() + 8192, 0.0f);
    const auto candidates = estimatePitchCandidates(x, 44100.0);
    ASSERT_EQ(candidates.size(), 1u);
    EXPECT_EQ(candidates.front().midiNote, 69);
    EXPECT_GT(candidates.front().confidence, 0.85f);
    EXPECT_LT(candidates.front().confidence, 0.99f);
}

TEST(PitchEstimation, YinTakesTheFirstDipBelowThreshold)
{
    // 400 Hz with a weak 200 Hz component: the 2.5 ms period dips to about 0.1, the 5 ms
    // period (the true one) dips deeper, to 0.
    const auto x = sine(400.0, 44100.0, 4096, 200.0, 0.08f);
    float confidence = 0.0f;
    EXPECT_NEAR(estimatePitchYin(x.data(), 4096, 44100.0, 0.22f, confidence), 400.0f, 2.0f);
    EXPECT_NEAR(estimatePitchYin(x.data(), 4096, 44100.0, 0.01f, confidence), 200.0f, 1.0f);
    EXPECT_GT(confidence, 0.99f);
}

// The difference function is summed many lags at a time; each lag's sum must still be the
// plain single-precision sum over j in order: the dip and its parabolic refinement, which
// magnifies the least change, come out of the plain sums to the bit.
TEST(PitchEstimation, YinDipIsThatOfThePlainDifferenceSum)
{
    for (const double rate : { 22050.0, 44100.0, 48000.0, 96000.0 })
    {
        auto x = sine(196.0, rate, 8192, 392.0, 0.3f);
        const auto noise = test::makeNoise(8192, 1, 4, 0.05f);
        for (size_t i = 0; i < x.size(); ++i)
            x[i] += noise.getSample(0, static_cast<int>(i));

        constexpr int half = 4096;
        const int last = std::min(static_cast<int>(rate / 20.0), half - 1);
        std::vector<float> d(static_cast<size_t>(last) + 1, 1.0f);
        float running = 0.0f;
        for (int tau = 1; tau <= last; ++tau)
        {
            float sum = 0.0f;
            for (int j = 0; j < half; ++j)
                sum += (x[static_cast<size_t>(j)] - x[static_cast<size_t>(j + tau)]) * (x[static_cast<size_t>(j)] - x[static_cast<size_t>(j + tau)]);
            running += sum;
            d[static_cast<size_t>(tau)] = running > 1e-12f ? static_cast<float>(tau) * sum / running : 1.0f;
        }
        float confidence = 0.0f;
        const float hz = estimatePitchYin(x.data(), 8192, rate, 0.15f, confidence);
        ASSERT_NEAR(hz, 196.0f, 2.0f) << rate;
        const auto at = [&](int tau) { return d[static_cast<size_t>(tau)]; };
        bool matched = false;
        for (int tau = static_cast<int>(rate / hz) - 1, end = tau + 3; tau <= end; ++tau)
        {
            const float curvature = 2.0f * (2.0f * at(tau) - at(tau + 1) - at(tau - 1));
            const float position = static_cast<float>(tau) + (at(tau + 1) - at(tau - 1)) / curvature;
            matched = matched || (1.0f - at(tau) == confidence && static_cast<float>(rate) / position == hz);
        }
        EXPECT_TRUE(matched) << rate;
    }
}

TEST(PitchEstimation, NoPitchWithoutInput)
{
    float confidence = 1.0f;
    const auto silence = std::vector<float>(8192, 0.0f);
    EXPECT_TRUE(estimatePitchCandidates(silence, 44100.0).empty());
    EXPECT_TRUE(estimatePitchCandidates(sine(440.0, 44100.0, 2047), 44100.0).empty());
    EXPECT_TRUE(estimatePitchCandidates(sine(440.0, 44100.0, 8192), 0.0).empty());
    EXPECT_EQ(estimatePitchSpectral(silence.data(), 8192, 44100.0, confidence), 0.0f);
    EXPECT_EQ(confidence, 0.0f);
    EXPECT_EQ(estimatePitchSpectral(silence.data(), 2047, 44100.0, confidence), 0.0f);
    EXPECT_EQ(estimatePitchYin(silence.data(), 4096, 44100.0, 0.15f, confidence), 0.0f);
}

TEST(TempoEstimation, HypothesesAddDoublesHalvesAndMerge)
{
    struct Case
    {
        std::vector<float> estimates;
        std::vector<float> hypotheses;
    };
    const Case cases[] {
        { { 100.0f }, { 100.0f, 200.0f } },
        { { 110.0f }, { 110.0f } },
        { { 120.0f }, { 60.0f, 120.0f } },
        { { 110.0f, 111.9f }, { 110.0f } },         // less than 2 BPM apart: the lower one stays
        { { 111.9f, 110.0f }, { 110.0f } },
        { { 110.0f, 112.0f }, { 110.0f, 112.0f } }, // 2 BPM apart: both stay
        { { 110.0f, 111.5f, 113.0f }, { 110.0f, 113.0f } }, // measured from the last one kept
        { { 150.0f, 150.0f, 150.0f }, { 75.0f, 150.0f } },
    };
    for (const auto& c : cases)
    {
        std::vector<TempoBandEstimate> estimates;
        for (const float bpm : c.estimates)
            estimates.push_back({ bpm, 0.5f, 0 });
        EXPECT_EQ(tempoHypotheses(estimates), c.hypotheses) << c.estimates.front();
    }
}

TEST(TempoEstimation, OctaveRelatedHypothesesShareTheSupport)
{
    const float weights[] { 1.0f, 0.92f, 0.88f, 0.80f };
    struct Case
    {
        float estimate;
        float bestBpm, secondBpm;
        float secondDouble, secondHalf;
    };
    const Case cases[] {
        { 150.0f, 150.0f, 75.0f, 0.82f, 0.0f }, // T / 2 hears every band at twice its tempo
        { 80.0f, 80.0f, 160.0f, 0.0f, 0.82f },  // 2T hears every band at half its tempo
    };
    for (const auto& c : cases)
    {
        std::vector<TempoBandEstimate> estimates;
        for (int band = 0; band < 4; ++band)
            estimates.push_back({ c.estimate, 0.6f * weights[band], band });
        const auto candidates = scoreTempoHypotheses(estimates);
        ASSERT_EQ(candidates.size(), 2u);
        EXPECT_EQ(candidates[0].bpm, c.bestBpm);
        EXPECT_FLOAT_EQ(candidates[0].confidence, 1.0f);
        EXPECT_EQ(candidates[0].bandMask, 0b1111);
        EXPECT_EQ(candidates[0].doubleSupport + candidates[0].halfSupport, 0.0f);
        EXPECT_EQ(candidates[1].bpm, c.secondBpm);
        EXPECT_NEAR(candidates[1].confidence, 0.82f, 1e-5f);
        EXPECT_NEAR(candidates[1].doubleSupport, c.secondDouble, 1e-5f);
        EXPECT_NEAR(candidates[1].halfSupport, c.secondHalf, 1e-5f);
        EXPECT_EQ(candidates[1].bandMask, 0b1111);
    }
    // An estimate above 210 BPM (the search's lowest lag) is heard through its half.
    const auto fast = scoreTempoHypotheses({ { 215.33f, 0.5f, 0 } });
    ASSERT_EQ(fast.size(), 1u);
    EXPECT_NEAR(fast.front().bpm, 107.67f, 0.01f);
    EXPECT_NEAR(fast.front().confidence, 0.82f, 1e-5f);
    // A lone estimate far from a hypothesis neither supports it nor sets its band.
    const auto apart = scoreTempoHypotheses({ { 90.0f, 0.5f, 1 }, { 130.0f, 0.4f, 3 } });
    ASSERT_FALSE(apart.empty());
    EXPECT_EQ(apart.front().bpm, 90.0f);
    EXPECT_EQ(apart.front().bandMask, 0b0010);
}

TEST(TempoEstimation, RankingIsDefinedForEveryInputOrder)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<float, float>> candidates; // bpm, confidence
        std::vector<float> expected;
    };
    const Case cases[] {
        { "distinct confidences", { { 100.0f, 0.5f }, { 90.0f, 0.9f }, { 140.0f, 0.2f } }, { 90.0f, 100.0f, 140.0f } },
        { "within 1e-4 the higher bpm", { { 100.0f, 0.50005f }, { 140.0f, 0.5f } }, { 140.0f, 100.0f } },
        // a~b and b~c go by bpm, a and c by confidence: c, a, b is the one order that obeys all three.
        { "consistent chain", { { 100.0f, 0.5f }, { 90.0f, 0.50008f }, { 95.0f, 0.50016f } }, { 95.0f, 100.0f, 90.0f } },
        // a before b before c before a: no order obeys the rule; confidence decides.
        { "cycle", { { 100.0f, 0.5f }, { 90.0f, 0.50008f }, { 80.0f, 0.50016f } }, { 80.0f, 90.0f, 100.0f } },
    };
    for (const auto& c : cases)
    {
        std::vector<TempoCandidate> candidates;
        for (const auto& [bpm, confidence] : c.candidates)
            candidates.push_back({ bpm, confidence });
        std::sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) { return a.bpm < b.bpm; });
        do
        {
            auto ranked = candidates;
            rankTempoCandidates(ranked);
            EXPECT_EQ(bpmsOf(ranked), c.expected) << c.name;
        } while (std::next_permutation(candidates.begin(), candidates.end(),
                                       [](const auto& a, const auto& b) { return a.bpm < b.bpm; }));
    }
}

TEST(TempoEstimation, AutocorrelationFindsThePeriodOfAnEnvelope)
{
    struct Case
    {
        double period; // frames of 512 samples
        double rate;
        float bpm;
        float tolerance = 0.01f;
    };
    const Case cases[] {
        { 43, 44100.0, 120.19f }, { 30, 44100.0, 172.27f }, { 94, 48000.0, 59.84f }, { 100, 44100.0, 51.68f },
        // Between whole frames the lag is refined: 128 BPM is not read as 129.2 (lag 40) or 126.0.
        { 44100.0 / 512 * 60 / 128, 44100.0, 128.0f, 0.2f },
        { 44100.0 / 512 * 60 / 174, 44100.0, 174.0f, 0.3f },
        // The lowest lag of the search (24 at 44.1 kHz) wins like any other, above 210 BPM.
        { 24, 44100.0, 215.33f },
    };
    for (const auto& c : cases)
    {
        // Each pulse spreads over the frames around its exact position, as a hit's flux does.
        std::vector<float> envelope(600, 0.0f);
        for (double at = 5.0; at < static_cast<double>(envelope.size()); at += c.period)
            for (size_t k = 0; k < envelope.size(); ++k)
                envelope[k] += static_cast<float>(std::exp(-0.5 * (static_cast<double>(k) - at) * (static_cast<double>(k) - at)));
        float confidence = 0.0f;
        EXPECT_NEAR(estimateTempoAutocorrelation(envelope, c.rate, confidence), c.bpm, c.tolerance) << c.period;
        EXPECT_GT(confidence, 0.5f);
    }
    float confidence = 1.0f;
    EXPECT_EQ(estimateTempoAutocorrelation(std::vector<float>(15, 1.0f), 44100.0, confidence), 0.0f);
    EXPECT_EQ(estimateTempoAutocorrelation(std::vector<float>(600, 1.0f), 44100.0, confidence), 0.0f);
    EXPECT_EQ(confidence, 0.0f);
}

TEST(TempoEstimation, ABeatBetweenWholeFramesIsReadAtItsOwnPeriod)
{
    // Short hits whose flux falls into the frame they start in, or into the two they lie between.
    // At 160 and 165 BPM a beat is 32.3 and 31.3 frames, three beats 96.9 and 94.0: the whole
    // lags of three beats met every hit while those of one beat met some, and the beat read as
    // its third.
    for (const double bpm : { 155.0, 160.0, 165.0 })
    {
        const double period = 44100.0 / 512 * 60 / bpm;
        std::vector<float> nearest(1000, 0.0f), between(1000, 0.0f);
        for (double at = 3.0; at + 1.0 < 1000.0; at += period)
        {
            const auto frame = static_cast<size_t>(at);
            const auto past = static_cast<float>(at - std::floor(at));
            nearest[static_cast<size_t>(std::lround(at))] = 1.0f;
            between[frame] += 1.0f - past;
            between[frame + 1] += past;
        }
        for (const auto* envelope : { &nearest, &between })
        {
            float confidence = 0.0f;
            EXPECT_NEAR(estimateTempoAutocorrelation(*envelope, 44100.0, confidence), bpm, 0.01 * bpm) << bpm;
            EXPECT_GT(confidence, 0.3f) << bpm;
        }
    }
}

TEST(TempoEstimation, NeedsTenThousandSamples)
{
    SpectrumAnalyzer analyzer;
    auto clicks = std::vector<float>(10239, 0.0f);
    for (size_t i = 0; i < clicks.size(); i += 2000)
        clicks[i] = 1.0f;
    EXPECT_TRUE(estimateTempoCandidates(analyzer, clicks, 44100.0).empty());
    EXPECT_TRUE(estimateTempoCandidates(analyzer, std::vector<float>(88200, 0.0f), 44100.0).empty());
}

TEST(TempoEstimation, TheDrumsChooseBetweenATempoAndItsDouble)
{
    // Envelopes of 600 frames with one-frame pulses; the slow tempo's beat is 80 frames (64.6 BPM
    // at 44.1 kHz), the fast one's 40 (129.2 BPM).
    const double slow = 44100.0 / 512 * 60 / 80.0;
    const auto pulses = [](int first, int every) {
        std::vector<float> band(600, 0.0f);
        for (int k = first; k < 600; k += every)
            band[static_cast<size_t>(k)] = 1.0f;
        return band;
    };
    struct Case
    {
        const char* name;
        std::vector<float> low, mid;
        float first;
    };
    const Case cases[] {
        // Kick and snare take turns on the slow beats: the slow tempo counts them.
        { "kick and backbeat alternate on the slow beats", pulses(0, 160), pulses(80, 160), static_cast<float>(slow) },
        // Every slow beat is a kick with the snare halfway between: the slow beat is a half bar.
        { "the backbeat falls between the slow beats", pulses(0, 80), pulses(40, 80), static_cast<float>(2 * slow) },
        { "no kick and no snare: the order stays", std::vector<float>(600, 0.0f), std::vector<float>(600, 0.0f), static_cast<float>(slow) },
    };
    for (const auto& c : cases)
    {
        std::vector<TempoCandidate> candidates { { static_cast<float>(slow), 0.9f }, { static_cast<float>(2 * slow), 0.8f } };
        chooseTempoOctave(candidates, c.low, c.mid, 44100.0);
        EXPECT_EQ(candidates.front().bpm, c.first) << c.name;
        EXPECT_EQ(candidates.size(), 2u);
    }
}
