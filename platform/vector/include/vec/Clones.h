#pragma once
// KWC_VEC_CLONES before a function with a short, hot loop builds it twice,
// for processors with AVX2 and FMA and for any x86-64, and lets the loader
// choose. The choice runs before ThreadSanitizer's runtime is ready, so a
// thread-sanitized build keeps the one version. Only for loops whose result
// cannot change with the instructions chosen (no sums a fused multiply-add
// would round differently), or whose callers accept that it does.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define KWC_VEC_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define KWC_VEC_CLONES
#endif
