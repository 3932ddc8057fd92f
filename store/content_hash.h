// A keyed 128-bit hash of a file's bytes (SipHash-2-4 in its 128-bit
// form), for telling whether the file still holds what this process last
// read without keeping a second copy of it. Another writer who knew the
// hash could make a file of the same size and hash on purpose, and a stale
// tree would be saved over its times: the key, drawn anew by each process
// and never written anywhere, is what it cannot know. Never stored, so its
// values may change from version to version.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {
struct OsServices;
}

namespace paramstore {

struct Hash128 {
  uint64_t low = 0;
  uint64_t high = 0;
  bool operator==(const Hash128&) const = default;
};

// The hash's two 64-bit key words, as the hash's authors read them from 16
// bytes (little-endian).
struct HashKey {
  uint64_t k0 = 0;
  uint64_t k1 = 0;
};

// A key from the system's source of randomness. Where that gives none
// (never seen), from this process's unique numbers, which another writer
// could at most guess at.
HashKey DrawHashKey(const platform::OsServices& os);

// Fed in pieces of any size; the same bytes give the same hash however
// they were cut.
class ContentHasher {
 public:
  explicit ContentHasher(const HashKey& key);
  void Add(const uint8_t* data, size_t size);
  Hash128 Finish() const;

 private:
  void Compress(uint64_t word);

  uint64_t v[4];
  uint64_t length = 0;
  uint8_t tail[8];
  size_t tailSize = 0;
};

Hash128 HashOf(const HashKey& key, const uint8_t* data, size_t size);

}  // namespace paramstore
