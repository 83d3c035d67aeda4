#pragma once

#include <vector>

// The median of a fixed count of values, for many positions at once: comparator networks
// (Batcher's merge exchange, pruned to the outputs that are needed) run over blocks of
// positions with branch-free min and max, which the compiler vectorises. They give the same
// value as medianOf for every input without NaN.
namespace orvo
{
class MedianNetwork
{
public:
    /** Medians of count values (1..64): the element at index count / 2 of the ordered values,
        as medianOf picks it. */
    explicit MedianNetwork(int count);

    int count() const noexcept { return inputs; }

    /** out[t] = median of inputRows[0][t], ..., inputRows[count() - 1][t] for t in 0..width-1. */
    void medians(const float* const* inputRows, int width, float* out);

    /** Medians of a window sliding along one row: out[b] = median of row[b], ...,
        row[b + count() - 1] for b in 0..width-1; the row holds width + count() - 1 values. For
        an odd count, neighbouring windows share all but one value each, so each pair of
        outputs needs only the two middle values of the shared part. */
    void slidingMedians(const float* row, int width, float* out);

private:
    struct Comparator
    {
        int lo, hi;
        bool keepMin, keepMax;
    };

    static constexpr int kBlock = 64;

    static std::vector<Comparator> selectionNetwork(int count, const std::vector<int>& outputs);
    static void run(const std::vector<Comparator>& network, float* lanes);

    int inputs = 1;
    std::vector<Comparator> middle;       // count values -> element count / 2
    std::vector<Comparator> sharedMiddle; // count - 1 values -> their two middle elements
    std::vector<float> lanes;             // count x kBlock
};
} // namespace orvo
