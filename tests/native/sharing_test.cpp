// Processes and threads that share one parameter file: each set is one
// transaction under the folder's lock, on top of whatever the others saved.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <thread>

#include "../../store/param_store.h"
#include "../../api/setters.h"
#include "../../files/file_io.h"
#include "test_support.h"

using namespace testing_support;

namespace {

const platform::SystemTime kFirst = Time(2016, 12, 5, 18, 22, 22);
const platform::SystemTime kSecond = Time(2017, 1, 2, 3, 4, 5);

class Sharing : public StoreTest {
 protected:
  std::string Body() const { return ReadBytes(ParamFile()).substr(43); }
  std::string Group(const std::string& code) const {
    const std::string text = ReadBytes(ParamFile());
    size_t start = text.find("<" + code + ">");
    size_t end = text.find("</" + code + ">");
    return start == std::string::npos || end == std::string::npos ? "" : text.substr(start, end - start);
  }
};

// Which lock a holder takes: the one 1.0.0 takes for the folder, or the
// byte-range lock on the lock file beside the parameter file.
enum class Lock { Older, ByteRange };

bool TakeAndKeep(Lock which, const std::string& path) {
  const platform::OsServices& os = platform::SystemOs();
  if (which == Lock::Older) {
    platform::MutexHandle lock = os.createOlderLock(W(path).c_str(), true);
    return os.tryMutex(lock) == platform::WaitResult::Acquired;
  }
  int fd = ::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  return fd >= 0 && os.tryLockByte(fd, 0) == platform::WaitResult::Acquired;
}

// A child that holds a lock of the parameter file at `path` until it is
// killed.
class LockHolder {
 public:
  explicit LockHolder(const std::string& path, Lock which = Lock::ByteRange) {
    int ready[2];
    EXPECT_EQ(::pipe(ready), 0);
    pid = ::fork();
    if (pid == 0) {
      bool held = TakeAndKeep(which, path);
      (void)!::write(ready[1], held ? "y" : "n", 1);
      ::pause();
      ::_exit(0);
    }
    char answer = 0;
    EXPECT_EQ(::read(ready[0], &answer, 1), 1);
    EXPECT_EQ(answer, 'y') << "the holder got the lock";
    ::close(ready[0]);
    ::close(ready[1]);
  }
  ~LockHolder() { Kill(); }
  void Kill() {
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
  }

