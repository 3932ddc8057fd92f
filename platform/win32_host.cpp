// Host-side helpers on Windows: loading the library and the arguments.
#include <windows.h>
#include <shellapi.h>

#include "host.h"

namespace platform {
namespace {

const wchar_t* Wide(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }

}  // namespace

const char16_t* LibraryFileName() { return u"Quelbrand.dll"; }

void* LoadLibraryAt(const std::u16string& path) {
  return LoadLibraryW(Wide(path.c_str()));
}

std::string LoadFailureReason() {
  DWORD error = GetLastError();
  wchar_t* message = nullptr;
  DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
  std::u16string text;
  if (length > 0 && message) text.assign(reinterpret_cast<const char16_t*>(message), length);
  if (message) LocalFree(message);
  while (!text.empty() && (text.back() == u'\r' || text.back() == u'\n' || text.back() == u'.')) {
    text.pop_back();
  }
  std::string reason = "error " + std::to_string(error);
  std::string words;
  return text.empty() || !ToUtf8(text.c_str(), words) ? reason : words + " (" + reason + ")";
}

void* FindFunction(void* library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void* FindFunctionByOrdinal(void* library, unsigned ordinal) {
  // The ordinal travels in the low word of the name pointer, so it must fit in 16 bits.
  return reinterpret_cast<void*>(
      GetProcAddress(static_cast<HMODULE>(library), MAKEINTRESOURCEA(ordinal)));
}

void UnloadLibrary(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }

std::vector<std::u16string> CommandLineArguments(int, char**) {
  std::vector<std::u16string> arguments;
  int count = 0;
  LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!words) return arguments;
  for (int i = 0; i < count; ++i) arguments.emplace_back(reinterpret_cast<const char16_t*>(words[i]));
  LocalFree(words);
  return arguments;
}

}  // namespace platform
