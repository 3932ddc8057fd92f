// Processes and threads that share one parameter file through the real
// DLL: every set that answers 0 is in the file at the end.
#include <gtest/gtest.h>

#include <atomic>

#include "../../api/setters.h"
#include "wine_support.h"

using namespace wine;

namespace {

const wchar_t kSetterLetters[] = L"sidb";
const char* const kCodes[4] = {"QX", "ZUL", "KOV", "YAN"};

class SharedFile : public ::testing::Test {
 protected:
  SharedFile() : dll(MakeScratchFolder()) {}
  std::wstring Dll() const { return dll.File(L"Quelbrand.dll"); }
  std::string Group(int row) const {
    const std::string text = ReadFileBytes(dll.File(L"Quelbrand.xml"));
    const std::string code = kCodes[row];
    size_t start = text.find("<" + code + ">"), end = text.find("</" + code + ">");
    return start == std::string::npos || end == std::string::npos ? "" : text.substr(start, end - start);
  }
  bool Holds(int row, int key, int year) const {
    const std::string slot = std::string("<") + quelbrand::kSetters[key].keyText + ">" + std::to_string(year) + "-12-5 18:22:22<";
    return Group(row).find(slot) != std::string::npos;
  }
  // A child's steps: `count` sets of one key (its setter's letter) in one
  // row, of the years 2001 on, each to answer 0.
  static std::vector<std::wstring> SetsOfOnePlace(wchar_t letter, int row, int count) {
    std::vector<std::wstring> steps;
    for (int i = 1; i <= count; ++i) {
      steps.push_back(std::wstring(L"set:") + letter + L":" + std::to_wstring(row) + L"@" +
                      std::to_wstring(i) + L"=0");
    }
    return steps;
  }
  static void ExpectEachToAnswerZero(const std::vector<HANDLE>& children) {
    for (HANDLE child : children) {
      ASSERT_EQ(WaitForSingleObject(child, 120000), WAIT_OBJECT_0);
      DWORD code = 1;
      GetExitCodeProcess(child, &code);
      EXPECT_EQ(code, 0u) << "every set answered 0";
      CloseHandle(child);
    }
  }
  // An event name of this test's own: named objects are shared by the prefix.
  std::wstring Event(const wchar_t* what) const {
    return L"quelbrand-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" + what;
  }
  LoadedDll dll;
};

TEST_F(SharedFile, InterleavedProcessesKeepEachOthersGroups) {
  ASSERT_TRUE(dll.ok());
  const std::wstring aSet = Event(L"a-set"), bDone = Event(L"b-done");
  // Held here, so that an event outlives the child that signals it.
  HANDLE events[2] = {CreateEventW(nullptr, TRUE, FALSE, aSet.c_str()),
                      CreateEventW(nullptr, TRUE, FALSE, bDone.c_str())};
  HANDLE a = StartChild(selfPath, Dll(),
                        {L"set:s:0@1=0", L"signal:" + aSet, L"await:" + bDone, L"set:s:0@2=0"});
  HANDLE b = StartChild(selfPath, Dll(), {L"await:" + aSet, L"set:s:1@3=0", L"signal:" + bDone});
  ASSERT_TRUE(a && b);
  HANDLE both[2] = {a, b};
  ASSERT_EQ(WaitForMultipleObjects(2, both, TRUE, 60000), WAIT_OBJECT_0);
  DWORD codeA = 1, codeB = 1;
  GetExitCodeProcess(a, &codeA);
  GetExitCodeProcess(b, &codeB);
  CloseHandle(a);
  CloseHandle(b);
  for (HANDLE event : events) CloseHandle(event);
  EXPECT_EQ(codeA, 0u);
  EXPECT_EQ(codeB, 0u);
  EXPECT_TRUE(Holds(0, 0, 2002));
  EXPECT_TRUE(Holds(1, 0, 2003)) << "A's second set kept B's group";
}

// The name of the lock that 1.0.0 takes for a folder, by its fixed rule: a
// 64-bit FNV-1a hash of the folder's final path in upper case.
std::wstring OlderLockName(const std::wstring& folder) {
  HANDLE handle = CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  wchar_t final[1024];
  DWORD length = GetFinalPathNameByHandleW(handle, final, 1024, 0);
  CloseHandle(handle);
  LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, final, static_cast<int>(length), final,
               static_cast<int>(length));
  uint64_t hash = 0xCBF29CE484222325ull;
  for (DWORD i = 0; i < length; ++i) {
    hash = (hash ^ (final[i] & 0xFF)) * 0x100000001B3ull;
    hash = (hash ^ (final[i] >> 8)) * 0x100000001B3ull;
  }
  wchar_t hex[17];
  swprintf(hex, 17, L"%016llX", static_cast<unsigned long long>(hash));
  return std::wstring(L"Global\\Quelbrand-file-lock-") + hex;
}

