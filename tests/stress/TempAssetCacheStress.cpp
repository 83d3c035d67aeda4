#include "files/ExportManager.h"
#include "files/TempAssetCache.h"
#include "tests/support/MessagePump.h"

#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>

// Requests, resets and hand-offs of temporary drag files on the message thread while the
// cache's worker writes them and another thread exports through the same exporter; the cache
// is destroyed with work still queued. The sanitizers report any race or use after free.
// Exit code 0 only when every handed file survived and nothing else was left behind.
namespace
{
juce::AudioBuffer<float> noise(unsigned seed)
{
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> value(-0.5f, 0.5f);
    juce::AudioBuffer<float> audio(2, 1000);
    for (int c = 0; c < audio.getNumChannels(); ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample(c, i, value(generator));
    return audio;
}
} // namespace

int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI framework;
    const int requests = argc > 1 ? std::atoi(argv[1]) : 300;
    char pattern[] = "/tmp/orvo-stress-XXXXXX";
    if (::mkdtemp(pattern) == nullptr)
        return 2;
    const juce::File root(pattern);
    ::setenv("XDG_CACHE_HOME", root.getChildFile("cache").getFullPathName().toRawUTF8(), 1);

    juce::Array<juce::File> handed;
    juce::File instance;
    int completions = 0;
    {
        orvo::ExportManager exporter;
        instance = exporter.instanceFolder();
        std::atomic<bool> exporting { true };
        std::thread exports([&] {
            for (unsigned i = 0; exporting; ++i)
                exporter.writeExportFile(root.getChildFile("export" + juce::String(i % 4)), noise(i), 48000.0);
        });
        {
            orvo::TempAssetCache cache(exporter);
            for (int i = 0; i < requests; ++i)
            {
                auto audio = std::make_shared<const juce::AudioBuffer<float>>(noise(static_cast<unsigned>(i % 7)));
                cache.prepare(std::move(audio), 48000.0, orvo::DrumLoop, {}, "",
                              [&](orvo::TempAssetCache::State state, juce::File file) {
                                  ++completions;
                                  if (state == orvo::TempAssetCache::State::ready && completions % 5 == 0)
                                  {
                                      exporter.markHandedOff(file);
                                      handed.addIfNotAlreadyThere(file);
                                  }
                              });
                if (i % 11 == 10)
                    cache.reset();
                else if (i % 4 == 0) // let this one finish; the others race their successors
                    orvo::test::pumpUntil([&, before = completions] { return completions > before; }, 5000);
                orvo::test::pumpMessages(i % 3);
            }
        } // destroyed with requests still queued
        exporting = false;
        exports.join();
        orvo::test::pumpMessages(20);
    }
    bool sound = completions > 0;
    for (const auto& file : handed)
        sound = sound && file.existsAsFile();
    sound = sound && instance.getNumberOfChildFiles(juce::File::findFilesAndDirectories) == handed.size();
    std::printf("%d requests, %d completions, %d handed files kept: %s\n", requests, completions, handed.size(),
                sound ? "sound" : "BROKEN");
    root.deleteRecursively();
    return sound ? 0 : 1;
}
