#pragma once

#include <bit>
#include <cstdint>

namespace orvo
{
/** a when the condition holds, else b: a choice between the bits of two values computed
    beforehand. A loop of such choices stays one path, which the compiler runs on several values
    at once; a plain conditional with floating-point work on one side would stay a branch. */
inline float choose(bool condition, float a, float b) noexcept
{
    const int32_t mask = -static_cast<int32_t>(condition);
    return std::bit_cast<float>((std::bit_cast<int32_t>(a) & mask) | (std::bit_cast<int32_t>(b) & ~mask));
}
} // namespace orvo
