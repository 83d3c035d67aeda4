#pragma once

#include <cmath>
#include <complex>
#include <memory>

// A real-input FFT on FFTW's single-precision real-to-complex and complex-to-real plans. The
// plans of a size are made once for the whole process and shared by every transform of that
// size; each object owns only its work arrays, allocated with FFTW's alignment so that the
// shared plans may use their vector code. Executing a plan on new arrays is thread-safe, so
// objects on different threads run the same plans at once and give bit-identical results.
namespace orvo
{
class FftwRealFft
{
public:
    /** Transforms of 2^order points, order 2..24; throws std::bad_alloc when memory runs out. */
    explicit FftwRealFft(int order);
    ~FftwRealFft();

    FftwRealFft(const FftwRealFft&) = delete;
    FftwRealFft& operator=(const FftwRealFft&) = delete;

    int size() const noexcept { return points; }
    int bins() const noexcept { return points / 2 + 1; }

    /** The size() real samples: forward() reads them, inverse() writes them. */
    float* samples() noexcept { return real.get(); }
    const float* samples() const noexcept { return real.get(); }

    /** The bins() complex values: forward() writes them, inverse() reads and overwrites them. */
    std::complex<float>* spectrum() noexcept { return complex.get(); }
    const std::complex<float>* spectrum() const noexcept { return complex.get(); }

    /** Unnormalised forward transform, X[k] = sum x[n] e^(-2 pi i k n / N), of samples() into
        spectrum(). */
    void forward() noexcept;

    /** Inverse of forward, scaled by 1 / N so that forward then inverse gives the samples back;
        the imaginary parts of bin 0 and bin N/2 are ignored. Leaves spectrum() undefined. */
    void inverse() noexcept;

    /** |X[bin]| after forward(). */
    float magnitude(int bin) const noexcept
    {
        const auto value = complex.get()[bin];
        return std::sqrt(value.real() * value.real() + value.imag() * value.imag());
    }

private:
    struct Plans;
    static const Plans* sharedPlans(int order);

    struct FreeWithFftw
    {
        void operator()(void* p) const noexcept;
    };

    int points = 0;
    const Plans* plans = nullptr;
    std::unique_ptr<float, FreeWithFftw> real;
    std::unique_ptr<std::complex<float>, FreeWithFftw> complex;
};
} // namespace orvo
