/*
 * Checks how the processor saves its state and what it takes back. States are put together by
 * hand, as a bare parameter blob or as a container of blob plus media record, and passed to
 * setStateInformation. Accepted states are judged by the values and counters they leave and by
 * saving them again; refused ones by comparing an Observed snapshot from before with one from
 * after. BusyProcessor supplies the disturbed starting point for those comparisons, with an
 * analysis job held pending by a blocked worker. The last tests cover the writer, which must
 * repair or drop what the reader would refuse, and the UTF-8 check used for names.
 */
#include "core/PluginState.h"
#include "core/TessaryProcessor.h"
#include "model/Parameters.h"
#include "tests/support/StateBytes.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <thread>

using namespace orvo;
using namespace orvo::test;

namespace
{
// Holds two parameters only, and a root note of 64 instead of the default 60, so a test can tell
// that the blob was really loaded.
const juce::MemoryBlock validBlob = parameterBlob(
    paramsXml("schemaVersion=\"1\" lockedRootNote=\"64\"", "<PARAM id=\"bpm\" value=\"100\"/><PARAM id=\"bars\" value=\"8\"/>"));

// ---------------------------------------------------------------------------------------------
// Everything a refused state must leave untouched.

struct Observed
{
    // The serialised form stands for all parameter values, so one byte comparison covers them.
    juce::MemoryBlock parameters;
    int lockedRootNote;
    // Holding the pointer keeps the old media alive, so newly allocated media cannot turn up at
    // the same address and pass for the old one.
    std::shared_ptr<const ProjectMedia> media;
    uint64_t stateRevision, mediaRevision, analysisGeneration;
    bool pendingJob;

    explicit Observed(TessaryProcessor& p)
        : lockedRootNote(p.lockedRootNote.load()), media(p.getProjectMedia()), stateRevision(p.stateRevision.load()),
          mediaRevision(p.mediaRevision.load()), analysisGeneration(p.analysisGeneration.load()),
          pendingJob(p.hasPendingAnalysisJob())
    {
        // Done in the body because writeParameterState fills a block passed to it instead of
        // returning one.
        p.writeParameterState(parameters);
    }

    // Uses non-fatal checks, so one run reports each field that a refused state disturbed.
    void expectSame(const Observed& o) const
    {
        EXPECT_EQ(parameters, o.parameters);
        EXPECT_EQ(lockedRootNote, o.lockedRootNote);
        // Compares the pointers, not the audio: even replacing the media by an equal copy counts
        // as a change.
        EXPECT_EQ(media, o.media);
        EXPECT_EQ(stateRevision, o.stateRevision);
        EXPECT_EQ(mediaRevision, o.mediaRevision);
        EXPECT_EQ(analysisGeneration, o.analysisGeneration);
        EXPECT_EQ(pendingJob, o.pendingJob);
    }
};

// A processor with changed parameters, a restored source and an analysis job waiting behind a
// busy worker, so that a refused state has something to disturb.
struct BusyProcessor
{
    // Both flags must be declared before the processor. Members are destroyed in reverse order, so
    // the flags still exist while the processor goes down and its worker may still be reading
    // them.
    std::atomic<bool> release { false };
    std::atomic<bool> working { false };
    // Stands in for the real analysis. It reports that it has started, then blocks until release
    // is set, which keeps the worker occupied for as long as a test needs.
    TessaryProcessor processor { [this](const juce::AudioBuffer<float>&, double rate) {
        working = true;
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        AnalysisRecords r;
        r.analysis.sampleRate = rate;
        return r;
    } };

