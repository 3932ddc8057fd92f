// The exports themselves: found by name and by ordinal, stdcall, and the
// basic records they make.
#include <gtest/gtest.h>

#include "../../api/setters.h"
#include "../test_text.h"
#include "wine_support.h"

using namespace wine;

namespace {

// Exactly 100 bytes: 3 of byte order mark, 38 of declaration and its CR LF make 43, and the group
// with its one key takes the other 57. The tests below cut at 43 to look at the groups alone.
const std::string kHundredByteFile =
    "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
    "<QX>\r\n\t<StartTime>2016-12-5 18:22:22</StartTime>\r\n</QX>\r\n";
// The day 5 is stored as one digit, so this time also shows that numbers are written without
// leading zeros.
const SYSTEMTIME kDecember5 = Time(2016, 12, 5, 18, 22, 22);

// Each test loads its own copy of the DLL from a new scratch folder, so the exact folder listings
// below hold only what that test made.
class Exports : public ::testing::Test {
 protected:
  Exports() : dll(MakeScratchFolder()) {}
  std::string ParamFile() const { return ReadFileBytes(dll.File(L"Quelbrand.xml")); }
  LoadedDll dll;
};

// Every setter, every getter and FindNode must resolve to one address both ways, so a host may
// bind by either.
TEST_F(Exports, ByNameAndByOrdinalAreTheSame) {
  ASSERT_TRUE(dll.ok());
  std::vector<std::pair<const char*, unsigned>> exports;
  for (const quelbrand::SetterEntry& setter : quelbrand::kSetters) {
    exports.emplace_back(setter.exportName, setter.ordinal);
    exports.emplace_back(setter.getterName, setter.getterOrdinal);
  }
  exports.emplace_back(quelbrand::kFindNodeName, quelbrand::kFindNodeOrdinal);
  for (const auto& [name, ordinal] : exports) {
    FARPROC byName = GetProcAddress(dll.module, name);
    // GetProcAddress takes a pointer with nothing above its low 16 bits as an ordinal, which is
    // what MAKEINTRESOURCEA makes of the number.
    FARPROC byOrdinal = GetProcAddress(dll.module, MAKEINTRESOURCEA(ordinal));
    // Without this check a missing export would pass, since two null results compare equal.
    EXPECT_NE(byName, nullptr) << name;
    EXPECT_EQ(byName, byOrdinal) << name;
  }
  // A stdcall function with two 4-byte arguments is decorated with @8 on 32-bit x86; hosts ask for
  // the plain name, so the decorated one must not be exported.
  EXPECT_EQ(GetProcAddress(dll.module, "SetAppStartTime@8"), nullptr) << "plain names only";
  EXPECT_EQ(GetProcAddress(dll.module, "GetAppStartTime@8"), nullptr) << "plain names only";
  EXPECT_EQ(GetProcAddress(dll.module, MAKEINTRESOURCEA(10)), nullptr);
}

TEST_F(Exports, FirstSetWritesTheHundredByteFile) {
  ASSERT_TRUE(dll.ok());
  // Called through the ordinal, as some hosts bind.
  auto setStart = reinterpret_cast<Setter>(GetProcAddress(dll.module, MAKEINTRESOURCEA(1)));
  EXPECT_EQ(setStart(0, &kDecember5), 0);
  EXPECT_EQ(ParamFile(), kHundredByteFile);
  // The listing is compared whole: the lock file stays after a save, and a leftover temporary file
  // would fail here.
  EXPECT_EQ(ListFolder(dll.folder), (std::vector<std::wstring>{L"Quelbrand.dll", L"Quelbrand.xml", L"Quelbrand.xml.lock"}));
}

TEST_F(Exports, EverySetterNamesItsKey) {
  ASSERT_TRUE(dll.ok());
  // Row 3 is the group YAN, and the four setters follow the order of the keys expected below.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(dll.setters[i](3, &kDecember5), 0);
  EXPECT_EQ(ParamFile().substr(43),
            "<YAN>\r\n"
            "\t<StartTime>2016-12-5 18:22:22</StartTime>\r\n"
            "\t<InstallTime>2016-12-5 18:22:22</InstallTime>\r\n"
            "\t<DeadlineTime>2016-12-5 18:22:22</DeadlineTime>\r\n"
            "\t<LastBackupTime>2016-12-5 18:22:22</LastBackupTime>\r\n"
            "</YAN>\r\n");
}

TEST_F(Exports, OrderOfGroupsAndKeys) {
  ASSERT_TRUE(dll.ok());
  const SYSTEMTIME later = Time(2017, 1, 2, 3, 4, 5);
  // The second set of StartTime must replace the first where it stands, ahead of InstallTime,
  // instead of adding a second element. Row 1 is never set, so no group for it may appear between
  // QX and KOV.
  ASSERT_EQ(dll.setters[0](0, &kDecember5), 0);
  ASSERT_EQ(dll.setters[0](0, &later), 0);
  ASSERT_EQ(dll.setters[1](0, &kDecember5), 0);
  ASSERT_EQ(dll.setters[0](2, &kDecember5), 0);
  EXPECT_EQ(ParamFile().substr(43),
            "<QX>\r\n\t<StartTime>2017-1-2 3:4:5</StartTime>\r\n"
            "\t<InstallTime>2016-12-5 18:22:22</InstallTime>\r\n</QX>\r\n"
            "<KOV>\r\n\t<StartTime>2016-12-5 18:22:22</StartTime>\r\n</KOV>\r\n");
  EXPECT_EQ(dll.find(0, L"StartTime"), 1);
  // Key names are compared with regard to case.
  EXPECT_EQ(dll.find(0, L"STARTTIME"), 0);
  EXPECT_EQ(dll.find(1, L"StartTime"), 0);
  EXPECT_EQ(dll.find(0, L""), 0);
}

// Hand-written declarations often read FindNode's result as a 4-byte BOOL
// (or, on x86-64, a whole register): such a host must get exactly 0 or 1,
// never the bytes a one-byte result leaves above it. Each path that answers
// is asked: the first call, with no file; a found key; a missing key, group,
// index or key pointer.
TEST_F(Exports, FindNodeAnswersInTheWholeRegister) {
  ASSERT_TRUE(dll.ok());
  using WideFinder = uintptr_t(__stdcall*)(int, const wchar_t*);
  const WideFinder byName = reinterpret_cast<WideFinder>(GetProcAddress(dll.module, "FindNode"));
  const WideFinder byOrdinal = reinterpret_cast<WideFinder>(
      GetProcAddress(dll.module, MAKEINTRESOURCEA(quelbrand::kFindNodeOrdinal)));
  ASSERT_NE(byName, nullptr);
  EXPECT_EQ(byName(0, L"StartTime"), 0u) << "the first call, before any file";
  ASSERT_EQ(dll.setters[0](0, &kDecember5), 0);
  struct Case {
    int row;
    const wchar_t* key;
    uintptr_t found;
  };
  // The rows run from 0 to 3, so 4 and -1 are the nearest ones outside. InstallTime is a real key
  // that has not been set, and row 1 a real group that has not been made.
  const Case cases[] = {
      {0, L"StartTime", 1}, {0, L"InstallTime", 0}, {1, L"StartTime", 0},
      {4, L"StartTime", 0}, {-1, L"StartTime", 0}, {0, nullptr, 0},
  };
  for (const Case& c : cases) {
    const std::string key = c.key ? Narrow(c.key) : "(null)";
    EXPECT_EQ(byName(c.row, c.key), c.found) << "row " << c.row << ", key " << key;
    EXPECT_EQ(byOrdinal(c.row, c.key), c.found) << "by ordinal: row " << c.row << ", key " << key;
  }
}

TEST_F(Exports, NullAndBadArgumentsTouchNothing) {
  ASSERT_TRUE(dll.ok());
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(dll.setters[i](0, nullptr), 1);
    EXPECT_EQ(dll.setters[i](-1, &kDecember5), 1);
    EXPECT_EQ(dll.setters[i](4, &kDecember5), 1);
  }
  EXPECT_EQ(dll.find(0, nullptr), 0);
  EXPECT_EQ(dll.find(4, L"StartTime"), 0);
  EXPECT_EQ(dll.find(0x7FFFFFFF, L"StartTime"), 0);
  // Not even the lock file is there: bad arguments are refused before anything in the folder is
  // created.
  EXPECT_EQ(ListFolder(dll.folder), std::vector<std::wstring>{L"Quelbrand.dll"});
}