 private:
  pid_t pid = -1;
};

TEST_F(Sharing, InterleavedProcessesKeepEachOthersGroups) {
  ASSERT_EQ(SetTime(0, u"StartTime", &kFirst), 0);  // A has loaded and saved
  ASSERT_EQ(RunChildProcess([] { return SetTime(1, u"StartTime", &kSecond) == 0; }), 0);  // B
  ASSERT_EQ(SetTime(0, u"InstallTime", &kFirst), 0);  // A again
  EXPECT_EQ(Body(),
            "<QX>\r\n\t<StartTime>2016-12-5 18:22:22</StartTime>\r\n"
            "\t<InstallTime>2016-12-5 18:22:22</InstallTime>\r\n</QX>\r\n"
            "<ZUL>\r\n\t<StartTime>2017-1-2 3:4:5</StartTime>\r\n</ZUL>\r\n");
  EXPECT_TRUE(Find(1, u"StartTime")) << "the lookup sees B's group too";
}

TEST_F(Sharing, AChangeOfTheSameSizeRightAfterASaveIsSeen) {
  // Within the file system's time granularity, size and write time may
  // stay as they were: only the bytes tell.
  ASSERT_EQ(SetTime(0, u"StartTime", &kFirst), 0);
  ASSERT_EQ(RunChildProcess([] {
              const platform::SystemTime secondLater = Time(2016, 12, 5, 18, 22, 23);
              return SetTime(0, u"StartTime", &secondLater) == 0;
            }),
            0);
  ASSERT_EQ(SetTime(1, u"StartTime", &kFirst), 0);
  EXPECT_NE(Group("QX").find("<StartTime>2016-12-5 18:22:23</StartTime>"), std::string::npos) << Body();
}

// The bytes a set saved are kept for the next save: the first lookup after
// it reads the file back and compares, and takes the lock only when another
// process changed it meanwhile.
TEST_F(Sharing, LookupAfterASetTakesTheLockOnlyWhenTheFileDiffers) {
  os.fileClockAt = 1;  // no stamp is ever trusted: every lookup reads
  ASSERT_EQ(SetTime(0, u"StartTime", &kFirst), 0);
  const size_t locksBefore = os.lockByteTries.size();
  EXPECT_TRUE(Find(0, u"StartTime"));
  EXPECT_TRUE(Find(0, u"StartTime"));
  EXPECT_EQ(os.lockByteTries.size(), locksBefore) << "the file holds what this process saved";
  ASSERT_EQ(RunChildProcess([] {
              const platform::SystemTime secondLater = Time(2016, 12, 5, 18, 22, 23);
              return SetTime(0, u"StartTime", &secondLater) == 0;  // the same size
            }),
            0);
  EXPECT_TRUE(Find(0, u"StartTime"));
  EXPECT_EQ(os.lockByteTries.size(), locksBefore + 1) << "the change is seen";
}

// Once a stamp is trusted, a set takes the file for unchanged only while
// all of the stamp stays: another process's save of the same size shows in
// its write time and its index, and the next set keeps that save.
TEST_F(Sharing, AChangeOfTheSameSizeAfterTheStampIsTrustedIsKept) {
  ASSERT_EQ(SetTime(0, u"StartTime", &kFirst), 0);
  os.fileClockAt = (static_cast<int64_t>(::time(nullptr)) + 3600) * 10000000;
  ASSERT_TRUE(Find(0, u"StartTime"));  // reads the file again and trusts its stamp
  const int opened = os.openRead.calls;
  ASSERT_TRUE(Find(0, u"StartTime"));
  ASSERT_EQ(os.openRead.calls, opened) << "the stamp is trusted: the lookup opens nothing";
  const size_t sizeBefore = ReadBytes(ParamFile()).size();
  ASSERT_EQ(RunChildProcess([] {
              const platform::SystemTime secondLater = Time(2016, 12, 5, 18, 22, 23);
              return SetTime(0, u"StartTime", &secondLater) == 0;
            }),
            0);
  ASSERT_EQ(ReadBytes(ParamFile()).size(), sizeBefore) << "the other process kept the size";
  ASSERT_EQ(SetTime(1, u"StartTime", &kFirst), 0);
  EXPECT_NE(Group("QX").find("<StartTime>2016-12-5 18:22:23</StartTime>"), std::string::npos) << Body();
}

// A value that waited while another process held the lock stays waiting
// through every reload until a save holds it, not only through the first:
// here two other processes save, and this one reloads after each.
TEST_F(Sharing, AValueThatWaitedOutlastsTwoReloadsOfOthersSaves) {
  os.fileClockAt = 1;  // no stamp is ever trusted: every lookup reloads what changed
  ASSERT_EQ(SetTime(1, u"StartTime", &kSecond), 0);
  {
    LockHolder holder(ParamFile());
    os.tickMicroseconds = 15625;  // the wait for the held lock passes on the fake clock
    ASSERT_EQ(SetTime(0, u"StartTime", &kFirst), 1) << "the lock is held: the value waits";
  }
  os.tickMicroseconds = 0;
  for (int row : {2, 3}) {
    ASSERT_EQ(RunChildProcess([row] { return SetTime(row, u"StartTime", &kSecond) == 0; }), 0);
    EXPECT_TRUE(Find(row, u"StartTime")) << "reloaded the save of row " << row;
    EXPECT_TRUE(Find(0, u"StartTime")) << "the waiting value is still there after row " << row;
  }
  ASSERT_EQ(SetTime(1, u"InstallTime", &kFirst), 0);
  EXPECT_NE(Group("QX").find("<StartTime>2016-12-5 18:22:22</StartTime>"), std::string::npos) << Body();
  for (const char* code : {"ZUL", "KOV", "YAN"}) EXPECT_NE(Group(code), "") << code;
}

TEST_F(Sharing, TheLaterSetOfOnePlaceWins) {
  // A's first set cannot be saved; B then sets the same place and saves.
  os.replace.Once(0);
  ASSERT_EQ(SetTime(0, u"StartTime", &kFirst), 1);
  ASSERT_EQ(SetTime(0, u"DeadlineTime", &kFirst), 0) << "saved with the value that waited";
  os.replace.Now();
  ASSERT_EQ(SetTime(0, u"StartTime", &kFirst), 1);
  ASSERT_EQ(SetTime(2, u"StartTime", &kFirst), 1);
  os.replace.Never();
  ASSERT_EQ(RunChildProcess([] { return SetTime(0, u"StartTime", &kSecond) == 0; }), 0);
  // A saves again: B's later value of QX/StartTime stays, and A's KOV,
  // which nobody else touched, is put back.
  ASSERT_EQ(SetTime(1, u"InstallTime", &kFirst), 0);
  EXPECT_NE(Group("QX").find("<StartTime>2017-1-2 3:4:5</StartTime>"), std::string::npos) << Body();
  EXPECT_NE(Group("KOV").find("<StartTime>2016-12-5 18:22:22</StartTime>"), std::string::npos) << Body();
  EXPECT_NE(Group("ZUL").find("<InstallTime>"), std::string::npos) << Body();
}

TEST_F(Sharing, FourProcessesAtOnceLoseNothing) {
  constexpr int kSets = 40;
  std::vector<pid_t> children;
  for (int row = 0; row < 4; ++row) {
    children.push_back(StartChildProcess([row] {
      for (int i = 1; i <= kSets; ++i) {
        const platform::SystemTime time = Time(2000 + i, 1, 1, 0, 0, row);
        if (SetTime(row, u"StartTime", &time) != 0) return false;
      }
      return true;
    }));
  }
  for (pid_t child : children) EXPECT_EQ(WaitForChild(child), 0);
  for (int row = 0; row < 4; ++row) {
    const std::string code = N(paramstore::ProductCodes[row]);
    EXPECT_NE(Group(code).find("<StartTime>2040-1-1 0:0:" + std::to_string(row) + "</StartTime>"),
              std::string::npos)
        << code << " in " << Body();
  }
}

TEST_F(Sharing, SixteenThreadsOfOneProcessLoseNothing) {
  const quelbrand::SetterEntry* setters = quelbrand::kSetters;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 16; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 1; i <= 40; ++i) {
        const platform::SystemTime time = Time(2000 + i, 1, 1, 0, 0, t);
        if (SetTime(t % 4, setters[t / 4].key, &time) != 0) ++failures;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures, 0);
  for (int t = 0; t < 16; ++t) {
    const std::string slot = std::string("<") + setters[t / 4].keyText + ">2040-1-1 0:0:" + std::to_string(t) + "<";
    EXPECT_NE(Group(N(paramstore::ProductCodes[t % 4])).find(slot), std::string::npos) << slot;
  }
}