    BusyProcessor()
    {
        // Swing 0.9 and root note 50 differ from the defaults 0.5 and 60, so a refused state that
        // reset anything to its default would show up in the snapshot.
        processor.parameters.getParameter(ParamIds::swing)->setValueNotifyingHost(0.9f);
        processor.lockedRootNote = 50;
        for (int i = 0; i < 2; ++i)
        {
            auto media = std::make_shared<ProjectMedia>();
            // The two sources have 32 and 33 samples, so a test can tell by length which one is
            // the working source.
            media->source = std::make_shared<juce::AudioBuffer<float>>(1, 32 + i);
            // A new AudioBuffer does not initialise its samples; clearing makes them finite and
            // the same on each run.
            media->source->clear();
            processor.applyProjectMedia(media);
            // The worker takes the first job, so the second one stays pending throughout.
            while (i == 0 && !working)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    // Runs before the members are destroyed. Without it the worker would loop in the callback for
    // ever and could not finish.
    ~BusyProcessor() { release = true; }
};

void setState(TessaryProcessor& p, const juce::MemoryBlock& data)
{
    p.setStateInformation(data.getData(), static_cast<int>(data.getSize()));
}
} // namespace

// ---------------------------------------------------------------------------------------------

TEST(PluginState, WithoutMediaTheStateIsTheBareParameterBlob)
{
    // A processor without media saves no container at all: its state is exactly what
    // writeParameterState produces, readable with the framework's own getXmlFromBinary.
    TessaryProcessor p;
    juce::MemoryBlock state, blob;
    p.getStateInformation(state);
    p.writeParameterState(blob);
    EXPECT_EQ(state, blob);
    const auto xml = juce::AudioProcessor::getXmlFromBinary(state.getData(), static_cast<int>(state.getSize()));
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getTagName(), "Parameters");
    EXPECT_EQ(xml->getStringAttribute("schemaVersion"), "1");
    EXPECT_EQ(xml->getStringAttribute("lockedRootNote"), "60");
    // One child for each parameter, including those still at their default.
    EXPECT_EQ(xml->getNumChildElements(), 59);

