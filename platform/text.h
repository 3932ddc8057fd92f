// Text conversions: UTF-16 to and from UTF-8 (file names on POSIX, tools),
// and the narrow text of the log.
#pragma once

#include <string>

namespace platform {

// False for a lone surrogate, which has no UTF-8 form.
bool ToUtf8(const char16_t* text, std::string& out);
// Bytes that are not UTF-8 come through as U+FFFD.
std::u16string FromUtf8(const std::string& text);

// Narrow text for the log: the classic form (each unit below 0x100 is the
// byte of that value), or the user's ANSI code page.
enum class NarrowForm { Classic, UserCodePage };
// Appends the narrow form of `text` to `out`, unit by unit, and stops at the
// first unit that cannot be converted exactly: false then, with what came
// before it kept.
bool AppendNarrow(const char16_t* text, NarrowForm form, std::string& out);

}  // namespace platform
