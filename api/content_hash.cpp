// Four 32-bit lanes, each of which takes one word of every 16 bytes,
// multiplied, rotated and folded in; the lanes do not wait for each other,
// so the processor runs them side by side. The end mixes the four into one
// another and avalanches them: every input bit reaches every output bit. A
// step costs twelve 32-bit multiplications, far below the cost of reading
// the bytes from a file.
#include "content_hash.h"

#include <cstring>

namespace paramstore {
namespace {

constexpr uint32_t kMultipliers[4] = {0x239B961Bu, 0xAB0E9789u, 0x38B34AE5u, 0xA1E38B93u};
constexpr uint32_t kAddends[4] = {0x561CCD1Bu, 0x0BCAA747u, 0x96CD1C35u, 0x32AC3B17u};
constexpr int kWordRotations[4] = {15, 16, 17, 18};
constexpr int kLaneRotations[4] = {19, 17, 15, 13};

uint32_t RotateLeft(uint32_t value, int bits) { return (value << bits) | (value >> (32 - bits)); }

uint32_t LoadWord(const uint8_t* bytes) {
  // The same on every byte order; compilers make it one load where they may.
  return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
         uint32_t(bytes[3]) << 24;
}

uint32_t Avalanche(uint32_t value) {
  value ^= value >> 16;
  value *= 0x85EBCA6Bu;
  value ^= value >> 13;
  value *= 0xC2B2AE35u;
  value ^= value >> 16;
  return value;
}

}  // namespace

void ContentHasher::Mix(const uint8_t* block) {
  for (int lane = 0; lane < 4; ++lane) {
    uint32_t word = LoadWord(block + 4 * lane) * kMultipliers[lane];
    word = RotateLeft(word, kWordRotations[lane]) * kMultipliers[(lane + 1) % 4];
    uint32_t& h = lanes[lane];
    h = RotateLeft(h ^ word, kLaneRotations[lane]) * 5 + kAddends[lane];
  }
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
  uint32_t h[4];
  for (int lane = 0; lane < 4; ++lane) {
    h[lane] = copy.lanes[lane] ^ static_cast<uint32_t>(length >> (lane % 2 ? 32 : 0));
  }
  for (int round = 0; round < 2; ++round) {
    h[0] += h[1] + h[2] + h[3];
    h[1] += h[0];
    h[2] += h[0];
    h[3] += h[0];
    if (round == 0) {
      for (uint32_t& lane : h) lane = Avalanche(lane);
    }
  }
  return Hash128{uint64_t(h[1]) << 32 | h[0], uint64_t(h[3]) << 32 | h[2]};
}

Hash128 HashOf(const uint8_t* data, size_t size) {
  ContentHasher hasher;
  hasher.Add(data, size);
  return hasher.Finish();
}

}  // namespace paramstore