    // Loading into a second processor and saving again must give the same bytes, so nothing is
    // lost or reformatted on the way.
    TessaryProcessor q;
    setState(q, state);
    juce::MemoryBlock again;
    q.getStateInformation(again);
    EXPECT_EQ(again, state);
}

TEST(PluginState, MediaIsWrittenInTheContainerLayoutAndReadsBackIdentical)
{
    MediaSpec spec;
    spec.regionCount = 2;
    spec.selectedRegion = 1;
    // The regions are a flat list of start and end pairs, so indexes 2 and 3 are the second
    // region, from 0.6 to 0.9.
    spec.regions[2] = 0.6f;
    spec.regions[3] = 0.9f;
    spec.variationCount = 4;
    spec.selectedVariation = 2;
    // Each accented letter takes two bytes: the name has 12 characters but 14 bytes, so a length
    // counted in characters would show up as a mismatch.
    spec.name = "Drum \xc3\xa9t\xc3\xa9.wav";
    for (int i = 0; i < 4; ++i)
    {
        // Seed, variant and sample value differ from one variation to the next, so swapped or
        // repeated entries cannot go unnoticed.
        VariationSpec v;
        v.seed = 100 + i;
        v.variant = i;
        v.audio.value = 0.1f * static_cast<float>(i);
        spec.variations.push_back(v);
    }
    const auto hand = container(validBlob, mediaBytes(spec));

    TessaryProcessor p;
    setState(p, hand);
    const auto media = p.getProjectMedia();
    // Fatal, since a state that was not taken would leave no source and make the checks that
    // follow meaningless.
    ASSERT_NE(media->source, nullptr);
    EXPECT_EQ(media->variationCount, 4);
    EXPECT_EQ(media->variations[3].seed, 103);
    EXPECT_EQ(media->sourceName, juce::String::fromUTF8("Drum \xc3\xa9t\xc3\xa9.wav"));
    EXPECT_EQ(p.lockedRootNote.load(), 64);

    juce::MemoryBlock written;
    p.getStateInformation(written);
    // The writer's own blob (all 59 parameters) differs from the hand-made one; the media record
    // after it must match byte for byte.
    const auto parsed = pluginstate::parseContainer(written.getData(), written.getSize());
    ASSERT_TRUE(parsed.has_value());
    // The media record starts after the 12-byte container header and the parameter blob.
    const auto mediaOffset = 12 + parsed->blobSize;
    const auto expectedMedia = mediaBytes(spec);
    // Fatal, because memcmp below reads expectedMedia.getSize() bytes and would run past the
    // written state if that were shorter.
    ASSERT_EQ(written.getSize() - mediaOffset, expectedMedia.getSize());
    EXPECT_EQ(std::memcmp(static_cast<const char*>(written.getData()) + mediaOffset, expectedMedia.getData(),
                          expectedMedia.getSize()),
              0);

    // From the first save on the state is stable: a second processor that loads it writes the
    // identical container, blob included.
    TessaryProcessor q;
    setState(q, written);
    juce::MemoryBlock rewritten;
    q.getStateInformation(rewritten);
    EXPECT_EQ(rewritten, written);
}

TEST(PluginState, MissingParametersTakeTheirDefaultsAndTheVariantNone)
{
    TessaryProcessor p;
    // Normalised 0 is the bottom of the range, 60 BPM. The load below does not mention bpm, so 128
    // afterwards proves that missing parameters are reset and do not keep their old value.
    p.parameters.getParameter(ParamIds::bpm)->setValueNotifyingHost(0.0f);
    setState(p, parameterBlob(paramsXml("", "<PARAM id=\"bars\" value=\"16\"/>")));
    EXPECT_EQ(p.parameters.getRawParameterValue("bars")->load(), 16.0f);
    EXPECT_EQ(p.parameters.getRawParameterValue("bpm")->load(), 128.0f);
    // The exception to the rule: a missing targetVariant becomes 0, although the parameter table
    // gives it a default of 1.
    EXPECT_EQ(p.parameters.getRawParameterValue("targetVariant")->load(), 0.0f);
    EXPECT_EQ(p.lockedRootNote.load(), 60);
    // The whole load counts as one revision, however many parameters it resets.
    EXPECT_EQ(p.stateRevision.load(), 1u);
}

// A host (a plug-in validator, for one) may give an on/off parameter any raw value. After a
// state load the host reads every parameter's loaded value back, also where the stray value
// already meant the same ("off" for 0.3) and the tree saw nothing to change.
TEST(PluginState, TheHostReadsTheLoadedValuesOverStrayOnOffValues)
{
    struct HostSide : juce::AudioProcessorListener
    {
        // A set, because only the fact of a notification matters; a parameter reported twice still
        // counts once.
        std::set<int> notified;
        void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float) override { notified.insert(index); }
        void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    };
    const char* onOff[] { ParamIds::bpmLocked, ParamIds::uiAdvancedOpen, ParamIds::uiVariationsOpen, ParamIds::reverseSwell };
    for (const bool loadedOn : { false, true })
    {
        SCOPED_TRACE(loadedOn ? "loaded on over 0.7" : "loaded off over 0.3");
        TessaryProcessor p;
        juce::String children;
        for (const char* id : onOff)
        {
            // Set before the listener is added, so these changes are not mistaken for
            // notifications caused by the load.
            p.parameters.getParameter(id)->setValueNotifyingHost(loadedOn ? 0.7f : 0.3f);
            children << "<PARAM id=\"" << id << "\" value=\"" << (loadedOn ? "1" : "0") << "\"/>";
        }
        HostSide host;
        p.addListener(&host);
        setState(p, parameterBlob(paramsXml("", children)));
        // Removed before the listener goes out of scope, so the processor keeps no pointer to it.
        p.removeListener(&host);

        for (const char* id : onOff)
        {
            auto* parameter = p.parameters.getParameter(id);
            // The exact 0 or 1 is required: a leftover 0.3 or 0.7 would mean the same switch
            // position but is not the loaded value.
            EXPECT_EQ(parameter->getValue(), loadedOn ? 1.0f : 0.0f) << id;
            EXPECT_EQ(host.notified.count(parameter->getParameterIndex()), 1u) << id;
        }
        for (const auto& spec : parameterSpecs())
        {
            auto* parameter = p.parameters.getParameter(spec.id);
            // The tree holds values in the parameter's own units, such as 128 for bpm, while
            // getValue is normalised, hence the conversion. The loop covers all parameters, also
            // those the state did not name.
            const float loaded = p.parameters.state.getChildWithProperty("id", spec.id).getProperty("value");
            EXPECT_EQ(parameter->getValue(), parameter->convertTo0to1(loaded)) << spec.id;
        }
    }
}

