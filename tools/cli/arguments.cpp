#include "arguments.h"

#include <cstdio>

#include "../../platform/host.h"
#include "console_text.h"

namespace cli {

namespace {

std::string Quoted(const std::u16string& text) {
  std::string quoted(1, '\'');
  quoted += Utf8(text);
  quoted += '\'';
  return quoted;
}

// Up to `most` decimal digits at `at`; false when there are none.
bool ReadDigits(const std::u16string& text, size_t& at, size_t most, long& out) {
  size_t start = at;
  out = 0;
  // The cap also prevents overflow: the callers ask for at most 9 digits, and 999999999 fits a
  // 32-bit long.
  while (at < text.size() && at - start < most && text[at] >= u'0' && text[at] <= u'9') {
    out = out * 10 + (text[at] - u'0');
    ++at;
  }
  return at > start;
}

bool ReadUnit(const std::u16string& text, size_t& at, char16_t unit) {
  if (at >= text.size() || text[at] != unit) return false;
  ++at;
  return true;
}

bool IsLeapYear(long year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must be 1 to 12, as it indexes the table. February has 29 days in 2000 but 28 in 2100.
int DaysInMonth(long year, long month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Patterns may use only %ld, at most three times; arguments that a pattern does not use are
// ignored.
std::string Format(const char* pattern, long a, long b = 0, long c = 0) {
  char text[160];
  std::snprintf(text, sizeof text, pattern, a, b, c);
  return text;
}

}  // namespace

bool ParseRow(const std::u16string& text, int32_t& row, std::string& problem) {
  // A minus sign is read, so that -1 is told to be no row rather than no number.
  const bool negative = !text.empty() && text[0] == u'-';
  size_t at = negative ? 1 : 0;
  long value = 0;
  if (!ReadDigits(text, at, 9, value) || at != text.size()) {
    problem = "the row " + Quoted(text) + " is not a number; rows are 0 to 3";
    return false;
  }
  if (negative || value >= paramstore::kProductCount) {
    problem = Format("there is no row %ld; rows are 0 (QX), 1 (ZUL), 2 (KOV) and 3 (YAN)",
                     negative ? -value : value);
    return false;
  }
  row = static_cast<int32_t>(value);
  return true;
}

bool ParseTime(const std::u16string& text, QuelbrandTime& time, std::string& problem) {
  size_t at = 0;
  long year, month, day, hour, minute, second;
  // The year needs exactly four digits, the other fields one or two. Reading stops at the first
  // mismatch and leaves later fields unset, so none may be used before shaped is checked.
  bool shaped = ReadDigits(text, at, 4, year) && at == 4 && ReadUnit(text, at, u'-') &&
                ReadDigits(text, at, 2, month) && ReadUnit(text, at, u'-') &&
                ReadDigits(text, at, 2, day) && ReadUnit(text, at, u' ') &&
                ReadDigits(text, at, 2, hour) && ReadUnit(text, at, u':') &&
                ReadDigits(text, at, 2, minute) && ReadUnit(text, at, u':') &&
                ReadDigits(text, at, 2, second) && at == text.size();
  if (!shaped) {
    problem = "the time must be 'now' or YYYY-MM-DD HH:MM:SS, not " + Quoted(text);
    return false;
  }
  // SYSTEMTIME's own range begins in 1601.
  if (year < 1601) {
    problem = Format("the year %ld is before 1601, where Windows times begin", year);
  } else if (month < 1 || month > 12) {
    // The month is checked before the day, because DaysInMonth relies on it.
    problem = Format("the month %ld is not 1 to 12", month);
  } else if (day < 1 || day > DaysInMonth(year, month)) {
    // Day 29 gets here for February only in a common year, so 2100-02-29 is told about the leap
    // year and 2100-02-30 about the month's length.
    problem = month == 2 && day == 29
                  ? Format("%ld is not a leap year: February has 28 days", year)
                  : Format("the day %ld is not in month %ld, which has %ld days", day, month,
                           DaysInMonth(year, month));
  } else if (hour > 23) {
    problem = Format("the hour %ld is not 0 to 23", hour);
  } else if (minute > 59) {
    problem = Format("the minute %ld is not 0 to 59", minute);
  } else if (second > 59) {
    problem = Format("the second %ld is not 0 to 59", second);
  } else {
    // Clears the fields that are not set below.
    time = QuelbrandTime{};
    time.wYear = static_cast<uint16_t>(year);
    time.wMonth = static_cast<uint16_t>(month);
    time.wDay = static_cast<uint16_t>(day);
    time.wHour = static_cast<uint16_t>(hour);
    time.wMinute = static_cast<uint16_t>(minute);
    time.wSecond = static_cast<uint16_t>(second);
    return true;
  }
  return false;
}

}  // namespace cli
