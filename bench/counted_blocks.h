// The blocks a benchmark program hands out in the library's place, counted:
// each carries its size in front, so that its release can count it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdlib>

namespace bench {

struct BlockCount {
  size_t held = 0;
  size_t peak = 0;
};
// The program's one count: the allocation routine it stands in for has no
// object to keep it in.
inline BlockCount blocks;

inline void* CountedAllocate(size_t size) {
  size_t* block = static_cast<size_t*>(std::malloc(size + 16));
  if (!block) return nullptr;
  *block = size;
  blocks.held += size;
  blocks.peak = std::max(blocks.peak, blocks.held);
  return reinterpret_cast<char*>(block) + 16;
}

inline void CountedRelease(void* place) {
  if (!place) return;
  size_t* block = reinterpret_cast<size_t*>(static_cast<char*>(place) - 16);
  blocks.held -= *block;
  std::free(block);
}

}  // namespace bench
