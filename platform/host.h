// For host programs (the tool, tests), never linked into the library:
// loading the library and the command line.
// (posix_host.cpp, win32_host.cpp)
#pragma once

#include <string>
#include <vector>

#include "os.h"
#include "text.h"

namespace platform {

// The file name of the library as this platform builds it.
const char16_t* LibraryFileName();
// Loads a library by path; null when it cannot be loaded.
void* LoadLibraryAt(const std::u16string& path);
// Why the last LoadLibraryAt failed, in the system's words (UTF-8).
std::string LoadFailureReason();
void* FindFunction(void* library, const char* name);
void* FindFunctionByOrdinal(void* library, unsigned ordinal);  // null where there are none
void UnloadLibrary(void* library);
// The program's arguments as UTF-16, the program's name first.
std::vector<std::u16string> CommandLineArguments(int argc, char** argv);

}  // namespace platform