TEST(PluginState, AcceptedEdgesOfTheRules)
{
    // The last values still accepted. Several have a partner just beyond the limit in the table of
    // refused states: root note 127 against 128, a name of 4096 bytes against 4097.
    const struct
    {
        const char* what;
        juce::MemoryBlock data;
    } cases[] = {
        { "lockedRootNote 127", parameterBlob(paramsXml("lockedRootNote=\"127\"", "")) },
        { "lockedRootNote 0", parameterBlob(paramsXml("lockedRootNote=\"0\"", "")) },
        { "value -0", parameterBlob(paramsXml("", "<PARAM id=\"swing\" value=\"-0\"/>")) },
        { "value at the top of its range", parameterBlob(paramsXml("", "<PARAM id=\"width\" value=\"2\"/>")) },
        { "name of 4096 bytes", container(validBlob, mediaBytes([] {
                                              MediaSpec m;
                                              m.name = std::string(4096, 'a');
                                              return m;
                                          }())) },
        { "no source, one variation", container(validBlob, mediaBytes([] {
                                                    MediaSpec m;
                                                    // Variations may be stored without a source; the
                                                    // reverse, a variation without audio, is refused.
                                                    m.source = {};
                                                    m.variationCount = 1;
                                                    m.variations.push_back({});
                                                    return m;
                                                }())) },
    };
    for (const auto& c : cases)
    {
        // A fresh processor for each case, so an earlier load cannot influence the result.
        TessaryProcessor p;
        const auto revision = p.stateRevision.load();
        setState(p, c.data);
        // The revision moves on only for a state that was taken, which makes it the sign of
        // acceptance here.
        EXPECT_EQ(p.stateRevision.load(), revision + 1) << c.what;
    }
}

