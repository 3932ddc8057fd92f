// A 128-bit hash of a file's bytes, for telling whether the file still holds
// what this process last read or wrote without keeping a second copy of it.
// Not cryptographic: it guards against chance, not against a writer who
// could change the file anyway. Never stored, so its values may change from
// version to version.
#pragma once

#include <cstddef>
#include <cstdint>

namespace paramstore {

struct Hash128 {
  uint64_t low = 0;
  uint64_t high = 0;
  bool operator==(const Hash128&) const = default;
};

// Fed in pieces of any size; the same bytes give the same hash however
// they were cut.
class ContentHasher {
 public:
  void Add(const uint8_t* data, size_t size);
  Hash128 Finish() const;

 private:
  void Mix(const uint8_t* block);

  // Four 32-bit lanes: the product's processor multiplies 32 bits at a
  // time, and takes three multiplications for one of 64.
  uint32_t lanes[4] = {0x9E3779B9u, 0x7F4A7C15u, 0xC2B2AE3Du, 0x27D4EB4Fu};
  uint64_t length = 0;
  uint8_t tail[16];
  size_t tailSize = 0;
};

Hash128 HashOf(const uint8_t* data, size_t size);

}  // namespace paramstore
