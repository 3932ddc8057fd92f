// Memory for the nodes and attributes a parse makes: carved from a few large
// blocks instead of one heap call each, and given back block by block with
// the document's text, without a visit to the nodes in them. Private to the XML library, with the one factory of
// nodes and attributes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "../platform/memory.h"

class XMLPool : public platform::BlockAllocated {
 public:
  // `expectedBytes`: about what the parse will take, so that a small
  // document is served by one block.
  // Nodes and attributes hold pointers and 32-bit fields alone: aligned for
  // a pointer, a node takes 40 bytes on i686 instead of 48, and a parse
  // touches that many fewer fresh pages, which cost more than its reading.
  static constexpr size_t kAlignment = alignof(void*);

  explicit XMLPool(size_t expectedBytes) {
    size_t first = expectedBytes < kFirstBlock ? kFirstBlock
                   : expectedBytes > kLargestBlock ? kLargestBlock
                                                   : expectedBytes;
    nextBlock = first / 2;
  }
  XMLPool(const XMLPool&) = delete;
  XMLPool& operator=(const XMLPool&) = delete;
  ~XMLPool() {
    while (blocks) {
      Block* next = blocks->next;
      platform::ReleaseBlock(blocks);
      blocks = next;
    }
  }

  // Throws std::bad_alloc when no memory can be had.
  void* Allocate(size_t size) {
    size = (size + kAlignment - 1) & ~(kAlignment - 1);
    if (size > static_cast<size_t>(limit - cursor)) Grow(size);
    void* place = cursor;
    cursor += size;
    return place;
  }
  // Room for `units` units of text, packed behind the last text taken.
  // EndUnits aligns the free part again for the nodes that may follow.
  char16_t* AllocateUnits(size_t units) {
    const size_t size = units * sizeof(char16_t);
    if (size > static_cast<size_t>(limit - cursor)) Grow(size);
    void* place = cursor;
    cursor += size;
    return static_cast<char16_t*>(place);
  }
  void EndUnits() {
    const size_t misplaced = reinterpret_cast<uintptr_t>(cursor) & (kAlignment - 1);
    if (misplaced) cursor += static_cast<size_t>(limit - cursor) < kAlignment - misplaced
                                 ? static_cast<size_t>(limit - cursor)
                                 : kAlignment - misplaced;
  }

 private:
  static constexpr size_t kFirstBlock = 4096;
#ifdef _WIN32
  // The Windows heap (and Wine's) gives a freed block this large back to the
  // system at once, one call each, so a document's end costs about one call
  // per block: measured under Wine at 32 MiB, blocks of 64 KiB made it 1.4
  // times pugixml's, blocks of 256 KiB level with it. Below the size the
  // heap maps a block of its own for (about 512 KiB), and small enough that
  // the last block's unused part costs little memory per file byte.
  static constexpr size_t kLargestBlock = 256 << 10;
#else
  // Below the size at which a C runtime maps blocks of their own (128 KiB for
  // glibc), which would cost page faults on every load.
  static constexpr size_t kLargestBlock = 64 << 10;
#endif

  struct alignas(kAlignment) Block {
    Block* next;
  };

  void Grow(size_t size) {
    nextBlock = nextBlock < kLargestBlock ? nextBlock * 2 : kLargestBlock;
    size_t bytes = sizeof(Block) + (size > nextBlock ? size : nextBlock);
    Block* block = static_cast<Block*>(platform::AllocateBlock(bytes));
    block->next = blocks;
    blocks = block;
    cursor = reinterpret_cast<char*>(block + 1);
    limit = reinterpret_cast<char*>(block) + bytes;
  }

  Block* blocks = nullptr;
  char* cursor = nullptr;  // the free part of the newest block: [cursor, limit)
  char* limit = nullptr;
  size_t nextBlock;
};

// The one factory of nodes and attributes: carved from `pool` when there is
// one, and marked so that their teardown leaves the memory to the pool;
// otherwise each on a block of its own.
template <typename T, typename... Arguments>
T* Make(XMLPool* pool, Arguments... arguments) {
  static_assert(alignof(T) <= XMLPool::kAlignment, "the pool aligns for pointers only");
  if (!pool) return new T(arguments...);
  T* made = ::new (pool->Allocate(sizeof(T))) T(arguments...);
  made->pooled = true;
  return made;
}
