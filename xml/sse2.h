// SSE2 where the CPU has it. The 32-bit library must run on any i686 CPU,
// so the few functions that use SSE2 are compiled for it alone
// (SSE2_FUNCTION, and "SSE2" in their names, which the check of the built
// library relies on) and are called only when the CPU says it has SSE2;
// everything else is compiled without it. Private to the library: the XML
// library and the change check's hash.
#pragma once

#if defined(__i386__) || defined(__x86_64__)
#define XML_SSE2_PATH 1
#define SSE2_FUNCTION __attribute__((target("sse2")))
#include <emmintrin.h>
#else
#define XML_SSE2_PATH 0
#endif

// Asked of the CPU (cpuid). The program that runs the XML suites on the
// path without SSE2 defines this function itself and answers no.
bool CPUHasSSE2();

// Asked once per process, when the library is loaded.
inline const bool kUseSSE2 = CPUHasSSE2();
