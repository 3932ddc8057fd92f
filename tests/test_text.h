// Texts the suites build, native and under Wine alike: UTF-16 bytes of a
// text, and markup nested deeper than any stack would take.
#pragma once

#include <string>

namespace testing_support {

// The UTF-16 bytes of `text` in either byte order, with no mark.
inline std::string Utf16Bytes(const std::u16string& text, bool littleEndian) {
  std::string out;
  out.reserve(text.size() * 2);
  for (char16_t unit : text) {
    const char low = static_cast<char>(unit & 0xFF), high = static_cast<char>(unit >> 8);
    out += littleEndian ? low : high;
    out += littleEndian ? high : low;
  }
  return out;
}

inline std::string Utf16Bytes(const std::string& ascii, bool littleEndian) {
  return Utf16Bytes(std::u16string(ascii.begin(), ascii.end()), littleEndian);
}

// `levels` elements <a> one inside the other, closed or left open.
template <typename Text>
Text Nested(int levels, bool closed) {
  using Char = typename Text::value_type;
  const Char open[] = {'<', 'a', '>', 0}, close[] = {'<', '/', 'a', '>', 0};
  Text text;
  text.reserve(static_cast<size_t>(levels) * (closed ? 7 : 3));
  for (int i = 0; i < levels; ++i) text += open;
  if (closed) {
    for (int i = 0; i < levels; ++i) text += close;
  }
  return text;
}

}  // namespace testing_support