TEST(PluginState, EveryRefusedStateChangesNothing)
{
    using Edit = std::function<void(MediaSpec&)>;
    // Starts from a media spec that would be accepted and changes it through the edit alone, so
    // the edit is the reason for the refusal. The parameter blob in front stays valid, which also
    // shows that good parameters are not applied when the media is bad.
    auto media = [](Edit edit) {
        MediaSpec m;
        edit(m);
        return container(validBlob, mediaBytes(m));
    };
    // Does the same for bare blobs: the root attributes and the children are given as XML text.
    auto param = [](const juce::String& root, const juce::String& children) {
        return parameterBlob(paramsXml(root, children));
    };
    // One child more than the 59 parameters there are.
    juce::String sixtyChildren;
    for (int i = 0; i < 60; ++i)
        sixtyChildren << "<PARAM id=\"swing\" value=\"0.1\"/>";
    juce::MemoryBlock garbage("not a state at all", 18);
    auto truncatedHeader = container(validBlob, mediaBytes({}));
    // Ten bytes are fewer than the 12 of a container header.
    truncatedHeader.setSize(10);
    juce::MemoryOutputStream overflowing;
    overflowing.writeInt(64);
    // The product is 2^36, whose low 32 bits are all zero, so wrapped arithmetic would take the
    // block for one without sample data.
    overflowing.writeInt(1 << 30); // 64 x 2^30 samples: overflows 32-bit arithmetic
    const auto overflowingBlock = overflowing.getMemoryBlock();
    // A lead byte that promises more bytes than the text holds made the framework's XML parser
    // read past the end of its string.
    juce::MemoryBlock malformedText(validBlob);
    // Changes a copy, as does the next case, so validBlob stays intact for the containers built
    // from it.
    malformedText[malformedText.getSize() - 3] = static_cast<char>(0xff);
    juce::MemoryBlock overlongText(validBlob);
    overlongText[4] = static_cast<char>(0x7f);

    // Root notes must be plain decimal digits from 0 to 127: a leading zero, a space, a sign or a
    // fraction is refused, not converted. Parameter values outside their range are refused as
    // well, not clamped, so bpm 221 fails against a maximum of 220.
    const struct
    {
        const char* what;
        juce::MemoryBlock data;
    } cases[] = {
        { "not a blob", garbage },
        { "malformed UTF-8 in the XML text", malformedText },
        { "XML text longer than the blob", overlongText },
        { "wrong root tag", parameterBlob("<State/>") },
        { "schema 2", param("schemaVersion=\"2\"", "") },
        { "lockedRootNote 128", param("lockedRootNote=\"128\"", "") },
        { "lockedRootNote 060", param("lockedRootNote=\"060\"", "") },
        { "lockedRootNote with space", param("lockedRootNote=\" 60\"", "") },
        { "lockedRootNote 60.0", param("lockedRootNote=\"60.0\"", "") },
        { "lockedRootNote -1", param("lockedRootNote=\"-1\"", "") },
        { "repeated id", param("", "<PARAM id=\"bpm\" value=\"100\"/><PARAM id=\"bpm\" value=\"110\"/>") },
        { "attribute named twice", param("", "<PARAM id=\"bpm\" value=\"100\" id=\"swing\" value=\"0.3\"/>") },
        { "root attribute named twice", param("lockedRootNote=\"60\" lockedRootNote=\"200\"", "") },
        { "unknown id", param("", "<PARAM id=\"tempo\" value=\"100\"/>") },
        { "child not PARAM", param("", "<PARAMETER id=\"bpm\" value=\"100\"/>") },
        { "missing value", param("", "<PARAM id=\"bpm\"/>") },
        { "value inf", param("", "<PARAM id=\"bpm\" value=\"inf\"/>") },
        { "value nan", param("", "<PARAM id=\"bpm\" value=\"nan\"/>") },
        { "value with trailing space", param("", "<PARAM id=\"bpm\" value=\"100 \"/>") },
        { "value out of range", param("", "<PARAM id=\"bpm\" value=\"221\"/>") },
        { "variant 10", param("", "<PARAM id=\"targetVariant\" value=\"10\"/>") },
        { "more children than parameters", param("", sixtyChildren) },
        { "container version 3", container(validBlob, mediaBytes({}), 3) },
        { "container header cut", truncatedHeader },
        { "valid blob, bad media", media([](MediaSpec& m) { m.sourceRate = 500.0; }) },
        { "result rate NaN", media([](MediaSpec& m) { m.resultRate = std::numeric_limits<double>::quiet_NaN(); }) },
        { "name of 4097 bytes", media([](MediaSpec& m) { m.name = std::string(4097, 'a'); }) },
        { "negative name length", media([](MediaSpec& m) { m.nameLengthOverride = -1; }) },
        { "overlong UTF-8", media([](MediaSpec& m) { m.name = "\xc0\x80"; }) },
        { "surrogate in UTF-8", media([](MediaSpec& m) { m.name = "\xed\xa0\x80"; }) },
        { "byte above F4", media([](MediaSpec& m) { m.name = "a\xf5"; }) },
        { "cut-off sequence", media([](MediaSpec& m) { m.name = "ab\xe2\x82"; }) },
        { "regionCount 0, selected 0", media([](MediaSpec& m) { m.regionCount = 0; }) },
        { "regionCount 5", media([](MediaSpec& m) { m.regionCount = 5; }) },
        { "region start not below end", media([](MediaSpec& m) { m.regions[0] = 0.5f; }) },
        { "unused region out of range", media([](MediaSpec& m) { m.regions[7] = 1.5f; }) },
        { "NaN source sample", media([](MediaSpec& m) { m.source.value = std::numeric_limits<float>::quiet_NaN(); }) },
        { "65 channels", media([](MediaSpec& m) { m.source = { 65, 1, 0.1f }; }) },
        { "channels without samples", media([](MediaSpec& m) { m.source = { 1, 0, 0.1f }; }) },
        { "samples without channels", media([](MediaSpec& m) { m.source = { 0, 5, 0.1f, false }; }) },
        { "source samples missing", media([](MediaSpec& m) { m.source.writeSamples = false; }) },
        { "variationCount 2", media([](MediaSpec& m) {
              m.variationCount = 2;
              // Two complete entries follow, so count and data agree; it is the count of two
              // itself that is not allowed.
              m.variations = { {}, {} };
          }) },
        { "selected variation 1 of 1", media([](MediaSpec& m) {
              m.variationCount = 1;
              // With a single variation the only valid index is 0.
              m.selectedVariation = 1;
              m.variations = { {} };
          }) },
        { "variation without audio", media([](MediaSpec& m) {
              m.variationCount = 1;
              m.variations = { {} };
              // Gives the variation an empty audio block, everything else about it staying
              // acceptable.
              m.variations[0].audio = {};
          }) },
        { "variation bpm 59", media([](MediaSpec& m) {
              m.variationCount = 1;
              m.variations = { {} };
              // One below the lowest tempo, 60.
              m.variations[0].bpm = 59.0f;
          }) },
        { "variation target 10", media([](MediaSpec& m) {
              m.variationCount = 1;
              m.variations = { {} };
              // Targets run from 0 to 9, as in the parameter table, so 10 is the first value past
              // the end.
              m.variations[0].target = 10;
          }) },
        { "one trailing byte", media([](MediaSpec& m) { m.trailingBytes = 1; }) },
    };

    // One processor serves all cases, so anything a case changes would also show in the
    // comparisons after it.
    BusyProcessor busy;
    // Without a waiting job the snapshot could not show that a refused state leaves the job alone.
    ASSERT_TRUE(busy.processor.hasPendingAnalysisJob());
    const Observed before(busy.processor);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        setState(busy.processor, c.data);
        Observed(busy.processor).expectSame(before);
    }

    // The audio-block header whose size overflows 32 bits, at the source's place.
    MediaSpec headerOnly;
    // With an empty source its block consists of the 8-byte header alone, which can be swapped
    // without moving any samples.
    headerOnly.source = {};
    auto bytes = mediaBytes(headerOnly);
    // The offset of the source's header in the media record. The fixed fields before it take 60
    // bytes and the name comes on top, so a name of 10 bytes puts the header at 70. A change to
    // the record's layout must be repeated here.
    const size_t sourceOffset = 8 + 8 + 4 + headerOnly.name.size() + 8 + 32;
    // The patched record is the bytes before the header, the overflowing header in its place, and
    // whatever followed the original 8 bytes.
    juce::MemoryBlock patched(bytes.getData(), sourceOffset);
    patched.append(overflowingBlock.getData(), overflowingBlock.getSize());
    patched.append(static_cast<const char*>(bytes.getData()) + sourceOffset + 8, bytes.getSize() - sourceOffset - 8);
    setState(busy.processor, container(validBlob, patched));
    Observed(busy.processor).expectSame(before);
}

