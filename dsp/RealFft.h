#pragma once

#include <vector>

// A real-input FFT for the spectral layer separation, whose cost is dominated by its four
// transforms per frame. The framework's portable transform runs a full complex FFT of N points
// for every real frame; this one packs the frame into a complex FFT of N/2 points with split
// real and imaginary arrays, which the compiler vectorises.
namespace orvo
{
class RealFft
{
public:
    /** Transforms of 2^order points, order 2..24. */
    explicit RealFft(int order);

    int size() const noexcept { return points; }
    int bins() const noexcept { return points / 2 + 1; }

    /** Unnormalised forward transform of size() real samples into bins() complex values
        (X[k] = sum x[n] e^(-2 pi i k n / N)). */
    void forward(const float* input, float* re, float* im);

    /** Inverse of forward, scaled by 1 / N so that inverse(forward(x)) = x. The imaginary parts
        of bin 0 and bin N/2 are ignored. */
    void inverse(const float* re, const float* im, float* output);

private:
    void complexTransform(float* re, float* im) const;

    int points = 0, half = 0;
    std::vector<int> bitReversed;          // index permutation of the half-size transform
    std::vector<float> stageCos, stageSin; // twiddles of every stage, stage after stage
    std::vector<float> packCos, packSin;   // e^(-2 pi i k / N) for k = 0..N/2
    std::vector<float> workRe, workIm;
};
} // namespace orvo
