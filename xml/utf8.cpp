// UTF-8 without surrogate pairing: every 16-bit unit is one form of one to
// three bytes, and the decoder reads those forms back unit for unit. Runs of
// ASCII, the bulk of any parameter file, are checked and decoded eight or
// sixteen bytes at a time.
#include <cstring>

#include "sse2.h"
#include "utf8_encoder.h"
#include "xml.h"

namespace {

constexpr uint64_t kHighBits = 0x8080808080808080ull;

inline uint64_t Load8(const uint8_t* bytes) {
  uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

inline bool IsContinuation(uint8_t byte) { return (byte & 0xC0) == 0x80; }

#if XML_SSE2_PATH
// Thirty-two ASCII bytes at a time, then sixteen, widened with zeros, while
// both sides have room; says how many bytes became units. Each step reads
// its bytes before it writes its units, which lets the units be written
// over the bytes' own block in place.
SSE2_FUNCTION uint32_t WidenAsciiSSE2(const uint8_t* source, uint32_t count, char16_t* destination,
                                      uint32_t capacity) {
  const __m128i zero = _mm_setzero_si128();
  const uint32_t room = count < capacity ? count : capacity;
  uint32_t done = 0;
  while (room - done >= 32) {
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + done));
    const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + done + 16));
    if (_mm_movemask_epi8(_mm_or_si128(first, second)) != 0) break;
    __m128i* out = reinterpret_cast<__m128i*>(destination + done);
    _mm_storeu_si128(out, _mm_unpacklo_epi8(first, zero));
    _mm_storeu_si128(out + 1, _mm_unpackhi_epi8(first, zero));
    _mm_storeu_si128(out + 2, _mm_unpacklo_epi8(second, zero));
    _mm_storeu_si128(out + 3, _mm_unpackhi_epi8(second, zero));
    done += 32;
  }
  while (room - done >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + done));
    if (_mm_movemask_epi8(bytes) != 0) break;
    __m128i* out = reinterpret_cast<__m128i*>(destination + done);
    _mm_storeu_si128(out, _mm_unpacklo_epi8(bytes, zero));
    _mm_storeu_si128(out + 1, _mm_unpackhi_epi8(bytes, zero));
    done += 16;
  }
  return done;
}
#endif

}  // namespace

// The writer of the one encoder, bounded by the room there is: a form that
// would pass `capacity` is not begun.
uint32_t EncodeUTF8(const char16_t* source, uint32_t count, uint8_t* destination,
                    uint32_t capacity) {
  utf8::Writer writer{destination};
  const uint8_t* const end = destination + capacity;
  for (uint32_t i = 0; i < count; ++i) {
    if (platform::UTF8FormLength(source[i]) > static_cast<size_t>(end - writer.out)) break;
    writer.Unit(source[i]);
  }
  return static_cast<uint32_t>(writer.out - destination);
}

XMLEncoding DetectUTF8(const uint8_t* bytes, uint32_t count) {
  uint32_t i = 0;
  while (i < count) {
    while (i + 8 <= count && (Load8(bytes + i) & kHighBits) == 0) i += 8;
    if (i >= count) break;
    uint8_t lead = bytes[i];
    uint32_t left = count - i;
    uint32_t need;
    if (lead < 0x80) {
      need = 1;
    } else if ((lead & 0xF0) == 0xE0) {
      need = 3;
    } else if ((lead & 0xE0) == 0xC0) {
      need = 2;
    } else if ((lead & 0xF8) == 0xF0) {
      need = 4;
    } else {
      return XMLEncoding::None;
    }
    if (left < need) return XMLEncoding::None;
    for (uint32_t k = 1; k < need; ++k) {
      if (!IsContinuation(bytes[i + k])) return XMLEncoding::None;
    }
    i += need;
  }
  return XMLEncoding::UTF8;
}

uint32_t DecodeUTF8(const uint8_t* source, uint32_t count, char16_t* destination,
                    uint32_t capacity) {
  uint32_t i = 0;
  uint32_t written = 0;
  while (i < count && written < capacity) {
#if XML_SSE2_PATH
    if (kUseSSE2) {
      const uint32_t widened = WidenAsciiSSE2(source + i, count - i, destination + written, capacity - written);
      i += widened;
      written += widened;
    }
#endif
    while (i + 8 <= count && written + 8 <= capacity && (Load8(source + i) & kHighBits) == 0) {
      for (int k = 0; k < 8; ++k) destination[written + k] = source[i + k];
      i += 8;
      written += 8;
    }
    if (i >= count || written >= capacity) break;
    uint8_t lead = source[i];
    uint32_t left = count - i;
    if (lead < 0x80) {
      destination[written] = lead;
      i += 1;
    } else if ((lead & 0xE0) == 0xC0) {
      if (left < 2) break;
      destination[written] = static_cast<char16_t>(((lead & 0x1Fu) << 6) | (source[i + 1] & 0x3Fu));
      i += 2;
    } else if ((lead & 0xF0) == 0xE0) {
      if (left < 3) break;
      destination[written] = static_cast<char16_t>(((lead & 0x0Fu) << 12) |
                                                   ((source[i + 1] & 0x3Fu) << 6) |
                                                   (source[i + 2] & 0x3Fu));
      i += 3;
    } else {
      break;  // no four-byte forms: the text ends here
    }
    ++written;
  }
  return written;
}
