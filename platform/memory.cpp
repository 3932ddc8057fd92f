// The real allocation routine. Nothing else may live in this file: a test
// program that defines these functions itself must be able to leave it out.
#include <cstdlib>

#include "memory.h"

namespace platform {

// Never null for a block of no bytes, which callers may ask for.
void* TryAllocateBlock(size_t size) noexcept { return std::malloc(size ? size : 1); }

void ReleaseBlock(void* block) noexcept { std::free(block); }

}  // namespace platform
