// Everything the tool prints goes through here, as UTF-8. In a console it
// is written as UTF-16 through the console's own wide output, so that any
// name or stored text shows whatever the console's code page; redirected to
// a file or a pipe, the UTF-8 bytes go out as they are, so that a script
// reads exactly what is stored (the ANSI code page would turn a Cyrillic
// or CJK text into question marks).
#pragma once

#include <cstdio>
#include <string>

namespace cli {

// `text` as UTF-8; a lone surrogate, which has no UTF-8 form, as U+FFFD.
std::string Utf8(const std::u16string& text);

// printf into `stream` (stdout or stderr), the format and its texts UTF-8.
#if defined(__GNUC__)
__attribute__((format(printf, 2, 3)))
#endif
void Print(std::FILE* stream, const char* format, ...);

}  // namespace cli
