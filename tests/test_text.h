// Texts the suites build, native and under Wine alike: UTF-16 bytes of a
// text, and markup nested deeper than any stack would take.
#pragma once

#include <string>
#include <vector>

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

// Files that hold markup or text and do not load, or load as less than
// they hold: each is kept aside before a set replaces it. Some start like a
// declaration; the parser ends a processing instruction at its first ">",
// and so must the rule that a file of white space and a declaration holds
// nothing to keep.
struct UnreadableFile {
  const char* what;
  std::string bytes;
};

inline std::vector<UnreadableFile> UnreadableFiles() {
  return {
      {"cut off", "<QX><StartTime>cut off in the midd"},
      {"plain text", "Notes: the install date was 2015-1-1."},
      {"not UTF-8", "\x80 not xml"},
      {"a declaration never closed", "<?xml version=\"1.0\""},
      {"a declaration, then a group left open", "<?x?><QX>"},
      {"\"<?>\" ends there, then a group left open", "<?><QX><?x?>"},
      {"\"<?>\" ends there, then text", "<?>x?>"},
      {"marked UTF-8, \"<?>\" then a group left open", "\xEF\xBB\xBF<?><QX><?x?>"},
      {"UTF-16LE, \"<?>\" then a group left open", "\xFF\xFE" + Utf16Bytes("<?><QX>", true)},
      {"UTF-16LE, \"<?>\" then a group and a declaration",
       "\xFF\xFE" + Utf16Bytes("<?><QX><?x?>", true)},
      {"UTF-16BE, \"<?>\" then a group left open", "\xFE\xFF" + Utf16Bytes("<?><QX><?x?>", false)},
      {"UTF-16LE, \"<?>\" then text", "\xFF\xFE" + Utf16Bytes("<?>x?>", true)},
  };
}

// Files that load, and what a first set of QX's StartTime to 2016-12-5
// 18:22:22 leaves in their place: every accepted encoding is written again
// as marked UTF-8, and comments and earlier groups and keys stay in order.
struct RewrittenFile {
  const char* what;
  std::string before;
  std::string after;
};

inline std::vector<RewrittenFile> RewrittenFiles() {
  const std::string declaration = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
  const std::string text = "<!-- kept --><QX><InstallTime>t</InstallTime></QX>";
  const std::string rewritten = declaration +
                                "<!-- kept -->\r\n<QX>\r\n\t<InstallTime>t</InstallTime>\r\n"
                                "\t<StartTime>2016-12-5 18:22:22</StartTime>\r\n</QX>\r\n";
  return {
      {"UTF-8 without a mark", text, rewritten},
      {"UTF-16LE", "\xFF\xFE" + Utf16Bytes(text, true), rewritten},
      {"UTF-16BE", "\xFE\xFF" + Utf16Bytes(text, false), rewritten},
      {"another group before", declaration + "<ZUL>\r\n\t<InstallTime>2015-1-1 0:0:0</InstallTime>\r\n</ZUL>\r\n",
       declaration + "<ZUL>\r\n\t<InstallTime>2015-1-1 0:0:0</InstallTime>\r\n</ZUL>\r\n"
                     "<QX>\r\n\t<StartTime>2016-12-5 18:22:22</StartTime>\r\n</QX>\r\n"},
      {"nothing but a declaration", declaration,
       declaration + "<QX>\r\n\t<StartTime>2016-12-5 18:22:22</StartTime>\r\n</QX>\r\n"},
  };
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

// A parameter file of about 180 KB: the group QX, and beside it 20,000
// elements <ab> one inside the other. Indented by a tab per level, its
// text form would take some 400 MB.
inline std::string DeepParameterFile() {
  std::string text = "<QX><InstallTime>2015-1-1 0:0:0</InstallTime></QX><Deep>";
  for (int i = 0; i < 20000; ++i) text += "<ab>";
  for (int i = 0; i < 20000; ++i) text += "</ab>";
  return text + "</Deep>";
}

}  // namespace testing_support
