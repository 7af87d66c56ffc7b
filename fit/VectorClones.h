#pragma once

// Loops built for each instruction set and picked at run time. They are written element by
// element (and the build contracts no multiply-add), so every instruction set gives the same bits.
#if defined(__SANITIZE_THREAD__)
// The resolvers of function clones run before the thread sanitizer is ready.
#define TORVALE_VECTOR_CLONES
#else
#define TORVALE_VECTOR_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))
#endif
