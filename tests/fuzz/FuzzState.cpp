// libFuzzer target for the plug-in state reader, through the processor as the host drives it.
// Besides the sanitizers, two rules are checked on every input: a refused state changes nothing
// (parameters, locked root note, media, counters), and an accepted state is written back as a
// state that the reader accepts again, unchanged.
#include "core/TessaryProcessor.h"

#include <cstdlib>

namespace
{
struct Observed
{
    juce::MemoryBlock parameters;
    int lockedRootNote;
    std::shared_ptr<const orvo::ProjectMedia> media;
    uint64_t stateRevision, mediaRevision, analysisGeneration;

    explicit Observed(orvo::TessaryProcessor& p)
        : lockedRootNote(p.lockedRootNote.load()), media(p.getProjectMedia()), stateRevision(p.stateRevision.load()),
          mediaRevision(p.mediaRevision.load()), analysisGeneration(p.analysisGeneration.load())
    {
        p.writeParameterState(parameters);
    }

    bool same(const Observed& o) const
    {
        return parameters == o.parameters && lockedRootNote == o.lockedRootNote && media == o.media
               && stateRevision == o.stateRevision && mediaRevision == o.mediaRevision
               && analysisGeneration == o.analysisGeneration;
    }
};

// Made once and kept to the end of the process: libFuzzer exits without unwinding main, and the
// framework's shutdown must not run behind the fuzzer's back.
orvo::TessaryProcessor& processor()
{
    static auto* framework = new juce::ScopedJuceInitialiser_GUI();
    static auto* instance = new orvo::TessaryProcessor();
    juce::ignoreUnused(framework);
    return *instance;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > static_cast<size_t>(std::numeric_limits<int>::max()))
        return 0;
    auto& p = processor();
    const Observed before(p);
    p.setStateInformation(data, static_cast<int>(size));
    const Observed after(p);

    if (after.stateRevision == before.stateRevision)
    {
        if (!after.same(before))
            std::abort(); // refused, yet something changed
        return 0;
    }

    juce::MemoryBlock written;
    p.getStateInformation(written);
    p.setStateInformation(written.getData(), static_cast<int>(written.getSize()));
    juce::MemoryBlock again;
    p.getStateInformation(again);
    if (p.stateRevision.load() != after.stateRevision + 1 || again != written)
        std::abort(); // the writer produced a state the reader refused or changed
    return 0;
}
