#include "bytes_equal.h"

#include <cstring>

#include "../xml/sse2.h"

namespace paramstore {
namespace {

#if XML_SSE2_PATH
SSE2_FUNCTION __m128i DifferenceSSE2(const uint8_t* a, const uint8_t* b) {
  return _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a)),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(b)));
}

// Sixty-four bytes a step: the differences of four pairs of loads, told
// apart from none by one test.
SSE2_FUNCTION bool BytesEqualSSE2(const uint8_t* a, const uint8_t* b, size_t size) {
  size_t at = 0;
  for (; size - at >= 64; at += 64) {
    const __m128i differences = _mm_or_si128(
        _mm_or_si128(DifferenceSSE2(a + at, b + at), DifferenceSSE2(a + at + 16, b + at + 16)),
        _mm_or_si128(DifferenceSSE2(a + at + 32, b + at + 32),
                     DifferenceSSE2(a + at + 48, b + at + 48)));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(differences, _mm_setzero_si128())) != 0xFFFF) {
      return false;
    }
  }
  return at == size || std::memcmp(a + at, b + at, size - at) == 0;
}
#endif

}  // namespace

bool BytesEqual(const uint8_t* a, const uint8_t* b, size_t size) {
#if XML_SSE2_PATH
  if (kUseSSE2) return BytesEqualSSE2(a, b, size);
#endif
  return size == 0 || std::memcmp(a, b, size) == 0;
}

}  // namespace paramstore
