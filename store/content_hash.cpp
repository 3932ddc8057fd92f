// SipHash-2-4 with a 128-bit result, as its authors' reference code has it:
// two rounds per 8-byte word, four at the end for each half of the result.
// The 32-bit library takes the words of a long run in SSE2 registers where
// the CPU has them: there one instruction does a 64-bit step that takes two
// to four in general registers, which run short besides (a third as fast).
#include "content_hash.h"

#include <cstring>

#include "../platform/os.h"
#include "../xml/sse2.h"

namespace paramstore {
namespace {

uint64_t RotateLeft(uint64_t value, int bits) { return (value << bits) | (value >> (64 - bits)); }

uint64_t LoadWord(const uint8_t* bytes) {
  // The same on every byte order; compilers make it one load where they may.
  uint64_t word = 0;
  for (int i = 7; i >= 0; --i) word = word << 8 | bytes[i];
  return word;
}

void Round(uint64_t (&v)[4]) {
  v[0] += v[1];
  v[1] = RotateLeft(v[1], 13) ^ v[0];
  v[0] = RotateLeft(v[0], 32);
  v[2] += v[3];
  v[3] = RotateLeft(v[3], 16) ^ v[2];
  v[0] += v[3];
  v[3] = RotateLeft(v[3], 21) ^ v[0];
  v[2] += v[1];
  v[1] = RotateLeft(v[1], 17) ^ v[2];
  v[2] = RotateLeft(v[2], 32);
}

void CompressWord(uint64_t (&v)[4], uint64_t word) {
  v[3] ^= word;
  Round(v);
  Round(v);
  v[0] ^= word;
}

// `count` words from `data`, in general registers.
void CompressWords(uint64_t (&state)[4], const uint8_t* data, size_t count) {
  uint64_t v[4] = {state[0], state[1], state[2], state[3]};  // kept in registers
  for (; count > 0; --count, data += 8) CompressWord(v, LoadWord(data));
  std::memcpy(state, v, sizeof v);
}

#if XML_SSE2_PATH && defined(__i386__)
template <int Bits>
SSE2_FUNCTION __m128i RotateLeftSSE2(__m128i value) {
  if constexpr (Bits == 32) return _mm_shuffle_epi32(value, _MM_SHUFFLE(3, 2, 0, 1));
  return _mm_or_si128(_mm_slli_epi64(value, Bits), _mm_srli_epi64(value, 64 - Bits));
}

SSE2_FUNCTION void RoundSSE2(__m128i& v0, __m128i& v1, __m128i& v2, __m128i& v3) {
  v0 = _mm_add_epi64(v0, v1);
  v1 = _mm_xor_si128(RotateLeftSSE2<13>(v1), v0);
  v0 = RotateLeftSSE2<32>(v0);
  v2 = _mm_add_epi64(v2, v3);
  v3 = _mm_xor_si128(RotateLeftSSE2<16>(v3), v2);
  v0 = _mm_add_epi64(v0, v3);
  v3 = _mm_xor_si128(RotateLeftSSE2<21>(v3), v0);
  v2 = _mm_add_epi64(v2, v1);
  v1 = _mm_xor_si128(RotateLeftSSE2<17>(v1), v2);
  v2 = RotateLeftSSE2<32>(v2);
}

// The same in the low halves of SSE2 registers; the words are little-endian,
// as x86 loads them.
SSE2_FUNCTION __m128i LoadSSE2(const void* at) {
  return _mm_loadl_epi64(static_cast<const __m128i*>(at));
}

SSE2_FUNCTION void CompressWordsSSE2(uint64_t (&state)[4], const uint8_t* data, size_t count) {
  __m128i v0 = LoadSSE2(&state[0]), v1 = LoadSSE2(&state[1]);
  __m128i v2 = LoadSSE2(&state[2]), v3 = LoadSSE2(&state[3]);
  for (; count > 0; --count, data += 8) {
    const __m128i word = LoadSSE2(data);
    v3 = _mm_xor_si128(v3, word);
    RoundSSE2(v0, v1, v2, v3);
    RoundSSE2(v0, v1, v2, v3);
    v0 = _mm_xor_si128(v0, word);
  }
  _mm_storel_epi64(reinterpret_cast<__m128i*>(&state[0]), v0);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(&state[1]), v1);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(&state[2]), v2);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(&state[3]), v3);
}
#endif

}  // namespace

HashKey DrawHashKey(const platform::OsServices& os) {
  uint8_t bytes[16];
  if (os.randomBytes(bytes, sizeof bytes)) return HashKey{LoadWord(bytes), LoadWord(bytes + 8)};
  auto word = [&] { return uint64_t(os.uniqueNumber()) << 32 | os.uniqueNumber(); };
  return HashKey{word(), word()};
}

ContentHasher::ContentHasher(const HashKey& key)
    : v{key.k0 ^ 0x736F6D6570736575u,
        key.k1 ^ 0x646F72616E646F6Du ^ 0xEE,  // 0xEE: the 128-bit form
        key.k0 ^ 0x6C7967656E657261u, key.k1 ^ 0x7465646279746573u} {}

void ContentHasher::Compress(uint64_t word) { CompressWord(v, word); }

void ContentHasher::Add(const uint8_t* data, size_t size) {
  length += size;
  if (tailSize > 0) {
    const size_t taken = size < 8 - tailSize ? size : 8 - tailSize;
    std::memcpy(tail + tailSize, data, taken);
    tailSize += taken;
    data += taken;
    size -= taken;
    if (tailSize < 8) return;
    Compress(LoadWord(tail));
    tailSize = 0;
  }
  const size_t words = size / 8;
#if XML_SSE2_PATH && defined(__i386__)
  if (kUseSSE2) {
    CompressWordsSSE2(v, data, words);
  } else {
    CompressWords(v, data, words);
  }
#else
  CompressWords(v, data, words);
#endif
  data += 8 * words;
  size -= 8 * words;
  std::memcpy(tail, data, size);
  tailSize = size;
}

Hash128 ContentHasher::Finish() const {
  // The tail, padded with zeros, with the length's low byte on top, so that
  // bytes that end in zeros differ from the same bytes without them.
  uint8_t last[8] = {};
  std::memcpy(last, tail, tailSize);
  uint64_t end[4] = {v[0], v[1], v[2], v[3]};
  CompressWord(end, LoadWord(last) | length << 56);
  end[2] ^= 0xEE;
  for (int i = 0; i < 4; ++i) Round(end);
  const uint64_t low = end[0] ^ end[1] ^ end[2] ^ end[3];
  end[1] ^= 0xDD;
  for (int i = 0; i < 4; ++i) Round(end);
  return Hash128{low, end[0] ^ end[1] ^ end[2] ^ end[3]};
}

Hash128 HashOf(const HashKey& key, const uint8_t* data, size_t size) {
  ContentHasher hasher(key);
  hasher.Add(data, size);
  return hasher.Finish();
}

}  // namespace paramstore
