// Shared by the native suites: wide-text helpers, a scratch folder, and an
// OS table whose file operations can be made to fail one by one.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "../../store/param_store.h"
#include "../../log/log_file.h"
#include "../../files/file_io.h"
#include "../../platform/host.h"

namespace testing_support {

std::u16string W(const std::string& ascii);
std::string N(const std::u16string& wide);  // UTF-8, for messages and paths

std::string ReadBytes(const std::string& path);  // "" when missing
void WriteBytes(const std::string& path, const std::string& bytes);
bool Exists(const std::string& path);
std::vector<std::string> ListFolder(const std::string& folder);
// The names a save makes for a while beside the file (temporary files and
// the complete copy), of those in `folder`.
std::vector<std::string> SideFiles(const std::string& folder);

// The table of the FakeOs alive, or the system's: FakeOs::SharedTable().
const platform::OsServices& CurrentOs();

// The folder of `path`, opened through CurrentOs, and the file's bare name
// there: how the library names the files it works on.
struct PlacedFile {
  platform::Folder folder;
  std::u16string name;
};
PlacedFile Place(const std::string& path);

// A new empty folder, removed with everything in it at the end.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  const std::string& path() const { return root; }
  std::string File(const std::string& name) const { return root + "/" + name; }
  std::u16string WideFile(const std::string& name) const { return W(File(name)); }

 private:
  std::string root;
};

// When a hooked service fails, counted over its calls (0 is the first).
// One type for every service, as a fault-injecting table does it.
struct Fault {
  std::atomic<int> calls{0};  // calls so far, failed ones included; threads may share a fake
  int from = -1;  // the first call that fails; -1: none does
  int times = -1;  // how many fail from there on; -1: every later one
  platform::FileStatus status = platform::FileStatus::Failed;  // for services that answer one
  uint32_t code = 0;  // the system's code a failing service answers with its status

  platform::SystemError Answer() const { return {status, code}; }

  void Never() { from = -1; }
  void Once(int at, platform::FileStatus answer = platform::FileStatus::Failed) {
    Set(at, 1, answer);
  }
  void From(int at, platform::FileStatus answer = platform::FileStatus::Failed) {
    Set(at, -1, answer);
  }
  // From the next call on.
  void Now(platform::FileStatus answer = platform::FileStatus::Failed) { From(calls, answer); }
  // Counts one call; true when it is to fail.
  bool Strikes();

 private:
  void Set(int at, int count, platform::FileStatus answer) {
    from = at;
    times = count;
    status = answer;
  }
};

// The system's table with fakes for where things lie and the clock, and a
// Fault on each file service, in force while it lives; one made while
// another lives takes over until it goes.
struct FakeOs {
  FakeOs();
  ~FakeOs();
  FakeOs(const FakeOs&) = delete;
  FakeOs& operator=(const FakeOs&) = delete;

  static FakeOs* current;
  // The one table the library under test is made over, so that it keeps
  // working when a case puts another FakeOs in place for a while: each
  // FakeOs fills it while it lives and gives back what was there before.
  // Without one alive it is the system's.
  static platform::OsServices& SharedTable();
  platform::OsServices& table;

  std::u16string libraryPath;     // empty: the system cannot say
  std::u16string executablePath;  // empty: the system cannot say
  platform::SystemTime time{2016, 12, 1, 5, 9, 7, 3, 45};

