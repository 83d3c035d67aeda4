#pragma once

#include <vector>

// The median of a fixed count of values, for many positions at once: a comparator network
// (Batcher's merge exchange, pruned to the middle output) run over blocks of positions with
// branch-free min and max, which the compiler vectorises. It gives the same value as
// medianOf for every input without NaN.
namespace orvo
{
class MedianNetwork
{
public:
    /** A network for count values (1..64); the result is the element at index count / 2 of
        the ordered values, as medianOf picks it. */
    explicit MedianNetwork(int count);

    int count() const noexcept { return inputs; }

    /** out[t] = median of inputs[0][t], ..., inputs[count() - 1][t] for t in 0..width-1. */
    void medians(const float* const* inputRows, int width, float* out);

private:
    struct Comparator
    {
        int lo, hi;
        bool keepMin, keepMax;
    };

    static constexpr int kBlock = 64;

    int inputs = 1;
    std::vector<Comparator> comparators;
    std::vector<float> lanes; // inputs x kBlock
};
} // namespace orvo