TEST(PluginState, EveryProperPrefixOfAValidContainerIsRefused)
{
    // One variation makes the record long enough that the cuts also fall inside its fields and its
    // audio.
    MediaSpec spec;
    spec.variationCount = 1;
    spec.variations.push_back({});
    const auto full = container(validBlob, mediaBytes(spec));
    BusyProcessor busy;
    const Observed before(busy.processor);
    // Stops one short of the full size, since the complete container would be accepted. One of the
    // prefixes ends right after the parameter blob: it contains all the parameters and still has
    // to be refused as a whole.
    for (size_t length = 1; length < full.getSize(); ++length)
    {
        busy.processor.setStateInformation(full.getData(), static_cast<int>(length));
        // Ends the loop at the first recorded failure, so one fault does not produce a message for
        // each remaining length.
        if (HasFailure())
            break;
        Observed now(busy.processor);
        // Only media and revision are compared for each length, with the length in the message;
        // the full comparison follows once after the loop.
        ASSERT_EQ(now.media, before.media) << "prefix of " << length << " bytes";
        ASSERT_EQ(now.stateRevision, before.stateRevision) << "prefix of " << length << " bytes";
    }
    Observed(busy.processor).expectSame(before);
}

// The counterpart of the refusal tests: from the same busy starting point, an accepted state must
// change everything that a refused one leaves alone.
TEST(PluginState, AcceptedStateStopsPreviewDropsJobAndAdvancesCounters)
{
    BusyProcessor busy;
    auto& p = busy.processor;
    p.setPreviewBuffer(juce::AudioBuffer<float>(1, 100));
    p.startPreview();
    // Taken after the preview has started, so the counters are compared across the load alone.
    const Observed before(p);
    setState(p, container(validBlob, mediaBytes({})));
    EXPECT_FALSE(p.isPreviewPlaying());
    EXPECT_FALSE(p.hasPendingAnalysisJob());
    // Each counter moves by exactly one: a load is a single change, although it replaces both
    // parameters and media.
    EXPECT_EQ(p.stateRevision.load(), before.stateRevision + 1);
    EXPECT_EQ(p.mediaRevision.load(), before.mediaRevision + 1);
    EXPECT_EQ(p.analysisGeneration.load(), before.analysisGeneration + 1);
    EXPECT_EQ(p.lockedRootNote.load(), 64);
    // The default media spec carries a source of 16 samples, against 33 in the last one applied by
    // BusyProcessor.
    EXPECT_EQ(p.getProjectMedia()->source->getNumSamples(), 16);
    EXPECT_EQ(p.sourceBuffer.getNumSamples(), 33) << "the working source waits for the editor's apply";

    // A bare blob afterwards clears the restored media.
    setState(p, validBlob);
    // The media object itself remains and only its source is null, so callers may dereference
    // getProjectMedia() after such a load.
    EXPECT_EQ(p.getProjectMedia()->source, nullptr);
}

