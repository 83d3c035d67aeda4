#include "dsp/RealFft.h"

#include <algorithm>
#include <cmath>

namespace orvo
{
namespace
{
constexpr double kTwoPi = 6.283185307179586476925286766559;

// One group of radix-2 butterflies: a' = a + w b, b' = a - w b.
void butterflies(float* __restrict ar, float* __restrict ai, float* __restrict br, float* __restrict bi,
                 const float* __restrict wr, const float* __restrict wi, int count)
{
    for (int k = 0; k < count; ++k)
    {
        const float tr = br[k] * wr[k] - bi[k] * wi[k];
        const float ti = br[k] * wi[k] + bi[k] * wr[k];
        br[k] = ar[k] - tr;
        bi[k] = ai[k] - ti;
        ar[k] += tr;
        ai[k] += ti;
    }
}

// Two consecutive stages (lengths 2h and 4h) over the four quarters a, b, c, d of a group of
// 4h, with the same operations as running the stages one after the other, in half the passes
// over memory. Twiddles w of the first stage, v of the second.
void butterflyPairs(float* __restrict ar, float* __restrict ai, float* __restrict br, float* __restrict bi,
                    float* __restrict cr, float* __restrict ci, float* __restrict dr, float* __restrict di,
                    const float* __restrict wr, const float* __restrict wi, const float* __restrict vr,
                    const float* __restrict vi, int count)
{
    for (int k = 0; k < count; ++k)
    {
        // Stage of length 2h: (a, b) and (c, d) with twiddle w[k].
        const float t1r = br[k] * wr[k] - bi[k] * wi[k], t1i = br[k] * wi[k] + bi[k] * wr[k];
        const float t2r = dr[k] * wr[k] - di[k] * wi[k], t2i = dr[k] * wi[k] + di[k] * wr[k];
        const float a1r = ar[k] + t1r, a1i = ai[k] + t1i, b1r = ar[k] - t1r, b1i = ai[k] - t1i;
        const float c1r = cr[k] + t2r, c1i = ci[k] + t2i, d1r = cr[k] - t2r, d1i = ci[k] - t2i;
        // Stage of length 4h: (a, c) with v[k], (b, d) with v[k + h].
        const float t3r = c1r * vr[k] - c1i * vi[k], t3i = c1r * vi[k] + c1i * vr[k];
        const float t4r = d1r * vr[k + count] - d1i * vi[k + count], t4i = d1r * vi[k + count] + d1i * vr[k + count];
        ar[k] = a1r + t3r;
        ai[k] = a1i + t3i;
        cr[k] = a1r - t3r;
        ci[k] = a1i - t3i;
        br[k] = b1r + t4r;
        bi[k] = b1i + t4i;
        dr[k] = b1r - t4r;
        di[k] = b1i - t4i;
    }
}
} // namespace

RealFft::RealFft(int order)
{
    order = std::clamp(order, 2, 24);
    points = 1 << order;
    half = points / 2;
    const int halfBits = order - 1;

    bitReversed.resize(static_cast<size_t>(half));
    for (int j = 0; j < half; ++j)
    {
        int r = 0;
        for (int b = 0; b < halfBits; ++b)
            r |= ((j >> b) & 1) << (halfBits - 1 - b);
        bitReversed[static_cast<size_t>(j)] = r;
    }

    // Stage of length len keeps its len/2 twiddles at offset len/2 - 1.
    stageCos.resize(static_cast<size_t>(std::max(1, half)));
    stageSin.resize(stageCos.size());
    for (int len = 2; len <= half; len <<= 1)
        for (int k = 0; k < len / 2; ++k)
        {
            const double angle = kTwoPi * k / len;
            stageCos[static_cast<size_t>(len / 2 - 1 + k)] = static_cast<float>(std::cos(angle));
            stageSin[static_cast<size_t>(len / 2 - 1 + k)] = static_cast<float>(-std::sin(angle));
        }

    packCos.resize(static_cast<size_t>(half + 1));
    packSin.resize(packCos.size());
    for (int k = 0; k <= half; ++k)
    {
        const double angle = kTwoPi * k / points;
        packCos[static_cast<size_t>(k)] = static_cast<float>(std::cos(angle));
        packSin[static_cast<size_t>(k)] = static_cast<float>(-std::sin(angle));
    }
    workRe.resize(static_cast<size_t>(half));
    workIm.resize(static_cast<size_t>(half));
}

// In-place radix-2 decimation in time over bit-reversed input; natural-order output.
void RealFft::complexTransform(float* re, float* im) const
{
    const int n = half;
    if (n >= 2)
        for (int s = 0; s < n; s += 2)
        {
            const float br = re[s + 1], bi = im[s + 1];
            re[s + 1] = re[s] - br;
            im[s + 1] = im[s] - bi;
            re[s] += br;
            im[s] += bi;
        }
    if (n >= 4)
        for (int s = 0; s < n; s += 4)
        {
            float br = re[s + 2], bi = im[s + 2];
            re[s + 2] = re[s] - br;
            im[s + 2] = im[s] - bi;
            re[s] += br;
            im[s] += bi;
            // Twiddle -i.
            br = im[s + 3];
            bi = -re[s + 3];
            re[s + 3] = re[s + 1] - br;
            im[s + 3] = im[s + 1] - bi;
            re[s + 1] += br;
            im[s + 1] += bi;
        }
    int len = 8;
    for (; len * 2 <= n; len <<= 2)
    {
        const int h = len / 2;
        const float* wr = stageCos.data() + h - 1;
        const float* wi = stageSin.data() + h - 1;
        const float* vr = stageCos.data() + len - 1;
        const float* vi = stageSin.data() + len - 1;
        for (int s = 0; s < n; s += 2 * len)
            butterflyPairs(re + s, im + s, re + s + h, im + s + h, re + s + len, im + s + len, re + s + len + h,
                           im + s + len + h, wr, wi, vr, vi, h);
    }
    if (len <= n)
    {
        const int h = len / 2;
        for (int s = 0; s < n; s += len)
            butterflies(re + s, im + s, re + s + h, im + s + h, stageCos.data() + h - 1, stageSin.data() + h - 1, h);
    }
}

void RealFft::forward(const float* input, float* re, float* im)
{
    const int n = half;
    // Even samples as real, odd samples as imaginary parts of a half-size complex sequence.
    for (int j = 0; j < n; ++j)
    {
        const int r = bitReversed[static_cast<size_t>(j)];
        workRe[static_cast<size_t>(j)] = input[2 * r];
        workIm[static_cast<size_t>(j)] = input[2 * r + 1];
    }
    complexTransform(workRe.data(), workIm.data());

    const float* zr = workRe.data();
    const float* zi = workIm.data();
    for (int k = 0; k <= n; ++k)
    {
        const int a = k == n ? 0 : k, b = k == 0 ? 0 : n - k;
        const float evenRe = 0.5f * (zr[a] + zr[b]), evenIm = 0.5f * (zi[a] - zi[b]);
        const float oddRe = 0.5f * (zi[a] + zi[b]), oddIm = -0.5f * (zr[a] - zr[b]);
        const float wr = packCos[static_cast<size_t>(k)], wi = packSin[static_cast<size_t>(k)];
        re[k] = evenRe + (wr * oddRe - wi * oddIm);
        im[k] = evenIm + (wr * oddIm + wi * oddRe);
    }
}

void RealFft::inverse(const float* re, const float* im, float* output)
{
    const int n = half;
    // The packed half-size spectrum (times 2), written straight to its bit-reversed place with
    // real and imaginary parts swapped, so that the forward kernel computes the inverse.
    for (int k = 0; k < n; ++k)
    {
        const float xr = re[k], xi = k == 0 ? 0.0f : im[k];
        const float yr = re[n - k], yi = k == 0 ? 0.0f : im[n - k];
        const float evenRe = xr + yr, evenIm = xi - yi;
        const float diffRe = xr - yr, diffIm = xi + yi;
        const float wr = packCos[static_cast<size_t>(k)], wi = packSin[static_cast<size_t>(k)];
        const float oddRe = diffRe * wr + diffIm * wi, oddIm = diffIm * wr - diffRe * wi;
        const auto r = static_cast<size_t>(bitReversed[static_cast<size_t>(k)]);
        workRe[r] = evenIm + oddRe;
        workIm[r] = evenRe - oddIm;
    }
    complexTransform(workRe.data(), workIm.data());

    const float scale = 1.0f / static_cast<float>(points);
    for (int j = 0; j < n; ++j)
    {
        output[2 * j] = workIm[static_cast<size_t>(j)] * scale;
        output[2 * j + 1] = workRe[static_cast<size_t>(j)] * scale;
    }
}
} // namespace orvo
