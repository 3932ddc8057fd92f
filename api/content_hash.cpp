// Two 64-bit lanes that take 16 bytes a step, each multiplied, rotated and
// folded into the other, then a final avalanche of both: every input bit
// reaches every output bit, and a step costs a few multiplications, far
// below the cost of reading the bytes from a file.
#include "content_hash.h"

#include <cstring>

namespace paramstore {
namespace {

constexpr uint64_t kMultiplier1 = 0x87C37B91114253D5ull;
constexpr uint64_t kMultiplier2 = 0x4CF5AD432745937Full;

uint64_t RotateLeft(uint64_t value, int bits) { return (value << bits) | (value >> (64 - bits)); }

uint64_t LoadWord(const uint8_t* bytes) {
  uint64_t word = 0;
  for (int i = 7; i >= 0; --i) word = (word << 8) | bytes[i];  // the same on every byte order
  return word;
}

uint64_t Avalanche(uint64_t value) {
  value ^= value >> 33;
  value *= 0xFF51AFD7ED558CCDull;
  value ^= value >> 33;
  value *= 0xC4CEB9FE1A85EC53ull;
  value ^= value >> 33;
  return value;
}

}  // namespace

void ContentHasher::Mix(const uint8_t* block) {
  const uint64_t a = RotateLeft(LoadWord(block) * kMultiplier1, 31) * kMultiplier2;
  const uint64_t b = RotateLeft(LoadWord(block + 8) * kMultiplier2, 33) * kMultiplier1;
  h1 = (RotateLeft(h1 ^ a, 27) + h2) * 5 + 0x52DCE729;
  h2 = (RotateLeft(h2 ^ b, 31) + h1) * 5 + 0x38495AB5;
}

void ContentHasher::Add(const uint8_t* data, size_t size) {
  length += size;
  if (tailSize > 0) {
    const size_t taken = size < 16 - tailSize ? size : 16 - tailSize;
    std::memcpy(tail + tailSize, data, taken);
    tailSize += taken;
    data += taken;
    size -= taken;
    if (tailSize < 16) return;
    Mix(tail);
    tailSize = 0;
  }
  for (; size >= 16; data += 16, size -= 16) Mix(data);
  std::memcpy(tail, data, size);
  tailSize = size;
}

Hash128 ContentHasher::Finish() const {
  // The tail, padded with zeros, and the length, so that bytes that end in
  // zeros differ from the same bytes without them.
  uint8_t last[16] = {};
  std::memcpy(last, tail, tailSize);
  ContentHasher copy = *this;
  copy.Mix(last);
  uint64_t first = copy.h1 ^ length, second = copy.h2 ^ (length * kMultiplier1);
  first += second;
  second += first;
  first = Avalanche(first);
  second = Avalanche(second);
  first += second;
  second += first;
  return Hash128{first, second};
}

Hash128 HashOf(const uint8_t* data, size_t size) {
  ContentHasher hasher;
  hasher.Add(data, size);
  return hasher.Finish();
}

}  // namespace paramstore
