#include "dsp/FftwRealFft.h"

#include <fftw3.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <new>

namespace orvo
{
namespace
{
constexpr int minOrder = 2, maxOrder = 24;

// FFTW's planner keeps global state: making or destroying a plan while another thread does the
// same corrupts it. The framework's transforms plan under a lock of their own, which does not
// keep their planning apart from ours; FFTW's planner lock does, for every plan made or
// destroyed in the process. It is switched on while the program or plug-in loads, before any
// thread can plan.
[[maybe_unused]] const bool plannerIsThreadSafe = [] {
    fftwf_make_planner_thread_safe();
    return true;
}();

fftwf_complex* asFftw(std::complex<float>* values) { return reinterpret_cast<fftwf_complex*>(values); }
} // namespace

struct FftwRealFft::Plans
{
    fftwf_plan forward = nullptr, inverse = nullptr;
};

// FFTW_ESTIMATE chooses a plan without timing anything, so every run on one machine executes
// the same plan and computes the same bits. The arrays only show the planner their alignment;
// every work array comes from fftwf_malloc and has the same. The plans of a size are made on
// first use and kept for the life of the process: the next analysis or render uses them again.
const FftwRealFft::Plans* FftwRealFft::sharedPlans(int order)
{
    static std::mutex cacheMutex;
    static std::array<const Plans*, maxOrder + 1> cache {};
    const std::lock_guard lock(cacheMutex);
    auto& shared = cache[static_cast<size_t>(order)];
    if (shared == nullptr)
    {
        const int n = 1 << order;
        auto* made = new Plans;
        float* real = fftwf_alloc_real(static_cast<size_t>(n));
        fftwf_complex* complex = fftwf_alloc_complex(static_cast<size_t>(n / 2 + 1));
        if (real != nullptr && complex != nullptr)
        {
            made->forward = fftwf_plan_dft_r2c_1d(n, real, complex, FFTW_ESTIMATE);
            made->inverse = fftwf_plan_dft_c2r_1d(n, complex, real, FFTW_ESTIMATE);
        }
        fftwf_free(complex);
        fftwf_free(real);
        // Only a failed allocation makes planning a power of two fail; the next use tries again.
        if (made->forward == nullptr || made->inverse == nullptr)
        {
            fftwf_destroy_plan(made->forward);
            fftwf_destroy_plan(made->inverse);
            delete made;
            throw std::bad_alloc();
        }
        shared = made;
    }
    return shared;
}

FftwRealFft::FftwRealFft(int order)
    : points(1 << std::clamp(order, minOrder, maxOrder)),
      plans(sharedPlans(std::clamp(order, minOrder, maxOrder))),
      real(fftwf_alloc_real(static_cast<size_t>(points))),
      complex(reinterpret_cast<std::complex<float>*>(fftwf_alloc_complex(static_cast<size_t>(bins()))))
{
    if (real == nullptr || complex == nullptr)
        throw std::bad_alloc();
    std::fill_n(real.get(), points, 0.0f);
    std::fill_n(complex.get(), bins(), std::complex<float> {});
}

FftwRealFft::~FftwRealFft() = default;

void FftwRealFft::FreeWithFftw::operator()(void* p) const noexcept { fftwf_free(p); }

void FftwRealFft::forward() noexcept { fftwf_execute_dft_r2c(plans->forward, real.get(), asFftw(complex.get())); }

void FftwRealFft::inverse() noexcept
{
    fftwf_execute_dft_c2r(plans->inverse, asFftw(complex.get()), real.get());
    const float scale = 1.0f / static_cast<float>(points);
    float* x = real.get();
    for (int i = 0; i < points; ++i)
        x[i] *= scale;
}
} // namespace orvo
