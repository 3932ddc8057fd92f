#include "console_text.h"

#include <cstdarg>

#ifdef _WIN32
#include <windows.h>
#endif

#include "../../platform/text.h"

namespace cli {
namespace {

void Write(std::FILE* stream, const std::string& text) {
#ifdef _WIN32
  HANDLE handle = GetStdHandle(stream == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (GetConsoleMode(handle, &mode)) {
    const std::u16string wide = platform::FromUtf8(text);
    std::fflush(stream);  // whatever the C library holds goes first
    DWORD written = 0;
    WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    return;
  }
#endif
  std::fwrite(text.data(), 1, text.size(), stream);
}

}  // namespace

std::string Utf8(const std::u16string& text) {
  std::u16string whole = text;
  for (size_t at = 0; at < whole.size(); ++at) {
    const char16_t unit = whole[at];
    const bool high = unit >= 0xD800 && unit <= 0xDBFF;
    const bool paired = high && at + 1 < whole.size() && whole[at + 1] >= 0xDC00 && whole[at + 1] <= 0xDFFF;
    if (paired) {
      ++at;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      whole[at] = 0xFFFD;
    }
  }
  std::string out;
  platform::ToUtf8(whole.c_str(), out);
  return out;
}

void Print(std::FILE* stream, const char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  std::va_list again;
  va_copy(again, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, arguments);
  va_end(arguments);
  std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  Write(stream, text);
}

}  // namespace cli
