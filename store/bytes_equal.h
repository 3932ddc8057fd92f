// Whether two runs of bytes are the same, for the change check, which
// compares the whole file with the bytes this process saved at every call
// in the first moments after a save. The runtime's memcmp on Windows takes
// eight bytes a step and tells an order nobody asks for; a compare of
// sixteen bytes a step in SSE2, where the CPU has it, takes half the time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace paramstore {

bool BytesEqual(const uint8_t* a, const uint8_t* b, size_t size);

}  // namespace paramstore
