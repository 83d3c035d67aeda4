/*
 * Builds comparator networks that bring the middle values of a fixed count into known lanes, and
 * runs them over 64 positions at a time. The constructor prepares the networks once. The median
 * methods then fill the member lanes, run a network on them in place and read the result lanes, so
 * two threads must not share one object.
 */
#include "dsp/MedianNetwork.h"

#include <algorithm>

namespace orvo
{
namespace
{
// The two rows must not overlap; a comparator joins two different lanes, which guarantees it.
void minMax(float* __restrict lo, float* __restrict hi, int width)
{
    for (int t = 0; t < width; ++t)
    {
        const float a = lo[t], b = hi[t];
        lo[t] = b < a ? b : a;
        hi[t] = a < b ? b : a;
    }
}

void minOnly(float* __restrict lo, const float* __restrict hi, int width)
{
    for (int t = 0; t < width; ++t)
        lo[t] = hi[t] < lo[t] ? hi[t] : lo[t];
}

void maxOnly(const float* __restrict lo, float* __restrict hi, int width)
{
    for (int t = 0; t < width; ++t)
        hi[t] = hi[t] < lo[t] ? lo[t] : hi[t];
}

// The median of the shared middle pair and one more value: max(lower, min(value, upper)).
float withOneMore(float lower, float upper, float value)
{
    // If the shared values are 1, 4, 6, 9, lower is 4 and upper 6: a fifth value of 5 is itself
    // the median, 2 gives 4 and 8 gives 6.
    const float capped = upper < value ? upper : value;
    return capped < lower ? lower : capped;
}
} // namespace

std::vector<MedianNetwork::Comparator> MedianNetwork::selectionNetwork(int count, const std::vector<int>& outputs)
{
    // Batcher's merge exchange sorts any count of values.
    std::vector<Comparator> sorter;
    int t = 0;
    while ((1 << t) < count)
        ++t;
    for (int p = t > 0 ? 1 << (t - 1) : 0; p > 0; p >>= 1)
    {
        int q = 1 << (t - 1), r = 0, d = p;
        for (;;)
        {
            for (int i = 0; i < count - d; ++i)
                if ((i & p) == r)
                    sorter.push_back({ i, i + d, true, true });
            if (q == p)
                break;
            d = q - p;
            q >>= 1;
            r = p;
        }
    }

    // Keep only what the wanted outputs depend on, walking back from them.
    std::vector<bool> needed(static_cast<size_t>(std::max(count, 1)), false);
    for (int output : outputs)
        needed[static_cast<size_t>(output)] = true;
    // Each side of a comparator depends on both inputs, so one wanted side makes both lanes needed
    // earlier. For count 3 and output 1, the sorter (0,2), (0,1), (1,2) keeps both sides of the
    // first, the maximum of the second and the minimum of the third.
    for (auto it = sorter.rbegin(); it != sorter.rend(); ++it)
    {
        it->keepMin = needed[static_cast<size_t>(it->lo)];
        it->keepMax = needed[static_cast<size_t>(it->hi)];
        if (it->keepMin || it->keepMax)
            needed[static_cast<size_t>(it->lo)] = needed[static_cast<size_t>(it->hi)] = true;
    }
    std::vector<Comparator> network;
    for (const auto& c : sorter)
        if (c.keepMin || c.keepMax)
            network.push_back(c);
    return network;
}

MedianNetwork::MedianNetwork(int count)
    : inputs(std::clamp(count, 1, 64)),
      middle(selectionNetwork(inputs, { inputs / 2 })),
      lanes(static_cast<size_t>(inputs * kBlock), 0.0f)
{
    // Count 5 shares 4 values, with middle elements 1 and 2. Count 1 leaves this empty and so
    // takes the general path in slidingMedians.
    if (inputs % 2 == 1 && inputs > 1)
        sharedMiddle = selectionNetwork(inputs - 1, { inputs / 2 - 1, inputs / 2 });
}

void MedianNetwork::run(const std::vector<Comparator>& network, float* lanes)
{
    for (const auto& c : network)
    {
        float* lo = lanes + c.lo * kBlock;
        float* hi = lanes + c.hi * kBlock;
        // Pruning left at least one side wanted, so the last branch means maximum alone. The lane
        // not written holds a stale value that nothing later reads.
        if (c.keepMin && c.keepMax)
            minMax(lo, hi, kBlock);
        else if (c.keepMin)
            minOnly(lo, hi, kBlock);
        else
            maxOnly(lo, hi, kBlock);
    }
}

void MedianNetwork::medians(const float* const* inputRows, int width, float* out)
{
    for (int base = 0; base < width; base += kBlock)
    {
        const int w = std::min(kBlock, width - base);
        for (int j = 0; j < inputs; ++j)
        {
            float* lane = lanes.data() + j * kBlock;
            std::copy(inputRows[j] + base, inputRows[j] + base + w, lane);
            // run works on whole lanes; the tail of a short block is zeroed and its results are
            // not copied out.
            std::fill(lane + w, lane + kBlock, 0.0f);
        }
        run(middle, lanes.data());
        const float* result = lanes.data() + (inputs / 2) * kBlock;
        std::copy(result, result + w, out + base);
    }
}

void MedianNetwork::slidingMedians(const float* row, int width, float* out)
{
    if (sharedMiddle.empty()) // even counts: row j of the general form is the row shifted by j
    {
        std::vector<const float*> rows;
        for (int j = 0; j < inputs; ++j)
            rows.push_back(row + j);
        medians(rows.data(), width, out);
        return;
    }
    // Lane q holds the values shared by the windows at b = base + 2q and b + 1.
    const int shared = inputs - 1;
    for (int base = 0; base < width; base += 2 * kBlock)
    {
        const int pairs = std::min(kBlock, (width - base + 1) / 2);
        for (int j = 0; j < shared; ++j)
        {
            float* lane = lanes.data() + j * kBlock;
            for (int q = 0; q < pairs; ++q)
                lane[q] = row[base + 2 * q + 1 + j];
            std::fill(lane + pairs, lane + kBlock, 0.0f);
        }
        run(sharedMiddle, lanes.data());
        const float* lower = lanes.data() + (shared / 2 - 1) * kBlock;
        const float* upper = lanes.data() + (shared / 2) * kBlock;
        for (int q = 0; q < pairs; ++q)
        {
            const int b = base + 2 * q;
            out[b] = withOneMore(lower[q], upper[q], row[b]);
            // For an odd width the last pair has one window only; without this test row and out
            // would be overrun.
            if (b + 1 < width)
                out[b + 1] = withOneMore(lower[q], upper[q], row[b + inputs]);
        }
    }
}
} // namespace orvo
