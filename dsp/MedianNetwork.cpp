#include "dsp/MedianNetwork.h"

#include <algorithm>

namespace orvo
{
namespace
{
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
} // namespace

MedianNetwork::MedianNetwork(int count)
    : inputs(std::clamp(count, 1, 64))
{
    // Batcher's merge exchange sorts any count of values.
    std::vector<Comparator> sorter;
    int t = 0;
    while ((1 << t) < inputs)
        ++t;
    for (int p = t > 0 ? 1 << (t - 1) : 0; p > 0; p >>= 1)
    {
        int q = 1 << (t - 1), r = 0, d = p;
        for (;;)
        {
            for (int i = 0; i < inputs - d; ++i)
                if ((i & p) == r)
                    sorter.push_back({ i, i + d, true, true });
            if (q == p)
                break;
            d = q - p;
            q >>= 1;
            r = p;
        }
    }

    // Keep only what the middle output depends on, walking back from it.
    std::vector<bool> needed(static_cast<size_t>(inputs), false);
    needed[static_cast<size_t>(inputs / 2)] = true;
    for (auto it = sorter.rbegin(); it != sorter.rend(); ++it)
    {
        it->keepMin = needed[static_cast<size_t>(it->lo)];
        it->keepMax = needed[static_cast<size_t>(it->hi)];
        if (it->keepMin || it->keepMax)
            needed[static_cast<size_t>(it->lo)] = needed[static_cast<size_t>(it->hi)] = true;
    }
    for (const auto& c : sorter)
        if (c.keepMin || c.keepMax)
            comparators.push_back(c);
    lanes.assign(static_cast<size_t>(inputs * kBlock), 0.0f);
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
            std::fill(lane + w, lane + kBlock, 0.0f);
        }
        for (const auto& c : comparators)
        {
            float* lo = lanes.data() + c.lo * kBlock;
            float* hi = lanes.data() + c.hi * kBlock;
            if (c.keepMin && c.keepMax)
                minMax(lo, hi, kBlock);
            else if (c.keepMin)
                minOnly(lo, hi, kBlock);
            else
                maxOnly(lo, hi, kBlock);
        }
        const float* middle = lanes.data() + (inputs / 2) * kBlock;
        std::copy(middle, middle + w, out + base);
    }
}
} // namespace orvo