TEST_F(Sharing, FileThatNoLongerLoadsIsKeptAsideThenReplaced) {
  ASSERT_EQ(SetTime(0, u"StartTime", &kFirst), 0);
  WriteBytes(ParamFile(), "<QX><StartTime>cut off");
  EXPECT_TRUE(Find(0, u"StartTime")) << "answers from what it knew";
  EXPECT_EQ(ReadBytes(ParamFile()), "<QX><StartTime>cut off") << "a lookup never writes";
  ASSERT_EQ(SetTime(0, u"InstallTime", &kFirst), 0);
  EXPECT_EQ(ReadBytes(ParamFile() + ".bak"), "<QX><StartTime>cut off");
  EXPECT_NE(Group("QX").find("<StartTime>2016-12-5 18:22:22</StartTime>"), std::string::npos);
  EXPECT_NE(Group("QX").find("<InstallTime>"), std::string::npos);
}

// Past the bound a set may not write: it answers 1, and its value waits in
// memory for the next set that has the lock. One wait per stall.
TEST_F(Sharing, LockHeldPastTheBoundSavesNothingUntilFree) {
  // No stamp is ever trusted: every set compares bytes under the lock, and
  // a lookup takes it too unless the file holds what this process saved.
  os.fileClockAt = 1;
  ASSERT_EQ(SetTime(1, u"StartTime", &kSecond), 0);
  const std::string before = ReadBytes(ParamFile());
  LockHolder holder(ParamFile());
  // Timed by the fake clock, whose sleeps last a Windows timer tick: the
  // wait ends within a tick of its bound, and only the first call waits.
  os.tickMicroseconds = 15625;
  std::vector<uint64_t> waited;  // milliseconds, per call
  const auto timed = [&](auto call) {
    const uint64_t before = os.clockMicroseconds;
    const auto answer = call();
    waited.push_back((os.clockMicroseconds - before) / 1000);
    return answer;
  };
  EXPECT_EQ(timed([&] { return SetTime(0, u"StartTime", &kFirst); }), 1);
  EXPECT_EQ(timed([&] { return SetTime(0, u"InstallTime", &kFirst); }), 1);
  EXPECT_TRUE(timed([&] { return Find(0, u"InstallTime"); })) << "the value waits in memory";
  ASSERT_EQ(waited.size(), 3u);
  EXPECT_GE(waited[0], paramstore::FileLock::kWaitMilliseconds);
  EXPECT_LT(waited[0], paramstore::FileLock::kWaitMilliseconds + 16);
  EXPECT_EQ(waited, (std::vector<uint64_t>{waited[0], 0, 0})) << "the stall is waited for once";
  os.tickMicroseconds = 0;
  EXPECT_EQ(ReadBytes(ParamFile()), before) << "nothing written without the lock";
  holder.Kill();
  ASSERT_EQ(SetTime(0, u"DeadlineTime", &kFirst), 0);
  for (const char* key : {"<StartTime>2016", "<InstallTime>", "<DeadlineTime>"}) {
    EXPECT_NE(Group("QX").find(key), std::string::npos) << key;
  }
  EXPECT_NE(Group("ZUL").find("<StartTime>2017"), std::string::npos);
  const std::string log = LogText();
  const std::string record = "SetTime: File lock held too long by another process; sets wait until it is free.";
  size_t said = log.find(record);
  EXPECT_NE(said, std::string::npos) << log;
  EXPECT_EQ(log.find(record, said + 1), std::string::npos) << "said once per stall";
  EXPECT_NE(log.find("SetTime: Reason: take the file lock failed, held too long by another process."),
            std::string::npos) << log;
}

