// The one source of the library's memory blocks: the XML library's nodes,
// attributes, texts, parse pool and saved bytes, and the whole-file reader's
// bytes, from operator new and from what was malloc alike.
//
// Keeping it one routine lets the allocation-failure suite fail any block
// in turn, the large ones included: its program defines these two functions
// itself, so the linker never takes memory.cpp from the library's archive.
// The shipped library holds only the real routine; no host can switch it.
#pragma once

#include <cstddef>
#include <new>

namespace platform {

// Null when the system has no memory to give.
void* TryAllocateBlock(size_t size) noexcept;
void ReleaseBlock(void* block) noexcept;

// Throws std::bad_alloc when the system has no memory to give.
inline void* AllocateBlock(size_t size) {
  if (void* block = TryAllocateBlock(size)) return block;
  throw std::bad_alloc();
}

// A base for classes whose objects `new` and `delete` should take from the
// routine above as well.
struct BlockAllocated {
  static void* operator new(size_t size) { return AllocateBlock(size); }
  static void operator delete(void* block) noexcept { ReleaseBlock(block); }
};

}  // namespace platform
