#pragma once

// The phase of complex values, many at a time, to about one float ulp of std::atan2 (within
// 5e-7 rad) at a fraction of its cost: Cephes' single-precision arctangent of a ratio of 0..1
// (moved around pi/4 above tan(pi/8), then an odd polynomial), turned into the quadrant.
// Written without branches, so that the compiler computes several values per instruction.
namespace orvo
{
/** atan2(y, x): std::atan2's own answer when both are zero or either is not finite. */
float arctangent2(float y, float x) noexcept;

/** phases[i] = arctangent2(imaginary, real) of the complex value at pairs[2i] (real) and
    pairs[2i + 1] (imaginary), for i < count: the same bits as one at a time. */
void phasesOf(const float* pairs, float* phases, int count) noexcept;
} // namespace orvo
