// Text conversions: UTF-16 to and from UTF-8 (file names on POSIX, tools),
// and the narrow text of the log.
#pragma once

#include <string>

namespace platform {

// False for a lone surrogate, which has no UTF-8 form.
bool ToUtf8(const char16_t* text, std::string& out);
// Bytes that are not UTF-8 come through as U+FFFD.
std::u16string FromUtf8(const std::string& text);

// Narrow text for the log. Conversion starts in the classic form (each unit
// below 0x100 is the byte of that value) and switches for good to the user's
// ANSI code page at the first document load.
void SwitchToUserCodePage();
#ifdef QUELBRAND_TEST_SEAMS
// Only in the test build: back to the classic form.
void ResetCodePageForTesting();
#endif
// Appends the narrow form of `text` to `out`, unit by unit, and stops at the
// first unit that cannot be converted exactly: false then, with what came
// before it kept.
bool AppendNarrow(const char16_t* text, std::string& out);

}  // namespace platform
