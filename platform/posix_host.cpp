// Host-side helpers on POSIX: loading the library, arguments, console text.
#include <dlfcn.h>

#include "host.h"

namespace platform {

// Carries UTF-16 paths and arguments across to the narrow dl* and console interfaces, converting
// at each crossing.
const char16_t* LibraryFileName() { return u"libquelbrand.so"; }

void* LoadLibraryAt(const std::u16string& path) {
  std::string native;
  // RTLD_NOW makes an unresolved symbol fail here, not at its first call.
  return ToUtf8(path.c_str(), native) ? ::dlopen(native.c_str(), RTLD_NOW | RTLD_LOCAL) : nullptr;
}

std::string LoadFailureReason() {
  // Reading dlerror clears it, so a second call gives "unknown reason".
  const char* reason = ::dlerror();
  return reason ? reason : "unknown reason";
}

void* FindFunction(void* library, const char* name) { return ::dlsym(library, name); }

void* FindFunctionByOrdinal(void*, unsigned) { return nullptr; }

void UnloadLibrary(void* library) { ::dlclose(library); }

std::vector<std::u16string> CommandLineArguments(int argc, char** argv) {
  std::vector<std::u16string> arguments;
  for (int i = 0; i < argc; ++i) arguments.push_back(FromUtf8(argv[i]));
  return arguments;
}

}  // namespace platform