TEST_F(Sharing, HolderThatDiesLetsGo) {
  LockHolder holder(ParamFile());
  holder.Kill();
  EXPECT_EQ(SetTime(0, u"StartTime", &kFirst), 0);
  EXPECT_EQ(LogText().find("held too long"), std::string::npos) << LogText();
}

TEST_F(Sharing, EveryNameOfTheFolderTakesOneLock) {
  const std::string real = folder.File("real"), alias = folder.File("alias"), other = folder.File("other");
  ASSERT_EQ(::mkdir(real.c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(other.c_str(), 0700), 0);
  ASSERT_EQ(::symlink(real.c_str(), alias.c_str()), 0);
  LockHolder holder(alias + "/Quelbrand.xml", Lock::Older);
  const platform::OsServices& os = platform::SystemOs();
  for (const std::string& path : {real + "/Quelbrand.xml", real + "/./Quelbrand.xml"}) {
    platform::MutexHandle lock = os.createOlderLock(W(path).c_str(), true);
    EXPECT_EQ(os.tryMutex(lock), platform::WaitResult::TimedOut) << path;
    os.closeMutex(lock);
  }
  platform::MutexHandle elsewhere = os.createOlderLock(W(other + "/Quelbrand.xml").c_str(), true);
  EXPECT_EQ(os.tryMutex(elsewhere), platform::WaitResult::Acquired) << "another folder waits on nobody";
  os.releaseMutex(elsewhere);
  os.closeMutex(elsewhere);
}

TEST_F(Sharing, FirstSetRemovesOnlyThisLibrarysStaleTemporaryFiles) {
  const std::u16string path = W(ParamFile());
  const std::string stale = folder.File(N(platform::TemporaryFileName(path.c_str(), 0x1234)));
  const std::string young = folder.File(N(platform::TemporaryFileName(path.c_str(), 0x5678)));
  const std::string foreign[2] = {ParamFile() + ".tmp", folder.File("other.tmp")};
  for (const std::string& name : {stale, young, foreign[0], foreign[1]}) WriteBytes(name, "x");
  const struct timeval hourAgo[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
  for (const std::string& name : {stale, foreign[0], foreign[1]}) ::utimes(name.c_str(), hourAgo);
  ASSERT_EQ(SetTime(0, u"StartTime", &kFirst), 0);
  EXPECT_FALSE(Exists(stale)) << "left by a save killed an hour ago";
  EXPECT_TRUE(Exists(young)) << "maybe another process's save under way";
  for (const std::string& name : foreign) EXPECT_TRUE(Exists(name)) << "not this library's: " << name;
}

TEST_F(Sharing, OlderLockMissingIsNoReasonToFail) {
  // The machine-wide name refused: the session's own is asked for instead.
  os.createOlderLock.Once(0);
  ASSERT_EQ(SetTime(0, u"StartTime", &kFirst), 0);
  EXPECT_EQ(os.createOlderLock.calls, 2);
  // Neither can be had: the byte-range lock alone decides.
  os.createOlderLock.Now();
  ASSERT_EQ(SetTime(0, u"InstallTime", &kFirst), 0);
  EXPECT_EQ(LogText().find("No file lock"), std::string::npos) << LogText();
}

// Where no lock file can be made, the machine's own lock is all there is:
// with it a set saves and says once that other computers are not
// coordinated; without it nothing is written at all.
TEST_F(Sharing, NoLockFileFallsBackToTheMachinesLockOrSavesNothing) {
  LogRecord("R", "the log's own lock file is made");
  os.createExclusive.Once(os.createExclusive.calls, platform::FileStatus::AccessDenied);
  ASSERT_EQ(SetTime(0, u"StartTime", &kFirst), 0);
  EXPECT_NE(LogText().find("SetTime: No lock file can be used beside the parameter file; other "
                           "computers that share it are not coordinated."),
            std::string::npos)
      << LogText();
  NewProcess();
  os.createExclusive.Once(os.createExclusive.calls, platform::FileStatus::AccessDenied);
  ::unlink((ParamFile() + ".lock").c_str());
  os.createOlderLock.Now();
  const std::string before = ReadBytes(ParamFile());
  EXPECT_EQ(SetTime(0, u"InstallTime", &kFirst), 1);
  EXPECT_EQ(ReadBytes(ParamFile()), before);
  EXPECT_NE(LogText().find("SetTime: No file lock can be had; sets wait until one can."),
            std::string::npos)
      << LogText();
}

// A lookup takes a file's stamp at its word only once the file clock has
// passed its write time by more than the file system's tick: 50 ms where
// the write time has a part below the second, 2 s where it has none. Until
// then it opens and compares; after that, one look by name and no open.
TEST_F(Sharing, LookupTrustsAStampOnlyPastTheFileSystemsTick) {
  struct Case {
    const char* what;
    bool wholeSecond;
    int64_t after;  // the file clock past the file's write time, in 100 ns ticks
    bool opens;
  };
  const Case cases[] = {
      {"just written", false, 10000, true},
      {"past a fine clock's tick", false, 1000000, false},
      {"whole seconds, past a fine tick", true, 1000000, true},
      {"whole seconds, past two seconds", true, 21000000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NewProcess();
    os.fileClockAt = 0;
    ::unlink(ParamFile().c_str());
    ASSERT_EQ(RunChildProcess([] { return SetTime(0, u"StartTime", &kFirst) == 0; }), 0);
    if (c.wholeSecond) {
      const struct timespec whole[2] = {{::time(nullptr), 0}, {::time(nullptr), 0}};
      ASSERT_EQ(::utimensat(AT_FDCWD, ParamFile().c_str(), whole, 0), 0);
    }
    struct stat info {};
    ASSERT_EQ(::stat(ParamFile().c_str(), &info), 0);
    os.fileClockAt = static_cast<int64_t>(info.st_mtim.tv_sec) * 10000000 +
                     info.st_mtim.tv_nsec / 100 + c.after;
    EXPECT_TRUE(Find(0, u"StartTime"));  // reads the file, takes its stamp
    const int opened = os.openRead.calls;
    EXPECT_TRUE(Find(0, u"StartTime"));
    EXPECT_EQ(os.openRead.calls > opened, c.opens);
  }
  // Once trusted, a change the look can see is seen.
  os.fileClockAt = 0;
  ASSERT_EQ(RunChildProcess([] { return SetTime(0, u"InstallTime", &kSecond) == 0; }), 0);
  EXPECT_TRUE(Find(0, u"InstallTime"));
}

// Open-file-description locks are shared with a child forked with the
// descriptor: a forked child takes the lock through a lock file it opened
// itself, so that it and its parent exclude each other.
TEST_F(Sharing, ForkedChildAndParentExcludeEachOther) {
  ASSERT_EQ(SetTime(0, u"StartTime", &kFirst), 0);  // the parent keeps its lock file open
  int locked[2], go[2];
  ASSERT_EQ(::pipe(locked), 0);
  ASSERT_EQ(::pipe(go), 0);
  pid_t child = ::fork();  // as a host forks: the library's state comes along
  ASSERT_GE(child, 0);
  if (child == 0) {
    bool once = false;
    os.afterLockByte = [&](platform::WaitResult result) {
      if (result != platform::WaitResult::Acquired || once) return;
      once = true;
      char byte = 0;
      (void)!::write(locked[1], "y", 1);
      (void)!::read(go[0], &byte, 1);  // holds the lock until the parent has tried it
    };
    ::_exit(SetTime(1, u"StartTime", &kSecond) == 0 ? 0 : 1);
  }
  ::close(locked[1]);  // a child that dies early ends the read below
  char byte = 0;
  ASSERT_EQ(::read(locked[0], &byte, 1), 1);
  os.tickMicroseconds = 15625;  // the wait takes no real time: the child holds the lock now
  EXPECT_EQ(SetTime(2, u"StartTime", &kSecond), 1) << "excluded while the child holds it";
  os.tickMicroseconds = 0;
  (void)!::write(go[1], "g", 1);
  EXPECT_EQ(WaitForChild(child), 0);
  NewProcess();
  ASSERT_EQ(SetTime(3, u"StartTime", &kSecond), 0);
  for (const char* code : {"QX", "ZUL", "YAN"}) EXPECT_NE(Group(code), "") << code;
}

// Whatever stands at the lock file's name, a set either locks, or answers 1
// and says why once; it never loses a set that answered 0. A lock file of
// this user's with other access than the file's writers is brought in line.
TEST_F(Sharing, LockFileThatCannotBeUsed) {
  const std::string lockFile = ParamFile() + ".lock";
  const struct {
    const char* what;
    std::function<void()> make;
    bool locks;
  } cases[] = {
      {"missing", [] {}, true},
      {"read-only", [&] { ::close(::open(lockFile.c_str(), O_CREAT | O_WRONLY, 0400)); }, true},
      {"a folder", [&] { ::mkdir(lockFile.c_str(), 0700); }, false},
      {"a link", [&] { ::symlink("elsewhere", lockFile.c_str()); }, false},
      {"open to readers", [&] { ::close(::open(lockFile.c_str(), O_CREAT | O_WRONLY, 0644)); },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    NewProcess();
    ::unlink(ParamFile().c_str());
    ::unlink(lockFile.c_str());
    ::rmdir(lockFile.c_str());
    const size_t logBefore = LogText().size();
    c.make();
    const int first = SetTime(0, u"StartTime", &kFirst);
    const int second = SetTime(0, u"InstallTime", &kFirst);
    EXPECT_EQ(first, c.locks ? 0 : 1);
    EXPECT_EQ(second, first);
    const std::string log = LogText().substr(logBefore);
    const std::string reason = "Reason: take the file lock failed";
    const size_t said = log.rfind(reason);
    if (c.locks) {
      EXPECT_NE(Group("QX").find("<InstallTime>"), std::string::npos);
      struct stat lock {};
      ASSERT_EQ(::stat(lockFile.c_str(), &lock), 0);
      EXPECT_EQ(lock.st_mode & 07777, 0600u) << "as the file's one writer";
    } else {
      EXPECT_FALSE(Exists(ParamFile())) << "nothing written";
      ASSERT_NE(said, std::string::npos) << log;
      EXPECT_EQ(log.find(reason), said) << "said once";
      ::unlink(lockFile.c_str());
      ::rmdir(lockFile.c_str());
      ASSERT_EQ(SetTime(0, u"DeadlineTime", &kFirst), 0) << "the lock file made anew";
      for (const char* key : {"<StartTime>", "<InstallTime>", "<DeadlineTime>"}) {
        EXPECT_NE(Group("QX").find(key), std::string::npos) << key << " waited and was saved";
      }
    }
  }
}

// The lock file this process keeps open was removed and made anew, and
// another process holds the new one: the old one locks nobody out, so the
// set takes the new one, waits for its holder, and writes nothing.
TEST_F(Sharing, ALockFileMadeAnewIsTheOneTaken) {
  ASSERT_EQ(SetTime(0, u"StartTime", &kFirst), 0);  // the lock file, kept open
  const std::string before = ReadBytes(ParamFile());
  ASSERT_EQ(::unlink((ParamFile() + ".lock").c_str()), 0);
  {
    LockHolder holder(ParamFile());  // makes the lock file anew and holds it
    os.tickMicroseconds = 15625;  // the wait takes no real time
    EXPECT_EQ(SetTime(0, u"InstallTime", &kSecond), 1);
    EXPECT_EQ(ReadBytes(ParamFile()), before) << "nothing written while another holds the lock";
  }
  os.tickMicroseconds = 0;
  EXPECT_EQ(SetTime(0, u"DeadlineTime", &kSecond), 0);
  EXPECT_NE(Group("QX").find("<InstallTime>"), std::string::npos) << "the value waited";
}

// A file system that keeps no byte-range locks: the machine's lock alone,
// said once.
TEST_F(Sharing, NoByteRangeLocksFallBackToTheMachinesLock) {
  os.lockByte.From(0);
  ASSERT_EQ(SetTime(0, u"StartTime", &kFirst), 0);
  ASSERT_EQ(SetTime(0, u"InstallTime", &kFirst), 0);
  const std::string log = LogText();
  const std::string record = "No lock file can be used beside the parameter file";
  const size_t said = log.find(record);
  EXPECT_NE(said, std::string::npos) << log;
  EXPECT_EQ(log.find(record, said + 1), std::string::npos) << "said once";
  // A process that can make no lock of this machine either.
  NewProcess();
  os.createOlderLock.Now();
  EXPECT_EQ(SetTime(0, u"DeadlineTime", &kFirst), 1) << "no lock of any kind: nothing written";
  EXPECT_EQ(Group("QX").find("<DeadlineTime>"), std::string::npos);
}

}  // namespace
