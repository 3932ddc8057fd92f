// What each platform's file (win32.cpp, posix.cpp) gives the glue in
// os.cpp. Private to platform/.
#pragma once

#include <cstdint>
#include <string>

#include "os.h"

namespace platform::system {

// The platform's own table.
extern const OsServices kServices;

// Raw material for unique numbers: this process and a fast clock.
uint64_t ProcessId();
uint64_t ClockTicks();
// The narrow form of `text` in the user's code page, appended to `out`;
// false at the first unit that has no exact form, with what came before kept.
bool AppendInUserCodePage(const char16_t* text, std::string& out);

// The system's source of randomness (random_win32.cpp, random_posix.cpp).
bool RandomBytes(void* buffer, size_t size);

// Mixes the two above into a number that differs between calls and
// processes (os.cpp).
uint32_t UniqueNumber();

}  // namespace platform::system
