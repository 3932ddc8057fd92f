// What the CPU says about SSE2. Nothing else may live in this file: a test
// program that defines CPUHasSSE2 itself must be able to leave it out.
#include "sse2.h"

#if defined(__i386__)
#include <cpuid.h>
#endif

bool CPUHasSSE2() {
#if defined(__x86_64__)
  return true;  // every x86-64 CPU has it
#elif defined(__i386__)
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  return __get_cpuid(1, &eax, &ebx, &ecx, &edx) && (edx & bit_SSE2) != 0;
#else
  return false;
#endif
}