  // A failing call answers its Fault's status, false, or nothing, without
  // reaching the system; a failing close still closes. readKeepings strikes
  // the keepings that fileFacts gives, as a refused security query would.
  Fault openRead, createExclusive, openAppend, openExisting, read, write, seek, truncate, flush,
      close, replace, renameNew, remove, fileFacts, linkAt, readKeepings, applyKeepings,
      listFolder, createOlderLock, lockByte, pathKind, pathStamp, openFileFacts, lookAt, fileStamp;
  // Runs before every file service of the table that the fake passes on:
  // a test that changes the disk there does so between any check the
  // library makes and the use it makes of it.
  std::function<void()> beforeFileCall;
  Fault shortWrite;  // the failing write moves half its bytes, later ones none (a full disk)
  Fault shortRead;   // the failing read finds the end of the file sooner than its size said
  uint64_t reportedSize = UINT64_MAX;  // not UINT64_MAX: the size files claim
  // What saves read from old files and gave to new ones, in call order.
  std::vector<std::string> keepingsRead;
  std::vector<std::pair<std::u16string, std::string>> keepingsApplied;  // (name, keepings)
  int sleeps = 0;
  int64_t fileClockAt = 0;  // not 0: the file clock stands still there (100 ns ticks)
  // Not 0: sleeps take no time but move the monotonic clock by whole timer
  // ticks of this length (Windows' default is 15,625), so that a wait is
  // timed as it would be there.
  uint64_t tickMicroseconds = 0;
  uint64_t clockMicroseconds = 0;

  // The log's mutex is real only where a test asks: suites run side by
  // side, and one that holds it on purpose must not slow another. The
  // older versions' lock is always the system's, and none of these counts
  // it. A try of the fake mutex answers waitResult.
  platform::WaitResult waitResult = platform::WaitResult::Acquired;
  bool useRealMutex = false;
  int mutexTries = 0, mutexReleases = 0;
  // The bytes of byte-range locks tried, in call order.
  std::vector<uint64_t> lockByteTries;
  std::function<void(platform::WaitResult)> afterLockByte;  // runs once each lock was tried
  // Whether this process holds the file lock's byte now, and how often the
  // log's mutex was tried meanwhile (a record waits until it is let go).
  bool fileLockHeld = false;
  int logWaitsUnderTheFileLock = 0;
  std::set<platform::MutexHandle> olderLocks;  // made by createOlderLock and not closed

 private:
  FakeOs* before;
  platform::OsServices tableBefore;
};

// One process's library, as the shipped one has it: the log and the store
// over one table.
struct TestLibrary {
  explicit TestLibrary(const platform::OsServices& os) : log(os), store(os, log) {}
  LogFile log;
  paramstore::ParamStore store;
};
// The library the calls below go to, made at the first over CurrentOs().
TestLibrary& Library();
// Forgets the library, as a new process would start: the next call makes
// a new one.
void NewProcess();
// Whether the parameter file at `path` holds `time` under `key` in the
// group of `productIndex`, as a set that answered 0 promises. The text is
// written out here, apart from the library's own formatting.
::testing::AssertionResult FileHoldsTime(const std::string& path, int32_t productIndex,
                                         const char16_t* key, const platform::SystemTime& time);
// A set's result as the caller is promised it: a 0 whose time the file
// does not hold is a failure of the test that made the call.
void ExpectKeptIfStored(int32_t result, int32_t productIndex, const char16_t* key,
                        const platform::SystemTime* time);
// The exports' calls, and a record of the log, on Library(). Every 0 that
// SetTime answers is checked against the file's bytes. (Find is the
// FindNode export's, named apart from the public header's declaration.)
int32_t SetTime(int32_t productIndex, const char16_t* key, const platform::SystemTime* time);
// The set alone, for a test that checks its result itself (where checking
// the file would itself allocate under a countdown of allocations), or one
// that changes the file under the set, so that the bytes at its name no
// longer show what the set saved.
int32_t SetTimeUnchecked(int32_t productIndex, const char16_t* key,
                         const platform::SystemTime* time);
bool Find(int32_t productIndex, const char16_t* key);
void LogRecord(const char* routine, const char* format, ...);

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

// Runs `body` in a forked child that starts as a new process of the
// library would (no document, no log); answers its exit status, or -1.
// `body` answers whether the child did all it should.
pid_t StartChildProcess(const std::function<bool()>& body);
int WaitForChild(pid_t child);
int RunChildProcess(const std::function<bool()>& body);

// The 100-byte file of one group "QX" with "StartTime" 2016-12-5 18:22:22.
extern const std::string kHundredByteFile;
platform::SystemTime Time(int year, int month, int day, int hour, int minute, int second);

}  // namespace testing_support
