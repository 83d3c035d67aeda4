#include "tests/realtime/PreviewTorture.h"

#include <cstdio>
#include <cstdlib>

// Publishes while the audio callback runs; the sanitizers report any race, use after free or
// undefined behaviour in the hand-off. Exit code 0 only when the output stayed sane.
int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI framework;
    const int publications = argc > 1 ? std::atoi(argv[1]) : 4000;
    int64_t blocks = 0;
    bool sane = true;
    for (int round = 0; round < 3; ++round)
    {
        orvo::TessaryProcessor processor;
        const auto outcome = orvo::test::runPreviewTorture(processor, publications, [] {}, [] {});
        blocks += outcome.blocks;
        sane = sane && outcome.allFinite && outcome.largest <= 1.0f && outcome.largest > 0.0f;
    }
    std::printf("%lld blocks rendered, output %s\n", static_cast<long long>(blocks), sane ? "sane" : "BROKEN");
    return sane ? 0 : 1;
}
