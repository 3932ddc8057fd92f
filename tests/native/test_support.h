// Shared by the native suites: wide-text helpers, a scratch folder, and an
// OS table whose file operations can be made to fail one by one.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../../platform/platform.h"

namespace testing_support {

std::u16string W(const std::string& ascii);
std::string N(const std::u16string& wide);  // UTF-8, for messages and paths

std::string ReadBytes(const std::string& path);  // "" when missing
void WriteBytes(const std::string& path, const std::string& bytes);
bool Exists(const std::string& path);
std::vector<std::string> ListFolder(const std::string& folder);

// A new empty folder, removed with everything in it at the end.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  std::u16string WideFile(const std::string& name) const { return W(File(name)); }

 private:
  std::string path_;
};

// The system's table with hooks: each hook, when set, decides in place of
// the system. Installed for the life of the object.
struct FakeOs {
  FakeOs();
  ~FakeOs();
  FakeOs(const FakeOs&) = delete;
  FakeOs& operator=(const FakeOs&) = delete;

  static FakeOs* current;
  platform::OsServices table;

  std::u16string libraryPath;     // empty: the system cannot say
  std::u16string executablePath;  // empty: the system cannot say
  platform::SystemTime time{2016, 12, 1, 5, 9, 7, 3, 45};

  // Failures to inject. Counters say how many calls of a kind go through
  // before the failure starts (-1: never fail).
  int failOpenReadAfter = -1;
  platform::FileStatus openReadFailure = platform::FileStatus::Failed;
  int failCreateAfter = -1;
  platform::FileStatus createFailure = platform::FileStatus::Failed;
  int failOpenWriteAfter = -1;
  int shortWriteAfter = -1;  // that write moves half its bytes, later ones none
  int failWriteAfter = -1;
  int failFlushAfter = -1;
  int failCloseAfter = -1;
  int failReplaceAfter = -1;
  platform::FileStatus replaceFailure = platform::FileStatus::Failed;
  int shortReadAfter = -1;
  uint64_t reportedSize = UINT64_MAX;  // not UINT64_MAX: the size files claim
  // The machine-wide mutex is real only where a test asks: suites run side
  // by side, and one that holds it on purpose must not slow another.
  platform::WaitResult waitResult = platform::WaitResult::Acquired;
  bool useRealMutex = false;

  int openReads = 0, creates = 0, openWrites = 0, writes = 0, flushes = 0, closes = 0,
      replaces = 0, reads = 0, sleeps = 0, mutexWaits = 0, mutexReleases = 0;
};

// Fresh library state around each test: a scratch folder that holds the
// library and the host, a fake OS table, no document and no log yet.
class StoreTest : public ::testing::Test {
 protected:
  StoreTest();
  ~StoreTest() override;
  std::string ParamFile() const { return folder.File("Quelbrand.xml"); }
  std::string LogText() const { return ReadBytes(folder.File("Lumo.log")); }
  // Forgets the document and the log, as a new process would start.
  void NewProcess();

  ScratchFolder folder;
  FakeOs os;
};

// The 100-byte file of one group "QX" with "StartTime" 2016-12-5 18:22:22.
extern const std::string kHundredByteFile;
platform::SystemTime Time(int year, int month, int day, int hour, int minute, int second);

}  // namespace testing_support
