// SipHash-2-4 with a 128-bit result, as its authors' reference code has it:
// two rounds per 8-byte word, four at the end for each half of the result.
#include "content_hash.h"

#include <cstring>

#include "../platform/os.h"

namespace paramstore {
namespace {

uint64_t RotateLeft(uint64_t value, int bits) { return (value << bits) | (value >> (64 - bits)); }

uint64_t LoadWord(const uint8_t* bytes) {
  // The same on every byte order; compilers make it one load where they may.
  uint64_t word = 0;
  for (int i = 7; i >= 0; --i) word = word << 8 | bytes[i];
  return word;
}

void Round(uint64_t& v0, uint64_t& v1, uint64_t& v2, uint64_t& v3) {
  v0 += v1;
  v1 = RotateLeft(v1, 13) ^ v0;
  v0 = RotateLeft(v0, 32);
  v2 += v3;
  v3 = RotateLeft(v3, 16) ^ v2;
  v0 += v3;
  v3 = RotateLeft(v3, 21) ^ v0;
  v2 += v1;
  v1 = RotateLeft(v1, 17) ^ v2;
  v2 = RotateLeft(v2, 32);
}

}  // namespace

std::optional<HashKey> DrawHashKey(const platform::OsServices& os) {
  uint8_t bytes[16];
  if (!os.randomBytes(bytes, sizeof bytes)) return std::nullopt;
  return HashKey{LoadWord(bytes), LoadWord(bytes + 8)};
}

ContentHasher::ContentHasher(const HashKey& key)
    : v0(key.k0 ^ 0x736F6D6570736575u),
      v1(key.k1 ^ 0x646F72616E646F6Du ^ 0xEE),  // 0xEE: the 128-bit form
      v2(key.k0 ^ 0x6C7967656E657261u),
      v3(key.k1 ^ 0x7465646279746573u) {}

void ContentHasher::Compress(uint64_t word) {
  v3 ^= word;
  Round(v0, v1, v2, v3);
  Round(v0, v1, v2, v3);
  v0 ^= word;
}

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
  // The state in locals, so that the loop keeps it in registers.
  ContentHasher state = *this;
  for (; size >= 8; data += 8, size -= 8) state.Compress(LoadWord(data));
  v0 = state.v0, v1 = state.v1, v2 = state.v2, v3 = state.v3;
  std::memcpy(tail, data, size);
  tailSize = size;
}

Hash128 ContentHasher::Finish() const {
  // The tail, padded with zeros, with the length's low byte on top, so that
  // bytes that end in zeros differ from the same bytes without them.
  uint8_t last[8] = {};
  std::memcpy(last, tail, tailSize);
  ContentHasher end = *this;
  end.Compress(LoadWord(last) | length << 56);
  end.v2 ^= 0xEE;
  for (int i = 0; i < 4; ++i) Round(end.v0, end.v1, end.v2, end.v3);
  const uint64_t low = end.v0 ^ end.v1 ^ end.v2 ^ end.v3;
  end.v1 ^= 0xDD;
  for (int i = 0; i < 4; ++i) Round(end.v0, end.v1, end.v2, end.v3);
  return Hash128{low, end.v0 ^ end.v1 ^ end.v2 ^ end.v3};
}

Hash128 HashOf(const HashKey& key, const uint8_t* data, size_t size) {
  ContentHasher hasher(key);
  hasher.Add(data, size);
  return hasher.Finish();
}

}  // namespace paramstore
