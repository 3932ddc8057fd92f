// The tool's paths, UTF-16 as the library keeps them, to and from
// std::filesystem's, which are wide on Windows and UTF-8 on POSIX.
#pragma once

#include <filesystem>
#include <string>

#include "../../platform/text.h"

namespace cli {

inline std::filesystem::path ToPath(const std::u16string& text) {
#ifdef _WIN32
  return std::filesystem::path(std::wstring(text.begin(), text.end()));
#else
  std::string utf8;
  platform::ToUtf8(text.c_str(), utf8);
  return std::filesystem::path(utf8);
#endif
}

inline std::u16string FromPath(const std::filesystem::path& path) {
#ifdef _WIN32
  std::wstring wide = path.wstring();
  return std::u16string(wide.begin(), wide.end());
#else
  return platform::FromUtf8(path.string());
#endif
}

}  // namespace cli
