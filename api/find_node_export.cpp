// The FindNode export. The public header declares its result as one byte,
// and hosts that read it so get 0 or 1. But the most natural hand-written
// declarations read four bytes or more (C BOOL, C#'s default bool
// marshalling, Delphi's LongBool, VB's Boolean, Python's default restype),
// and a one-byte result leaves the rest of the register as it happened to
// be: a missing key then reads as found. So the answer is returned in the
// whole result register (EAX on x86, RAX on x86-64), which is still a valid
// one-byte result for every host that reads the low byte only.
//
// That definition differs from the header's, so this file does not include
// the header; the export's name, ordinal, calling convention and argument
// bytes (stdcall, FindNode@8 on x86) are the header's.
#include <cstdint>

#include "find_node.h"

#ifdef _WIN32
#define FIND_NODE_EXPORT
#define FIND_NODE_CALL __stdcall
#else
#define FIND_NODE_EXPORT __attribute__((visibility("default")))
#define FIND_NODE_CALL
#endif

// Pointer-sized, so that the whole register is defined on both widths; the
// key is UTF-16 text, wchar_t on Windows and char16_t on POSIX.
extern "C" FIND_NODE_EXPORT uintptr_t FIND_NODE_CALL FindNode(int32_t productIndex,
                                                             const char16_t* key) {
  return paramstore::FindNode(productIndex, key) ? 1 : 0;
}
