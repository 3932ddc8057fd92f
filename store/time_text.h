// The text a stored time takes, both ways: the setters write it and the
// getters read it back. "%d-%d-%d %d:%d:%d" of year, month, day, hour,
// minute and second, each field as stored, unchecked (a month of 13 stays
// 13); milliseconds and the day of the week are not stored.
#pragma once

#include "../platform/os.h"

namespace paramstore {

// The longest text, six fields of 65535 and five separators, is 35 units.
constexpr int kTimeTextUnits = 50;

void FormatTime(const platform::SystemTime& time, char16_t (&text)[kTimeTextUnits]);

// Reads `text` (NUL-terminated) back into `time` when it is exactly the
// form FormatTime writes, leading zeros allowed: six runs of decimal digits,
// each at most 65535, joined by '-', '-', ' ', ':', ':', with no sign, no
// blank and nothing else. wDayOfWeek is the day of the week (0 Sunday) of a
// valid Gregorian date in SYSTEMTIME's years 1601 to 30827, else 0;
// wMilliseconds is 0. False, with `time` untouched, for any other text.
bool ParseTime(const char16_t* text, platform::SystemTime& time);

}  // namespace paramstore
