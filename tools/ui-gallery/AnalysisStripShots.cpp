/*
 * Registers pictures of the analysis strip from hand-made results, so no audio is analysed. A
 * set-up function fills the strip through updateFromAnalysis and then advances its reveal by a
 * fixed number of steps, which makes the pictures independent of a timer.
 */
#include "Gallery.h"

#include "ui/AnalysisStrip.h"

namespace orvo::gallery
{
namespace
{
using ui::AnalysisStrip;

constexpr int width = 491, height = 118; // the strip in a 1480 px window

// A confident drum loop: every figure in its good range.
void confident(AnalysisStrip& strip)
{
    AnalysisResult a;
    a.durationSeconds = 4.0;
    a.peakDb = -3.2f;
    a.tempoBpm = 120.2f;
    a.tempoConfidence = 0.82f;
    a.keyName = "A min";
    a.keyConfidence = 0.61f;
    a.spectralFlux = 0.72f;
    a.loopability = 0.8f;
    ClassificationResult c;
    c.bestClass = DrumLoopClass;
    c.confidence = 0.74f;
    SourceDNA dna;
    dna.affinity.affinity[DrumLoop] = 0.83f;
    dna.affinity.confidence = 0.6f;
    strip.updateFromAnalysis(a, c, dna);
}

// A short, hot, unclear one-shot: the weak and risky states.
void unclear(AnalysisStrip& strip)
{
    // Tempo, key and best class are left at their defaults here, and the confidences that are set
    // are low.
    AnalysisResult a;
    a.durationSeconds = 0.42;
    a.peakDb = -0.05f;
    a.tempoConfidence = 0.2f;
    a.spectralFlux = 0.3f;
    a.loopability = 0.1f;
    ClassificationResult c;
    c.confidence = 0.21f;
    SourceDNA dna;
    dna.affinity.affinity[Impact] = 0.3f;
    dna.affinity.confidence = 0.15f;
    strip.updateFromAnalysis(a, c, dna);
}

// Captures by value because the returned function runs after this call has ended.
std::function<void(AnalysisStrip&)> after(void (*analyse)(AnalysisStrip&), int ticks)
{
    return [=](AnalysisStrip& strip)
    {
        analyse(strip);
        for (int i = 0; i < ticks; ++i)
            strip.advanceReveal();
    };
}

// The revealing picture stops after 45 steps; the later ones take 8 * 13 = 104.
const ShotRegistration shots {
    { shotOf<AnalysisStrip>("analysis-strip", "placeholder", width, height),
      shotOf<AnalysisStrip>("analysis-strip", "revealing", width, height, after(confident, 45)),
      shotOf<AnalysisStrip>("analysis-strip", "confident", width, height, after(confident, 8 * 13)),
      shotOf<AnalysisStrip>("analysis-strip", "unclear", width, height, after(unclear, 8 * 13)) }
};
} // namespace
} // namespace orvo::gallery
