#include "analysis/Mpg123Decoder.h"

#include "analysis/AudioFileLoader.h"
#include "analysis/AudioSignature.h"

#include <mpg123.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <memory>
#include <new>
#include <vector>

namespace orvo
{
namespace
{
// Junk (padding, a broken tag) may stand before the first frame, but not much of it.
constexpr juce::int64 frameSearchBytes = 65536;
// Arbitrary bytes hold a valid-looking frame header every few kilobytes, and now and then two in
// a row; three in a row of one stream do not happen by chance.
constexpr int framesInARun = 3;
constexpr int samplesPerLongestFrame = 1152;

// The file as libmpg123 sees it: its bytes from the first frame of the run on.
struct StreamView
{
    juce::FileInputStream& in;
    juce::int64 start;
};

mpg123_ssize_t readView(void* handle, void* buffer, size_t bytes)
{
    auto& view = *static_cast<StreamView*>(handle);
    const int got = view.in.read(buffer, static_cast<int>(std::min<size_t>(bytes, std::numeric_limits<int>::max())));
    return got < 0 ? -1 : got;
}

off_t seekView(void* handle, off_t offset, int whence)
{
    auto& view = *static_cast<StreamView*>(handle);
    const juce::int64 length = view.in.getTotalLength();
    const juce::int64 base = whence == SEEK_SET ? view.start
                             : whence == SEEK_CUR ? view.in.getPosition()
                             : whence == SEEK_END ? length
                                                  : -1;
    if (base < 0 || offset < -length || offset > length)
        return -1;
    const juce::int64 target = base + offset;
    if (target < view.start || target > length || !view.in.setPosition(target))
        return -1;
    return static_cast<off_t>(target - view.start);
}

struct HandleDeleter
{
    void operator()(mpg123_handle* handle) const noexcept { mpg123_delete(handle); }
};
using Handle = std::unique_ptr<mpg123_handle, HandleDeleter>;

// 32-bit float output at the stream's own rate and channel count (no resampling), gapless, and
// one stream per file: a change of format, or frames past the end that the header states, are
// not part of it.
Handle openDecoder(StreamView& view)
{
    Handle handle(mpg123_new(nullptr, nullptr));
    if (handle == nullptr)
        return {};
    auto* h = handle.get();
    const long flags = MPG123_QUIET | MPG123_GAPLESS | MPG123_NO_FRANKENSTEIN | MPG123_SKIP_ID3V2;
    if (mpg123_param(h, MPG123_FLAGS, flags, 0.0) != MPG123_OK || mpg123_format_none(h) != MPG123_OK)
        return {};
    const long* rates = nullptr;
    size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    for (size_t i = 0; i < rateCount; ++i)
        if (mpg123_format(h, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32) != MPG123_OK)
            return {};
    if (mpg123_replace_reader_handle(h, readView, seekView, nullptr) != MPG123_OK
        || mpg123_open_handle(h, &view) != MPG123_OK)
        return {};
    return handle;
}

struct StreamFormat
{
    long rate = 0;
    int channels = 0;
    int encoding = 0;

    bool operator==(const StreamFormat&) const = default;
};

StreamFormat formatOf(mpg123_handle* h)
{
    StreamFormat format;
    if (mpg123_getformat(h, &format.rate, &format.channels, &format.encoding) != MPG123_OK)
        return {};
    return format;
}

bool resize(juce::AudioBuffer<float>& audio, int channels, juce::int64 frames)
{
    try
    {
        audio.setSize(channels, static_cast<int>(frames), true, false, true);
        return true;
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
}

// Decodes every frame into the buffer, which starts at the stated length and grows by half when
// that was too little. The frame count never passes the loader's sample limit.
Mpg123Outcome decodeFrames(mpg123_handle* h, const StreamFormat& format, juce::AudioBuffer<float>& audio)
{
    const int channels = format.channels;
    const juce::int64 limit = loaderLimits::maxTotalSamples / channels;
    const auto stated = static_cast<juce::int64>(mpg123_length(h));
    if (!resize(audio, channels, std::clamp<juce::int64>(stated, samplesPerLongestFrame, limit)))
        return Mpg123Outcome::noMemory;

    std::vector<float> block(static_cast<size_t>(channels * samplesPerLongestFrame * 4));
    juce::int64 frames = 0;
    for (;;)
    {
        size_t bytes = 0;
        const int status = mpg123_read(h, block.data(), block.size() * sizeof(float), &bytes);
        const auto got = static_cast<juce::int64>(bytes / sizeof(float)) / channels;
        if (frames + got > limit)
            return Mpg123Outcome::tooLong;
        if (frames + got > audio.getNumSamples()
            && !resize(audio, channels, std::min(limit, std::max(frames + got, audio.getNumSamples() * juce::int64 { 3 } / 2))))
            return Mpg123Outcome::noMemory;
        for (int c = 0; c < channels; ++c)
        {
            float* out = audio.getWritePointer(c, static_cast<int>(frames));
            for (juce::int64 i = 0; i < got; ++i)
                out[i] = block[static_cast<size_t>(i * channels + c)];
        }
        frames += got;

        if (status == MPG123_NEW_FORMAT && !(formatOf(h) == format))
            return Mpg123Outcome::changedFormat;
        // MPG123_DONE at the end; an error where a cut or damaged file stops: what came so far stays.
        if (status != MPG123_OK && status != MPG123_NEW_FORMAT)
            break;
    }
    if (frames == 0)
        return Mpg123Outcome::nothingDecoded;
    audio.setSize(channels, static_cast<int>(frames), true, false, true);
    return Mpg123Outcome::decoded;
}
} // namespace

Mpg123Decode decodeWithMpg123(const juce::File& file)
{
    Mpg123Decode result;
    juce::FileInputStream in(file);
    if (!in.openedOk())
    {
        result.outcome = Mpg123Outcome::cannotOpen;
        return result;
    }
    const auto run = findMpegFrameRun(in, audioStreamStart(in), frameSearchBytes, framesInARun);
    if (!run || !in.setPosition(*run))
        return result;

    StreamView view { in, *run };
    const auto handle = openDecoder(view);
    const auto format = handle != nullptr ? formatOf(handle.get()) : StreamFormat {};
    if (format.encoding != MPG123_ENC_FLOAT_32 || format.channels < 1 || format.channels > 2)
        return result;

    result.outcome = decodeFrames(handle.get(), format, result.audio);
    if (result.outcome != Mpg123Outcome::decoded)
        result.audio.setSize(0, 0);
    else
        result.sampleRate = static_cast<double>(format.rate);
    return result;
}
} // namespace orvo