std::string LogBesideThisProgram() {
  return ReadFileBytes(selfPath.substr(0, selfPath.rfind(L'\\') + 1) + L"Lumo.log");
}

// Another process holds the lock of 1.0.0 for ever (any process may): four
// processes setting their own rows lose nothing and wait for it once each,
// briefly, never the bound.
TEST_F(SharedFile, OlderLockHeldForEverCostsNoSet) {
  ASSERT_TRUE(dll.ok());
  HANDLE held = CreateMutexW(nullptr, TRUE, OlderLockName(dll.folder).c_str());
  ASSERT_NE(held, nullptr);
  ASSERT_NE(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS)) << "held by this test alone";
  const size_t logBefore = LogBesideThisProgram().size();
  std::vector<HANDLE> children;
  for (int row = 0; row < 4; ++row) {
    children.push_back(StartChild(selfPath, Dll(), SetsOfOnePlace(L'i', row, 10)));
    ASSERT_NE(children.back(), nullptr);
  }
  ExpectEachToAnswerZero(children);
  ReleaseMutex(held);
  CloseHandle(held);
  for (int row = 0; row < 4; ++row) EXPECT_TRUE(Holds(row, 1, 2010)) << "row " << row;
  const std::string log = LogBesideThisProgram().substr(logBefore);
  EXPECT_EQ(log.find("held too long"), std::string::npos) << log;
  int said = 0;
  for (size_t at = log.find("lock of older versions"); at != std::string::npos;
       at = log.find("lock of older versions", at + 1)) {
    ++said;
  }
  EXPECT_GE(said, 1) << log;
  EXPECT_LE(said, 4) << "once per process: " << log;
}

TEST_F(SharedFile, EightProcessesEachOnItsOwnPlace) {
  ASSERT_TRUE(dll.ok());
  constexpr int kSets = 50;
  std::vector<HANDLE> children;
  for (int p = 0; p < 8; ++p) {
    children.push_back(StartChild(selfPath, Dll(), SetsOfOnePlace(kSetterLetters[p / 4], p % 4, kSets)));
    ASSERT_NE(children.back(), nullptr);
  }
  ExpectEachToAnswerZero(children);
  for (int p = 0; p < 8; ++p) EXPECT_TRUE(Holds(p % 4, p / 4, 2000 + kSets)) << "process " << p;
}

// One thread's part of the sixteen: forty sets at its own place. System
// threads, as a host starts them: the DLL's compiler has no std::thread.
struct FortySets {
  Setter setter;
  int row;
  std::atomic<int>* failures;
};

DWORD WINAPI SetFortyTimes(void* argument) {
  const FortySets& work = *static_cast<const FortySets*>(argument);
  for (int i = 1; i <= 40; ++i) {
    SYSTEMTIME time = Time(2000 + i, 12, 5, 18, 22, 22);
    if (work.setter(work.row, &time) != 0) ++*work.failures;
  }
  return 0;
}

TEST_F(SharedFile, SixteenThreadsOfOneProcess) {
  ASSERT_TRUE(dll.ok());
  constexpr int kThreads = 16;
  std::atomic<int> failures{0};
  FortySets work[kThreads];
  std::vector<HANDLE> threads;
  for (int t = 0; t < kThreads; ++t) {
    work[t] = FortySets{dll.setters[t / 4].raw, t % 4, &failures};
    if (HANDLE thread = CreateThread(nullptr, 0, SetFortyTimes, &work[t], 0, nullptr)) {
      threads.push_back(thread);
    }
  }
  const DWORD started = static_cast<DWORD>(threads.size());
  EXPECT_EQ(WaitForMultipleObjects(started, threads.data(), TRUE, INFINITE), WAIT_OBJECT_0);
  for (HANDLE thread : threads) CloseHandle(thread);
  ASSERT_EQ(threads.size(), static_cast<size_t>(kThreads)) << "every thread started";
  EXPECT_EQ(failures, 0);
  for (int t = 0; t < kThreads; ++t) EXPECT_TRUE(Holds(t % 4, t / 4, 2040)) << "thread " << t;
}

TEST_F(SharedFile, FindNodeSeesWhatAnotherProcessSaved) {
  ASSERT_TRUE(dll.ok());
  EXPECT_EQ(dll.find(2, L"DeadlineTime"), 0);
  ASSERT_EQ(RunChild(selfPath, Dll(), {L"set:d:2=0"}), 0u);
  EXPECT_EQ(dll.find(2, L"DeadlineTime"), 1);
  EXPECT_EQ(dll.find(2, L"StartTime"), 0);
}

}  // namespace