TEST(PluginState, WriterNeverSavesWhatTheReaderRefuses)
{
    // Gives the bare parameter blob, the form expected when no media can be saved.
    auto parametersOf = [](TessaryProcessor& p) {
        juce::MemoryBlock b;
        p.writeParameterState(b);
        return b;
    };

    // Non-finite samples are saved as 0; invalid regions and variations are dropped.
    TessaryProcessor p;
    auto media = std::make_shared<ProjectMedia>();
    media->source = std::make_shared<juce::AudioBuffer<float>>(1, 4);
    media->source->clear();
    media->source->setSample(0, 1, std::numeric_limits<float>::infinity());
    media->regionCount = 2;
    // The start lies after the end, which the reader would refuse.
    media->regions[0] = { 0.5f, 0.2f };
    media->variationCount = 1;
    media->variations[0].audio = std::make_shared<juce::AudioBuffer<float>>(1, 4);
    // Above the highest tempo of 220, so the variation has to be dropped although its audio is
    // present.
    media->variations[0].bpm = 400.0f;
    media->sourceName = juce::String::repeatedString("\xc3\xa9", 3000); // 6000 bytes of UTF-8
    p.setProjectMedia(media);

    juce::MemoryBlock state;
    p.getStateInformation(state);
    TessaryProcessor q;
    setState(q, state);
    const auto restored = q.getProjectMedia();
    // A source after the load proves that the second processor accepted the state; had it been
    // refused, the media would still be empty.
    ASSERT_NE(restored->source, nullptr);
    EXPECT_EQ(restored->source->getSample(0, 1), 0.0f);
    EXPECT_EQ(restored->regionCount, 0);
    // With no region left the selection must go to -1, since an index without a region would
    // itself be refused.
    EXPECT_EQ(restored->selectedRegion, -1);
    EXPECT_EQ(restored->variationCount, 0);
    // The name is shortened, not dropped. The cut must fall between characters, because half a
    // sequence would make the reader refuse the whole state; 4096 / 2 = 2048 of these two-byte
    // letters fit.
    EXPECT_LE(restored->sourceName.getNumBytesAsUTF8(), 4096u);
    EXPECT_TRUE(restored->sourceName.startsWith(juce::String::fromUTF8("\xc3\xa9")));

    // Media that cannot be saved at all (an invalid rate) falls back to the bare blob.
    auto unsaveable = std::make_shared<ProjectMedia>(*media);
    // The rest of the media is as before, so the rate alone decides that nothing of it can be
    // saved.
    unsaveable->sourceSampleRate = 0.0;
    p.setProjectMedia(unsaveable);
    p.getStateInformation(state);
    // The block still held the earlier container, so equality also shows that saving replaces the
    // old contents and does not append to them.
    EXPECT_EQ(state, parametersOf(p));
}

TEST(PluginState, Utf8TableOfTheNameCheck)
{
    // Pairs on both sides of each limit. ED 9F BF is U+D7FF, the last code point before the
    // surrogates, and ED A0 80 is U+D800, the first of them. F4 8F BF BF is U+10FFFF, the highest
    // code point, and F4 90 80 80 would be one more. C1 BF, E0 9F BF and F0 8F BF BF are longer
    // than their values need.
    const struct
    {
        const char* bytes;
        bool ok;
    } cases[] = { { "plain", true }, { "\xc2\x80", true }, { "\xdf\xbf", true }, { "\xc1\xbf", false },
                  { "\xe0\xa0\x80", true }, { "\xe0\x9f\xbf", false }, { "\xed\x9f\xbf", true },
                  { "\xed\xa0\x80", false }, { "\xed\xbf\xbf", false }, { "\xee\x80\x80", true },
                  { "\xef\xbf\xbf", true }, { "\xf0\x90\x80\x80", true }, { "\xf0\x8f\xbf\xbf", false },
                  { "\xf4\x8f\xbf\xbf", true }, { "\xf4\x90\x80\x80", false }, { "\x80", false },
                  { "\xc3\x28", false }, { "\xe2\x82", false } };
    for (const auto& c : cases)
        EXPECT_EQ(pluginstate::isWellFormedUtf8(reinterpret_cast<const uint8_t*>(c.bytes), std::strlen(c.bytes)), c.ok)
            << juce::String::toHexString(c.bytes, static_cast<int>(std::strlen(c.bytes)));
    // The check ends at the first zero byte, so the invalid 0xff behind it is not looked at even
    // though the given length includes it.
    const uint8_t stopsAtZero[] = { 'a', 0, 0xff };
    EXPECT_TRUE(pluginstate::isWellFormedUtf8(stopsAtZero, 3));
}
