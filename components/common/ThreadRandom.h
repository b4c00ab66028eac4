#pragma once
// The C runtime's srand / rand with one state per thread, as the reverbs'
// impulse synthesis and cache slot choice need: a calculation seeded on one
// thread is never disturbed by another component drawing numbers elsewhere,
// and one seed always gives the same sequence. The generator is the sample
// linear congruential generator of the C standard (values 0 to 32767).
namespace kwc::components {

inline constexpr int kThreadRandomMax = 32767;

void SeedThreadRandom(unsigned seed);
// The next value of the calling thread's sequence, 0 to kThreadRandomMax.
int ThreadRandom();

} // namespace kwc::components