TEST_F(Exports, FailedSaveKeepsTheValueForTheNextSet) {
  ASSERT_TRUE(dll.ok());
  const std::wstring file = dll.File(L"Quelbrand.xml");
  // A folder under the file's name makes the save fail whatever rights the test runs with.
  ASSERT_TRUE(CreateDirectoryW(file.c_str(), nullptr));  // a folder in the way
  // The set answers 1 because nothing reached the disk, yet the value stays in memory, where
  // FindNode finds it at once.
  EXPECT_EQ(dll.setters[0](0, &kDecember5), 1);
  EXPECT_EQ(dll.find(0, L"StartTime"), 1);
  ASSERT_TRUE(RemoveDirectoryW(file.c_str()));
  EXPECT_EQ(ListFolder(dll.folder), (std::vector<std::wstring>{L"Quelbrand.dll", L"Quelbrand.xml.lock"})) << "no temporary file";
  // This set names InstallTime only; StartTime comes along from the failed set, so one good save
  // writes both.
  EXPECT_EQ(dll.setters[1](0, &kDecember5), 0);
  EXPECT_EQ(ParamFile().substr(43),
            "<QX>\r\n\t<StartTime>2016-12-5 18:22:22</StartTime>\r\n"
            "\t<InstallTime>2016-12-5 18:22:22</InstallTime>\r\n</QX>\r\n");
}

