// The four getters through the real DLL: found by name and by ordinal, each
// reading back what its setter stored, what another process saved, and the
// complete copy beside a torn file; every other answer is 1 with the
// caller's record left as it was.
#include <gtest/gtest.h>

#include <cstring>

#include "../../api/setters.h"
#include "wine_support.h"

using namespace wine;

namespace {

const std::string kHundredByteFile =
    "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
    "<QX>\r\n\t<StartTime>2016-12-5 18:22:22</StartTime>\r\n</QX>\r\n";

// Every field set, so that a getter that touches the record when it
// answers 1, or skips a field when it answers 0, shows.
SYSTEMTIME Sentinel() {
  SYSTEMTIME time;
  std::memset(&time, 0xA5, sizeof time);
  return time;
}

bool Same(const SYSTEMTIME& a, const SYSTEMTIME& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

std::string Shown(const SYSTEMTIME& t) {
  char text[96];
  std::snprintf(text, sizeof text, "%u-%u-%u %u:%u:%u dow %u ms %u", t.wYear, t.wMonth, t.wDay,
                t.wHour, t.wMinute, t.wSecond, t.wDayOfWeek, t.wMilliseconds);
  return text;
}

class Getters : public ::testing::Test {
 protected:
  Getters() : dll(MakeScratchFolder()) {}
  Getter ByOrdinal(int i) const {
    return reinterpret_cast<Getter>(
        GetProcAddress(dll.module, MAKEINTRESOURCEA(quelbrand::kSetters[i].getterOrdinal)));
  }
  LoadedDll dll;
};

// Each getter after its setter, through its name and its ordinal, over a
// table of times: the years 1, 9999 and 65535, and months, days and times
// of day out of range, which the setters store as they are. The day of the
// week is that of a real date only; milliseconds are never stored.
TEST_F(Getters, EachReadsBackWhatItsSetterStored) {
  ASSERT_TRUE(dll.ok());
  struct Case {
    SYSTEMTIME set;
    WORD dayOfWeek;
  };
  const Case cases[] = {
      {Time(2016, 12, 5, 18, 22, 22), 1},
      {Time(1, 1, 1, 0, 0, 0), 0},
      {Time(1601, 1, 1, 0, 0, 0), 1},
      {Time(9999, 12, 31, 23, 59, 59), 5},
      {Time(65535, 65535, 65535, 65535, 65535, 65535), 0},
      {Time(2016, 2, 29, 12, 0, 0), 1},
      {Time(2016, 2, 30, 12, 0, 0), 0},
      {Time(2017, 13, 0, 24, 60, 61), 0},
      {Time(0, 0, 0, 0, 0, 0), 0},
  };
  for (int i = 0; i < 4; ++i) {
    const Getter byName = dll.getters[i];
    const Getter byOrdinal = ByOrdinal(i);
    ASSERT_NE(byName, nullptr) << quelbrand::kSetters[i].getterName;
    ASSERT_EQ(byName, byOrdinal) << quelbrand::kSetters[i].getterName;
    for (const Case& c : cases) {
      SYSTEMTIME given = c.set;
      given.wMilliseconds = 999;
      given.wDayOfWeek = 6;
      ASSERT_EQ(dll.setters[i](i, &given), 0);
      SYSTEMTIME expected = c.set;
      expected.wDayOfWeek = c.dayOfWeek;
      expected.wMilliseconds = 0;
      for (Getter getter : {byName, byOrdinal}) {
        SYSTEMTIME got = Sentinel();
        EXPECT_EQ(getter(i, &got), 0) << quelbrand::kSetters[i].getterName << " " << Shown(c.set);
        EXPECT_EQ(Shown(got), Shown(expected)) << quelbrand::kSetters[i].getterName;
      }
    }
  }
  // Each getter reads its own key: row 0 holds StartTime only.
  SYSTEMTIME got = Sentinel();
  EXPECT_EQ(dll.getters[1](0, &got), 1);
}

TEST_F(Getters, EveryOtherAnswerIsOneAndLeavesTheRecord) {
  ASSERT_TRUE(dll.ok());
  // The first call, before there is a file.
  SYSTEMTIME got = Sentinel();
  EXPECT_EQ(dll.getters[0](0, &got), 1);
  EXPECT_TRUE(Same(got, Sentinel()));
  ASSERT_TRUE(WriteFileBytes(dll.File(L"Quelbrand.xml"),
                             "<QX><StartTime>2016-12-5 18:22:22</StartTime>"
                             "<InstallTime>tomorrow</InstallTime>"
                             "<DeadlineTime>2016-12-5 18:22</DeadlineTime>"
                             "<LastBackupTime/></QX>\r\n"
                             "<ZUL><StartTime> 2016-12-5 18:22:22</StartTime></ZUL>\r\n"));
  struct Case {
    int getter, row;
    const char* what;
  };
  const Case cases[] = {
      {1, 0, "text in another form"}, {2, 0, "five fields"}, {3, 0, "an empty value"},
      {0, 1, "a blank in front"},     {1, 1, "no such key"}, {0, 2, "no such group"},
      {0, 4, "a row past the table"}, {0, -1, "a negative row"},
  };
  for (const Case& c : cases) {
    for (Getter getter : {dll.getters[c.getter], ByOrdinal(c.getter)}) {
      got = Sentinel();
      EXPECT_EQ(getter(c.row, &got), 1) << c.what;
      EXPECT_TRUE(Same(got, Sentinel())) << c.what << ": " << Shown(got);
    }
  }
  for (int i = 0; i < 4; ++i) EXPECT_EQ(dll.getters[i](0, nullptr), 1) << "a null record";
  got = Sentinel();
  ASSERT_EQ(dll.getters[0](0, &got), 0) << "the one time in the file";
  EXPECT_EQ(Shown(got), "2016-12-5 18:22:22 dow 1 ms 0");
  EXPECT_EQ(ListFolder(dll.folder), (std::vector<std::wstring>{L"Quelbrand.dll", L"Quelbrand.xml"}))
      << "a getter makes no file";
}

// This process has read the file before another one saves it: the getter
// sees each new save, as FindNode does.
TEST_F(Getters, ReadWhatAnotherProcessSaved) {
  ASSERT_TRUE(dll.ok());
  SYSTEMTIME got = Sentinel();
  ASSERT_EQ(dll.getters[1](0, &got), 1) << "no file yet";
  const struct {
    int year;  // 2000 + this
    const char* read;
  } saves[] = {{17, "2017-12-5 18:22:22 dow 2 ms 0"}, {18, "2018-12-5 18:22:22 dow 3 ms 0"}};
  for (const auto& save : saves) {
    ASSERT_EQ(RunChild(selfPath, dll.File(L"Quelbrand.dll"),
                       {L"set:i:0@" + std::to_wstring(save.year) + L"=0"}),
              0u);
    got = Sentinel();
    ASSERT_EQ(dll.getters[1](0, &got), 0);
    EXPECT_EQ(Shown(got), save.read);
  }
}

// A rewrite in place cut short leaves the file torn and its complete copy
// beside it: the getter reads the copy and writes neither.
TEST_F(Getters, TornFileIsReadFromItsCompleteCopy) {
  ASSERT_TRUE(dll.ok());
  const std::wstring copy = dll.File(L"~qb-8399d224.new");
  ASSERT_TRUE(WriteFileBytes(dll.File(L"Quelbrand.xml"), "<QX><StartTi"));
  ASSERT_TRUE(WriteFileBytes(copy, kHundredByteFile));
  SYSTEMTIME got = Sentinel();
  ASSERT_EQ(dll.getters[0](0, &got), 0);
  EXPECT_EQ(Shown(got), "2016-12-5 18:22:22 dow 1 ms 0");
  EXPECT_EQ(ReadFileBytes(dll.File(L"Quelbrand.xml")), "<QX><StartTi");
  EXPECT_EQ(ReadFileBytes(copy), kHundredByteFile);
}

}  // namespace
