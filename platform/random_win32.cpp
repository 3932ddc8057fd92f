// Random bytes from the C run time's rand_s, which keeps the DLL's imports
// to the system DLLs it has (the MinGW run time finds rand_s in msvcrt.dll,
// which has it from Vista on, and otherwise asks advapi32's RtlGenRandom,
// on which rand_s is built, loading it by name).
#define _CRT_RAND_S
#include <stdlib.h>

#include <cstdint>
#include <cstring>

#include "system.h"

namespace platform {

bool system::RandomBytes(void* buffer, size_t size) {
  uint8_t* out = static_cast<uint8_t*>(buffer);
  while (size > 0) {
    unsigned int value = 0;
    if (rand_s(&value) != 0) return false;
    const size_t taken = size < sizeof value ? size : sizeof value;
    std::memcpy(out, &value, taken);
    out += taken;
    size -= taken;
  }
  return true;
}

}  // namespace platform