TEST_F(Exports, FileHeldOpenWithoutSharingFailsTheSetAndStaysWhole) {
  ASSERT_TRUE(dll.ok());
  ASSERT_EQ(dll.setters[0](0, &kDecember5), 0);
  const std::wstring file = dll.File(L"Quelbrand.xml");
  // Other readers are let in, but neither writing nor deleting is shared, so the file can be
  // neither rewritten in place nor replaced.
  HANDLE held = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  // It is retried a while first (the native suites count the tries).
  EXPECT_EQ(dll.setters[1](0, &kDecember5), 1);
  CloseHandle(held);
  EXPECT_EQ(ParamFile(), kHundredByteFile);
  EXPECT_EQ(ListFolder(dll.folder), (std::vector<std::wstring>{L"Quelbrand.dll", L"Quelbrand.xml", L"Quelbrand.xml.lock"}));
  // DeadlineTime is set here, and the InstallTime refused while the handle was open must be saved
  // with it.
  EXPECT_EQ(dll.setters[2](0, &kDecember5), 0);
  EXPECT_NE(ParamFile().find("<InstallTime>"), std::string::npos);
}

TEST_F(Exports, ReadersOfTheFileNeverSeeItMissing) {
  ASSERT_TRUE(dll.ok());
  ASSERT_EQ(dll.setters[0](0, &kDecember5), 0);
  const std::wstring file = dll.File(L"Quelbrand.xml");
  // A second process saves repeatedly while this one keeps reading.
  HANDLE writer = StartChild(selfPath, dll.File(L"Quelbrand.dll"),
                             std::vector<std::wstring>(40, L"set:i:1=0"));
  ASSERT_NE(writer, nullptr);
  int reads = 0;
  // A wait of zero milliseconds only asks whether the child is still running, so reading goes on
  // until it ends.
  while (WaitForSingleObject(writer, 0) == WAIT_TIMEOUT) {
    std::string bytes = ReadFileBytes(file);
    // This must come before the next check: on an empty string size() - 2 wraps round and substr
    // throws.
    ASSERT_FALSE(bytes.empty()) << "after " << reads << " reads";
    ASSERT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
    ++reads;
  }
  // Starts as a failure, so a call that does not fill it in cannot pass for success.
  DWORD code = 1;
  GetExitCodeProcess(writer, &code);
  CloseHandle(writer);
  EXPECT_EQ(code, 0u);
}

// Lines below 64 levels carry no indentation: a million levels save at a
// small multiple of their size.
TEST_F(Exports, MillionLevelsNeitherOverflowNorGrow) {
  ASSERT_TRUE(dll.ok());
  const std::wstring file = dll.File(L"Quelbrand.xml");
  // With one tab a level, the opening lines alone would need 1,000,000 * 999,999 / 2 tabs, about
  // 500 billion, which is what the bound of four times the input rules out.
  const std::string deep = testing_support::Nested<std::string>(1000000, true);
  ASSERT_TRUE(WriteFileBytes(file, deep));
  // Asking first makes the library load the deep file before there is anything to save.
  EXPECT_EQ(dll.find(0, L"StartTime"), 0);
  EXPECT_EQ(dll.setters[0](0, &kDecember5), 0);
  EXPECT_LE(ReadFileBytes(file).size(), 4 * deep.size());
  EXPECT_EQ(dll.find(0, L"StartTime"), 1);
}

TEST_F(Exports, MillionUnclosedLevelsAreTornDownInTheHostThread) {
  ASSERT_TRUE(dll.ok());
  const std::wstring file = dll.File(L"Quelbrand.xml");
  const std::string deep = testing_support::Nested<std::string>(1000000, false);
  ASSERT_TRUE(WriteFileBytes(file, deep));
  // The unclosed text cannot be used, so the set starts afresh and succeeds. Freeing a million
  // nested levels by recursion could exhaust the stack of the calling thread, which here is the
  // test's own.
  EXPECT_EQ(dll.setters[0](0, &kDecember5), 0);
  EXPECT_EQ(ParamFile(), kHundredByteFile);
  // The unusable text is kept byte for byte in the .bak file, so nothing that was in the folder is
  // lost.
  EXPECT_EQ(ReadFileBytes(dll.File(L"Quelbrand.xml.bak")), deep);
}

}  // namespace
