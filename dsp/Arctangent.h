#pragma once

// The phase of complex values, many at a time. The arithmetic is the classic single-precision
// arctangent (argument reduction at 7/16, 11/16, 19/16 and 39/16, an odd polynomial of degree
// 23, the quadrant fixed up around pi with its low part), the one the C library of this
// platform uses for atan2f, so a phase comes out with the same bits either way; written without
// branches, so that the compiler computes several values per instruction.
namespace orvo
{
/** atan2(y, x) in -pi..pi for finite y and x, by the arithmetic described above. */
float arctangent2(float y, float x) noexcept;

/** phases[i] = arctangent2(imaginary, real) of the complex value at pairs[2i] (real) and
    pairs[2i + 1] (imaginary), for i < count. A value with an infinite or NaN part gets
    std::atan2's answer. */
void phasesOf(const float* pairs, float* phases, int count) noexcept;
} // namespace orvo
