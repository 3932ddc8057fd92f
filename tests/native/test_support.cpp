#include "test_support.h"

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <type_traits>
#include <sstream>

#include <cstdarg>
#include <memory>
#include <mutex>

namespace testing_support {

std::u16string W(const std::string& text) { return platform::FromUtf8(text); }

std::string N(const std::u16string& wide) {
  std::string out;
  return platform::ToUtf8(wide.c_str(), out) ? out : "<lone surrogate>";
}

// A file that cannot be opened gives an empty string, the same as an empty file; Exists tells the
// two apart.
std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

bool Exists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

// Sorted by byte value, since readdir promises no order and tests compare whole lists. A folder
// that cannot be opened gives an empty list.
std::vector<std::string> ListFolder(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (dirent* entry = ::readdir(dir)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

namespace {

void RemoveTree(const std::string& path) {
  struct stat info {};
  // lstat does not follow a symbolic link, so the link itself is removed and not what it points
  // to.
  if (::lstat(path.c_str(), &info) != 0) return;
  if (S_ISDIR(info.st_mode)) {
    ::chmod(path.c_str(), 0700);
    for (const std::string& name : ListFolder(path)) RemoveTree(path + "/" + name);
    ::rmdir(path.c_str());
  } else {
    ::unlink(path.c_str());
  }
}

FakeOs& Fake() { return *FakeOs::current; }

// A service of the table passed through to the system, unless its Fault
// strikes: then it answers as a failure of its kind would.
template <auto Slot>
struct Hooked;

template <typename Result, typename... Args,
          platform::Entry<Result(Args...)> platform::OsServices::*Slot>
struct Hooked<Slot> {
  static inline Fault FakeOs::*fault = nullptr;

  static Result Call(Args... args) {
    if (Fake().beforeFileCall) Fake().beforeFileCall();
    Fault& f = Fake().*fault;
    if (f.Strikes()) {
      if constexpr (std::is_same_v<Result, platform::SystemError>) {
        return f.Answer();
      }
      else if constexpr (!std::is_void_v<Result>) return Result{};
      else return;
    }
    return (platform::SystemOs().*Slot)(args...);
  }

  static void Install(platform::OsServices& table, Fault FakeOs::*which) {
    fault = which;
    table.*Slot = &Call;
  }
};

}  // namespace

std::vector<std::string> SideFiles(const std::string& folder) {
  std::vector<std::string> names;
  for (const std::string& name : ListFolder(folder)) {
    if (name.rfind("~qb-", 0) == 0) names.push_back(name);
  }
  return names;
}

const platform::OsServices& CurrentOs() { return FakeOs::SharedTable(); }

PlacedFile Place(const std::string& path) {
  PlacedFile placed;
  EXPECT_FALSE(platform::OpenFolderOf(CurrentOs(), W(path).c_str(), placed.folder, placed.name).Failed())
      << path;
  return placed;
}

ScratchFolder::ScratchFolder() {
  char pattern[] = "/tmp/quelbrand-test-XXXXXX";
  root = ::mkdtemp(pattern);
}

ScratchFolder::~ScratchFolder() { RemoveTree(root); }

FakeOs* FakeOs::current = nullptr;

bool Fault::Strikes() {
  int call = calls++;
  return from >= 0 && call >= from && (times < 0 || call < from + times);
}

platform::OsServices& FakeOs::SharedTable() {
  static platform::OsServices shared = platform::SystemOs();
  return shared;
}

FakeOs::FakeOs() : table(SharedTable()), before(current), tableBefore(SharedTable()) {
  table = platform::SystemOs();
  current = this;
  using platform::OsServices;
  Hooked<&OsServices::createExclusive>::Install(table, &FakeOs::createExclusive);
  Hooked<&OsServices::openAppend>::Install(table, &FakeOs::openAppend);
  Hooked<&OsServices::openExisting>::Install(table, &FakeOs::openExisting);
  Hooked<&OsServices::seek>::Install(table, &FakeOs::seek);
  Hooked<&OsServices::truncate>::Install(table, &FakeOs::truncate);
  Hooked<&OsServices::flush>::Install(table, &FakeOs::flush);
  Hooked<&OsServices::replace>::Install(table, &FakeOs::replace);
  Hooked<&OsServices::renameNew>::Install(table, &FakeOs::renameNew);
  Hooked<&OsServices::remove>::Install(table, &FakeOs::remove);
  Hooked<&OsServices::linkAt>::Install(table, &FakeOs::linkAt);
  Hooked<&OsServices::listFolder>::Install(table, &FakeOs::listFolder);
  Hooked<&OsServices::pathKind>::Install(table, &FakeOs::pathKind);
  Hooked<&OsServices::pathStamp>::Install(table, &FakeOs::pathStamp);
  // The claimed size shows in an open file's facts too, whose stamp a set
  // judges the file by, whether they come with its open or after.
  table.openRead = +[](platform::FolderHandle folder, const char16_t* name,
                       platform::FileHandle* file, platform::FileFacts* facts) {
    FakeOs& f = Fake();
    if (f.beforeFileCall) f.beforeFileCall();
    if (f.openRead.Strikes()) return f.openRead.Answer();
    const platform::SystemError status = platform::SystemOs().openRead(folder, name, file, facts);
    if (!status.Failed() && facts && facts->kind != platform::PathKind::Missing &&
        f.reportedSize != UINT64_MAX) {
      facts->stamp.size = f.reportedSize;
    }
    return status;
  };
  table.openFileFacts = +[](platform::FileHandle file, platform::FileFacts* facts) {
    FakeOs& f = Fake();
    if (f.beforeFileCall) f.beforeFileCall();
    if (f.openFileFacts.Strikes()) return f.openFileFacts.Answer();
    const platform::SystemError status = platform::SystemOs().openFileFacts(file, facts);
    if (!status.Failed() && f.reportedSize != UINT64_MAX) {
      facts->stamp.size = f.reportedSize;
    }
    return status;
  };
  // The keepings come with a file's facts; readKeepings makes them
  // unreadable, as a refused security query would.
  table.fileFacts = +[](platform::FolderHandle folder, const char16_t* name,
                        platform::FileFacts* facts) {
    FakeOs& f = Fake();
    if (f.beforeFileCall) f.beforeFileCall();
    if (f.fileFacts.Strikes()) return f.fileFacts.Answer();
    const platform::SystemError status = platform::SystemOs().fileFacts(folder, name, facts);
    if (!status.Failed() && !facts->keepings.empty()) {
      if (f.readKeepings.Strikes()) {
        facts->keepings.clear();
      } else {
        f.keepingsRead.push_back(facts->keepings);
      }
    }
    return status;
  };
  table.applyKeepings = +[](platform::FileHandle file, platform::FolderHandle folder,
                            const char16_t* name, const std::string& keepings) {
    FakeOs& f = Fake();
    if (f.applyKeepings.Strikes()) return f.applyKeepings.Answer();
    f.keepingsApplied.emplace_back(name, keepings);
    return platform::SystemOs().applyKeepings(file, folder, name, keepings);
  };
  table.createOlderLock = +[](const char16_t* path, bool global) {
    FakeOs& f = Fake();
    if (f.createOlderLock.Strikes()) return platform::kNoMutex;
    const platform::MutexHandle lock = platform::SystemOs().createOlderLock(path, global);
    if (lock != platform::kNoMutex) f.olderLocks.insert(lock);
    return lock;
  };
  table.tryLockByte = +[](platform::FileHandle file, uint64_t offset) {
    FakeOs& f = Fake();
    f.lockByteTries.push_back(offset);
    if (f.lockByte.Strikes()) return platform::WaitResult::Failed;
    const platform::WaitResult result = platform::SystemOs().tryLockByte(file, offset);
    if (offset == 0 && result == platform::WaitResult::Acquired) f.fileLockHeld = true;
    if (f.afterLockByte) f.afterLockByte(result);
    return result;
  };
  table.unlockByte = +[](platform::FileHandle file, uint64_t offset) {
    if (offset == 0) Fake().fileLockHeld = false;
    platform::SystemOs().unlockByte(file, offset);
  };

  table.libraryPath = +[](std::u16string& path) {
    path = Fake().libraryPath;
    return !path.empty();
  };
  table.executablePath = +[](std::u16string& path) {
    path = Fake().executablePath;
    return !path.empty();
  };
  table.localTime = +[](platform::SystemTime* time) { *time = Fake().time; };
  table.fileClock = +[] {
    return Fake().fileClockAt ? Fake().fileClockAt : platform::SystemOs().fileClock();
  };
  table.sleepMilliseconds = +[](unsigned milliseconds) {
    FakeOs& f = Fake();
    ++f.sleeps;
    if (f.tickMicroseconds == 0) return platform::SystemOs().sleepMilliseconds(milliseconds);
    // A sleep lasts whole timer ticks, at least one.
    const uint64_t asked = uint64_t{milliseconds} * 1000;
    f.clockMicroseconds += std::max<uint64_t>(1, (asked + f.tickMicroseconds - 1) / f.tickMicroseconds) *
                           f.tickMicroseconds;
  };
  table.monotonicMilliseconds = +[] {
    const FakeOs& f = Fake();
    return f.tickMicroseconds == 0 ? platform::SystemOs().monotonicMilliseconds()
                                   : f.clockMicroseconds / 1000;
  };
  table.fileSize = +[](platform::FileHandle file, uint64_t* size) {
    if (Fake().reportedSize != UINT64_MAX) {
      *size = Fake().reportedSize;
      return platform::kNoError;
    }
    return platform::SystemOs().fileSize(file, size);
  };
  // The claimed size shows in the file's stamp as well, and in a look by name.
  table.fileStamp = +[](platform::FileHandle file, platform::FileStamp* stamp) {
    if (Fake().fileStamp.Strikes()) return Fake().fileStamp.Answer();
    if (const platform::SystemError error = platform::SystemOs().fileStamp(file, stamp);
        error.Failed()) {
      return error;
    }
    if (Fake().reportedSize != UINT64_MAX) stamp->size = Fake().reportedSize;
    return platform::kNoError;
  };
  table.lookAt = +[](platform::FolderHandle folder, const char16_t* name,
                     platform::FileStamp* stamp) {
    if (Fake().lookAt.Strikes()) return Fake().lookAt.Answer();
    const platform::SystemError status = platform::SystemOs().lookAt(folder, name, stamp);
    if (!status.Failed() && Fake().reportedSize != UINT64_MAX) {
      stamp->size = Fake().reportedSize;
    }
    return status;
  };
  // Reads and writes have a second way to fail: moving fewer bytes.
  table.read = +[](platform::FileHandle file, void* buffer, uint32_t count, uint32_t* done) {
    FakeOs& f = Fake();
    *done = 0;
    if (f.read.Strikes()) return f.read.Answer();
    if (f.shortRead.Strikes()) return platform::kNoError;
    return platform::SystemOs().read(file, buffer, count, done);
  };
  table.write = +[](platform::FileHandle file, const void* data, uint32_t count, uint32_t* done) {
    FakeOs& f = Fake();
    *done = 0;
    if (f.write.Strikes()) return f.write.Answer();
    const bool firstShort = f.shortWrite.calls == f.shortWrite.from;
    if (f.shortWrite.Strikes()) {
      if (!firstShort || count < 2) return platform::kNoError;
      return platform::SystemOs().write(file, data, count / 2, done);
    }
    return platform::SystemOs().write(file, data, count, done);
  };
  // A failed close still lets go of the file, as the system's does.
  table.close = +[](platform::FileHandle file) {
    const platform::SystemError closed = platform::SystemOs().close(file);
    return Fake().close.Strikes() ? Fake().close.Answer() : closed;
  };
  table.tryMutex = +[](platform::MutexHandle mutex) {
    FakeOs& f = Fake();
    if (f.olderLocks.count(mutex)) return platform::SystemOs().tryMutex(mutex);
    ++f.mutexTries;
    if (f.fileLockHeld) ++f.logWaitsUnderTheFileLock;
    if (f.useRealMutex) return platform::SystemOs().tryMutex(mutex);
    return f.waitResult;
  };
  // A closed handle's number may come back for another mutex.
  table.closeMutex = +[](platform::MutexHandle mutex) {
    Fake().olderLocks.erase(mutex);
    platform::SystemOs().closeMutex(mutex);
  };
  table.releaseMutex = +[](platform::MutexHandle mutex) {
    if (Fake().olderLocks.count(mutex)) return platform::SystemOs().releaseMutex(mutex);
    ++Fake().mutexReleases;
    if (Fake().useRealMutex) platform::SystemOs().releaseMutex(mutex);
  };
}

FakeOs::~FakeOs() {
  table = tableBefore;
  current = before;
}

namespace {
std::mutex libraryMaking;  // threads of one case may make the first call together
std::unique_ptr<TestLibrary> library;
}  // namespace

TestLibrary& Library() {
  std::lock_guard<std::mutex> making(libraryMaking);
  if (!library) library = std::make_unique<TestLibrary>(CurrentOs());
  return *library;
}

// Takes no lock, so no other thread may be using the library at this point. References obtained
// from Library() are dead afterwards.
void NewProcess() { library.reset(); }

namespace {
// As the exports make the instance: out of memory fails the call, not the host.
TestLibrary* MadeLibrary() {
  try {
    return &Library();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
}  // namespace

::testing::AssertionResult FileHoldsTime(const std::string& path, int32_t productIndex,
                                         const char16_t* key, const platform::SystemTime& time) {
  const std::string code = N(paramstore::ProductCodes[productIndex]);
  const std::string text = std::to_string(time.wYear) + "-" + std::to_string(time.wMonth) + "-" +
                           std::to_string(time.wDay) + " " + std::to_string(time.wHour) + ":" +
                           std::to_string(time.wMinute) + ":" + std::to_string(time.wSecond);
  const std::string element = "<" + N(key) + ">" + text + "</" + N(key) + ">";
  // Any element of the group's name will do (a group may have attributes,
  // and one inside another element is no group): a result 0 that saved
  // nothing leaves the element in none of them.
  const std::string bytes = ReadBytes(path);
  for (size_t start = bytes.find("<" + code); start != std::string::npos;
       start = bytes.find("<" + code, start + 1)) {
    const char after = start + 1 + code.size() < bytes.size() ? bytes[start + 1 + code.size()] : 0;
    if (after != '>' && after != ' ') continue;
    const size_t end = bytes.find("</" + code + ">", start);
    if (end != std::string::npos && bytes.substr(start, end - start).find(element) != std::string::npos) {
      return ::testing::AssertionSuccess();
    }
  }
  return ::testing::AssertionFailure()
         << path << " does not hold " << element << " in group " << code << ": " << bytes;
}

void ExpectKeptIfStored(int32_t result, int32_t productIndex, const char16_t* key,
                        const platform::SystemTime* time) {
  if (result != 0) return;
  const std::u16string& path = Library().store.XMLFilePath;
  EXPECT_TRUE(FileHoldsTime(N(path), productIndex, key, *time)) << "the set answered 0";
}

int32_t SetTimeUnchecked(int32_t productIndex, const char16_t* key,
                         const platform::SystemTime* time) {
  TestLibrary* made = MadeLibrary();
  return made ? made->store.SetTime(productIndex, key, time) : 1;
}

int32_t SetTime(int32_t productIndex, const char16_t* key, const platform::SystemTime* time) {
  const int32_t result = SetTimeUnchecked(productIndex, key, time);
  ExpectKeptIfStored(result, productIndex, key, time);
  return result;
}

bool Find(int32_t productIndex, const char16_t* key) {
  TestLibrary* made = MadeLibrary();
  return made && made->store.FindNode(productIndex, key);
}

void LogRecord(const char* routine, const char* format, ...) {
  TestLibrary* made = MadeLibrary();
  if (!made) return;
  va_list arguments;
  va_start(arguments, format);
  made->log.RecordList(routine, format, arguments);
  va_end(arguments);
}

StoreTest::StoreTest() {
  os.libraryPath = folder.WideFile("libquelbrand.so");
  os.executablePath = folder.WideFile("host");
  testing_support::NewProcess();
}

// This body runs before the members are destroyed, so the library closes while its folder and the
// fake system are still there.
StoreTest::~StoreTest() { testing_support::NewProcess(); }

// The qualified name is needed: a plain NewProcess() here would find this member and call itself
// without end.
void StoreTest::NewProcess() { testing_support::NewProcess(); }

pid_t StartChildProcess(const std::function<bool()>& body) {
  pid_t child = ::fork();
  if (child != 0) return child;
  // The parent's library is the parent's: released without a word, as a
  // new process never had it.
  (void)library.release();
  bool done = false;
  try {
    // A check that failed in the child (a 0 whose time the file does not
    // hold) fails the child as well.
    done = body() && !::testing::Test::HasFailure();
  } catch (...) {
  }
  ::_exit(done ? 0 : 1);
}

int WaitForChild(pid_t child) {
  int status = 0;
  // A negative pid is ruled out first, because waitpid(-1) would wait for any child. The answer -1
  // covers a failed fork, a failed wait and a child ended by a signal.
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

int RunChildProcess(const std::function<bool()>& body) { return WaitForChild(StartChildProcess(body)); }

const std::string kHundredByteFile =
    "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
    "<QX>\r\n"
    "\t<StartTime>2016-12-5 18:22:22</StartTime>\r\n"
    "</QX>\r\n";

// The third field is the day of the week and stays 0, as do the milliseconds: Time(2016, 12, 5,
// 18, 22, 22) gives 2016, 12, 0, 5, 18, 22, 22, 0. The casts keep 16 bits, so 65535 is the largest
// value that survives.
platform::SystemTime Time(int year, int month, int day, int hour, int minute, int second) {
  return platform::SystemTime{static_cast<uint16_t>(year),   static_cast<uint16_t>(month), 0,
                              static_cast<uint16_t>(day),    static_cast<uint16_t>(hour),
                              static_cast<uint16_t>(minute), static_cast<uint16_t>(second), 0};
}

}  // namespace testing_support
