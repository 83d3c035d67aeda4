#pragma once

#include <cstdint>

namespace orvo
{
/** What a request of the editor (a render) was made against: the editor's request count and the
    processor's parameter-state and media revisions the editor had seen, taken together. */
struct RequestToken
{
    uint64_t generation = 0;
    uint64_t stateRevision = 0;
    uint64_t mediaRevision = 0;
};

/** The editor's count of requests. Every new request and every cancel advances it, so that an
    answer to an older request, already posted to the message thread, is known as stale when it
    arrives. Message thread only. */
class RequestCounter
{
public:
    /** Makes every request taken so far stale. */
    void advance() noexcept { ++callbackGeneration; }
    uint64_t current() const noexcept { return callbackGeneration; }

    /** A token of the current count and the given revisions. */
    RequestToken take(uint64_t stateRevision, uint64_t mediaRevision) const noexcept
    {
        return { callbackGeneration, stateRevision, mediaRevision };
    }

    /** True while no request was made or cancelled since the token was taken and the processor's
        revisions are still those of the token. */
    bool isCurrent(const RequestToken& token, uint64_t stateRevision, uint64_t mediaRevision) const noexcept
    {
        return token.generation == callbackGeneration && token.stateRevision == stateRevision
               && token.mediaRevision == mediaRevision;
    }

private:
    uint64_t callbackGeneration = 0;
};
} // namespace orvo
