// The stored time's text, read back: only the exact form the setters write
// (leading zeros allowed) is a time, and every other text leaves the
// caller's record as it was.
#include <gtest/gtest.h>

#include <string>

#include "../../store/time_text.h"
#include "test_support.h"

using namespace testing_support;

namespace {

// Every field set, so that a parse that skips one, or touches the record
// when it fails, shows.
platform::SystemTime Sentinel() {
  platform::SystemTime time;
  time.wYear = time.wMonth = time.wDayOfWeek = time.wDay = 0xBEEF;
  time.wHour = time.wMinute = time.wSecond = time.wMilliseconds = 0xBEEF;
  return time;
}

std::string Fields(const platform::SystemTime& t) {
  return std::to_string(t.wYear) + "-" + std::to_string(t.wMonth) + "-" + std::to_string(t.wDay) +
         " " + std::to_string(t.wHour) + ":" + std::to_string(t.wMinute) + ":" +
         std::to_string(t.wSecond) + " dow " + std::to_string(t.wDayOfWeek) + " ms " +
         std::to_string(t.wMilliseconds);
}

TEST(TimeText, TheSettersFormIsRead) {
  struct Case {
    const char16_t* text;
    const char* fields;  // as Fields() gives them
  };
  const Case cases[] = {
      {u"2016-12-5 18:22:22", "2016-12-5 18:22:22 dow 1 ms 0"},
      {u"1601-1-1 0:0:0", "1601-1-1 0:0:0 dow 1 ms 0"},  // the first day SYSTEMTIME has
      {u"30827-12-31 23:59:59", "30827-12-31 23:59:59 dow 5 ms 0"},
      {u"2000-2-29 0:0:0", "2000-2-29 0:0:0 dow 2 ms 0"},
      {u"2024-2-29 12:0:0", "2024-2-29 12:0:0 dow 4 ms 0"},
      // Leading zeros, however many.
      {u"0001-01-01 00:00:00", "1-1-1 0:0:0 dow 0 ms 0"},
      {u"000000000000000000002016-01-02 03:04:05", "2016-1-2 3:4:5 dow 6 ms 0"},
      {u"65535-65535-65535 65535:65535:65535", "65535-65535-65535 65535:65535:65535 dow 0 ms 0"},
      // Fields out of range are times as the setters store them; only the
      // day of the week needs a real date, and is 0 without one.
      {u"2017-13-1 0:0:0", "2017-13-1 0:0:0 dow 0 ms 0"},
      {u"2017-0-1 0:0:0", "2017-0-1 0:0:0 dow 0 ms 0"},
      {u"2017-1-0 0:0:0", "2017-1-0 0:0:0 dow 0 ms 0"},
      {u"1900-2-29 0:0:0", "1900-2-29 0:0:0 dow 0 ms 0"},
      {u"2017-4-31 0:0:0", "2017-4-31 0:0:0 dow 0 ms 0"},
      {u"1600-12-31 0:0:0", "1600-12-31 0:0:0 dow 0 ms 0"},
      {u"30828-1-1 0:0:0", "30828-1-1 0:0:0 dow 0 ms 0"},
      {u"2016-12-5 99:65535:60", "2016-12-5 99:65535:60 dow 1 ms 0"},
  };
  for (const Case& c : cases) {
    platform::SystemTime time = Sentinel();
    EXPECT_TRUE(paramstore::ParseTime(c.text, time)) << N(c.text);
    EXPECT_EQ(Fields(time), c.fields) << N(c.text);
  }
}

TEST(TimeText, AnyOtherTextIsNoTimeAndLeavesTheRecord) {
  const char16_t* const texts[] = {
      u"",
      u"2016-12-5 18:22",          // five fields
      u"2016-12-5 18:22:22:1",     // seven
      u"2016-12-5 18:22:22 ",      // a blank after
      u" 2016-12-5 18:22:22",      // a blank before
      u"2016-12-5  18:22:22",      // two spaces
      u"2016-12-5\t18:22:22",
      u"2016-12-5T18:22:22",
      u"2016/12/5 18:22:22",
      u"2016-12-5 18-22-22",
      u"2016-12-5 18:22:22\r\n",
      u"2016-12-5 18:22:22.500",
      u"2016--5 18:22:22",         // an empty field
      u"+2016-12-5 18:22:22",
      u"2016-12-5 18:22:-1",
      u"2016-12-5 18:22:65536",    // one past the largest field
      u"65536-1-1 0:0:0",
      u"2016-12-5 18:22:4294967297",  // past 32 bits: must not wrap round to 1
      u"2016-12-5 18:22:\uFF12\uFF12",  // fullwidth digits are no digits
      u"２０１６-12-5 18:22:22",
  };
  for (const char16_t* text : texts) {
    platform::SystemTime time = Sentinel();
    EXPECT_FALSE(paramstore::ParseTime(text, time)) << N(text);
    EXPECT_EQ(Fields(time), Fields(Sentinel())) << N(text);
  }
}

// What a setter writes, a getter reads back: the six fields, whatever they
// hold, and nothing of the milliseconds or the day of the week given.
TEST(TimeText, WhatIsFormattedReadsBack) {
  const platform::SystemTime times[] = {
      Time(2016, 12, 5, 18, 22, 22), Time(1, 1, 1, 0, 0, 0),
      Time(9999, 12, 31, 23, 59, 59), Time(65535, 65535, 65535, 65535, 65535, 65535),
      Time(2017, 13, 0, 24, 60, 61), Time(0, 0, 0, 0, 0, 0),
  };
  for (platform::SystemTime given : times) {
    given.wMilliseconds = 500;
    given.wDayOfWeek = 9;
    char16_t text[paramstore::kTimeTextUnits];
    paramstore::FormatTime(given, text);
    platform::SystemTime back = Sentinel();
    ASSERT_TRUE(paramstore::ParseTime(text, back)) << N(text);
    EXPECT_EQ(back.wYear, given.wYear) << N(text);
    EXPECT_EQ(back.wMonth, given.wMonth) << N(text);
    EXPECT_EQ(back.wDay, given.wDay) << N(text);
    EXPECT_EQ(back.wHour, given.wHour) << N(text);
    EXPECT_EQ(back.wMinute, given.wMinute) << N(text);
    EXPECT_EQ(back.wSecond, given.wSecond) << N(text);
    EXPECT_EQ(back.wMilliseconds, 0) << N(text);
  }
}

}  // namespace
