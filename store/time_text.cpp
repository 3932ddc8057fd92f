#include "time_text.h"

namespace paramstore {
namespace {

constexpr int kFieldCount = 6;
// What follows each field; the last is followed by the text's end.
constexpr char16_t kSeparators[kFieldCount] = {u'-', u'-', u' ', u':', u':', 0};
constexpr unsigned kLargestField = 65535;

char16_t* AppendNumber(char16_t* out, unsigned value) {
  char16_t digits[10];
  int count = 0;
  do {
    digits[count++] = static_cast<char16_t>(u'0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count > 0) *out++ = digits[--count];
  return out;
}

bool IsDigit(char16_t unit) { return unit >= u'0' && unit <= u'9'; }

bool IsLeapYear(unsigned year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

unsigned DaysInMonth(unsigned year, unsigned month) {
  constexpr unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// 0 (Sunday) to 6 for a valid date of the years 1601 to 30827; 0 otherwise.
uint16_t DayOfWeek(unsigned year, unsigned month, unsigned day) {
  if (year < 1601 || year > 30827 || month < 1 || month > 12 || day < 1 ||
      day > DaysInMonth(year, month)) {
    return 0;
  }
  // Days since 1 January 1601, a Monday: whole years, then whole months.
  const unsigned yearsBefore = year - 1601;
  unsigned days = yearsBefore * 365 + yearsBefore / 4 - yearsBefore / 100 + yearsBefore / 400;
  for (unsigned m = 1; m < month; ++m) days += DaysInMonth(year, m);
  days += day - 1;
  return static_cast<uint16_t>((days + 1) % 7);
}

}  // namespace

void FormatTime(const platform::SystemTime& time, char16_t (&text)[kTimeTextUnits]) {
  const uint16_t fields[kFieldCount] = {time.wYear, time.wMonth,  time.wDay,
                                        time.wHour, time.wMinute, time.wSecond};
  char16_t* out = text;
  for (int i = 0; i < kFieldCount; ++i) {
    out = AppendNumber(out, fields[i]);
    if (kSeparators[i]) *out++ = kSeparators[i];
  }
  *out = 0;
}

bool ParseTime(const char16_t* text, platform::SystemTime& time) {
  unsigned fields[kFieldCount];
  const char16_t* at = text;
  for (int i = 0; i < kFieldCount; ++i) {
    if (!IsDigit(*at)) return false;
    unsigned value = 0;
    // Leading zeros may run on; a value past the largest stops growing, so
    // that a long run of digits cannot wrap round to a small one.
    for (; IsDigit(*at); ++at) {
      if (value <= kLargestField) value = value * 10 + (*at - u'0');
    }
    if (value > kLargestField || *at != kSeparators[i]) return false;
    fields[i] = value;
    if (kSeparators[i]) ++at;
  }
  time = platform::SystemTime{};
  time.wYear = static_cast<uint16_t>(fields[0]);
  time.wMonth = static_cast<uint16_t>(fields[1]);
  time.wDay = static_cast<uint16_t>(fields[2]);
  time.wHour = static_cast<uint16_t>(fields[3]);
  time.wMinute = static_cast<uint16_t>(fields[4]);
  time.wSecond = static_cast<uint16_t>(fields[5]);
  time.wDayOfWeek = DayOfWeek(fields[0], fields[1], fields[2]);
  return true;
}

}  // namespace paramstore
