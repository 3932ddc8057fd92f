// What one set asks of the system once the file is known: the locks, the
// looks at the file's name, the opens and the rest, and the log's append,
// counted through the fake table for each way a save takes, so that a look
// that comes back (a link resolved again, the copy's name probed again, the
// facts asked by name beside the read handle, the lock file's own stamp)
// shows here before it shows in a profile.
#include <gtest/gtest.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>

#include "../../store/param_store.h"
#include "test_support.h"

using namespace testing_support;

namespace {

class SetCalls : public StoreTest {};

struct Counted {
  const char* name;
  Fault FakeOs::*fault;
};

// Every service the fake counts.
constexpr Counted kCounted[] = {
    {"openRead", &FakeOs::openRead},         {"createExclusive", &FakeOs::createExclusive},
    {"openAppend", &FakeOs::openAppend},     {"openExisting", &FakeOs::openExisting},
    {"read", &FakeOs::read},                 {"write", &FakeOs::write},
    {"seek", &FakeOs::seek},                 {"truncate", &FakeOs::truncate},
    {"flush", &FakeOs::flush},               {"close", &FakeOs::close},
    {"replace", &FakeOs::replace},           {"renameNew", &FakeOs::renameNew},
    {"remove", &FakeOs::remove},             {"fileFacts", &FakeOs::fileFacts},
    {"linkAt", &FakeOs::linkAt},             {"listFolder", &FakeOs::listFolder},
    {"pathKind", &FakeOs::pathKind},         {"pathStamp", &FakeOs::pathStamp},
    {"openFileFacts", &FakeOs::openFileFacts}, {"lookAt", &FakeOs::lookAt},
    {"fileStamp", &FakeOs::fileStamp},
};

// The calls of each service, those made none left out; the byte-range
// locks (the file's and the log's) and the log's mutex beside them.
std::map<std::string, int> CallsOf(FakeOs& os) {
  std::map<std::string, int> calls;
  for (const Counted& counted : kCounted) {
    if (const int made = (os.*counted.fault).calls) calls[counted.name] = made;
  }
  if (!os.lockByteTries.empty()) calls["tryLockByte"] = static_cast<int>(os.lockByteTries.size());
  if (os.mutexTries) calls["log mutex"] = os.mutexTries;
  return calls;
}

void ForgetCalls(FakeOs& os) {
  for (const Counted& counted : kCounted) (os.*counted.fault).calls = 0;
  os.lockByteTries.clear();
  os.mutexTries = 0;
}

TEST_F(SetCalls, SteadySetOfEachWayMakesOnlyTheCallsItsChecksNeed) {
  const platform::SystemTime time = Time(2017, 1, 2, 3, 4, 5);
  struct Case {
    const char* way;
    std::function<void(FakeOs&, const std::string&)> arrange;
    std::map<std::string, int> expected;
  };
  // Each: the file lock tried once and its lock file looked at once by
  // name; the file opened at its name once (which tells no link stands
  // there) and judged through that handle, the copy's name looked at once;
  // the log's mutex, its lock and its append. A rewrite in place checks
  // that the file it opened by name is the one judged.
  const Case cases[] = {
      {"replaced", [](FakeOs&, const std::string&) {},
       {{"tryLockByte", 2}, {"lookAt", 1}, {"log mutex", 1}, {"pathKind", 1}, {"openRead", 1}, {"read", 1},
        {"close", 3}, {"createExclusive", 1}, {"write", 2}, {"flush", 1},
        {"replace", 1}, {"openAppend", 1}}},
      {"rewritten behind a complete copy",
       [](FakeOs&, const std::string& file) {
         ASSERT_EQ(::link(file.c_str(), (file + ".second").c_str()), 0);
       },
       {{"tryLockByte", 2}, {"lookAt", 1}, {"log mutex", 1}, {"pathKind", 1}, {"openRead", 1}, {"read", 1},
        {"close", 4}, {"createExclusive", 1}, {"write", 3}, {"flush", 2}, {"truncate", 1},
        {"renameNew", 1}, {"openExisting", 1}, {"fileStamp", 1}, {"remove", 1}, {"openAppend", 1}}},
      {"rewritten bare",
       [](FakeOs& os, const std::string&) {
         os.createExclusive.From(0, platform::FileStatus::AccessDenied);
       },
       // The text grows by a group: room made first, as blanks.
       {{"tryLockByte", 2}, {"lookAt", 1}, {"log mutex", 1}, {"pathKind", 1}, {"openRead", 1}, {"read", 1},
        {"close", 3}, {"createExclusive", 1}, {"seek", 2}, {"write", 3}, {"flush", 2},
        {"openExisting", 1}, {"fileStamp", 1}, {"openAppend", 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.way);
    NewProcess();
    ::unlink(ParamFile().c_str());
    ::unlink((ParamFile() + ".second").c_str());
    // The first set makes the file, the second finds it made by this process.
    ASSERT_EQ(SetTime(0, u"StartTime", &time), 0);
    ASSERT_EQ(SetTime(1, u"StartTime", &time), 0);
    c.arrange(os, ParamFile());
    ForgetCalls(os);
    ASSERT_EQ(SetTime(2, u"StartTime", &time), 0);
    std::map<std::string, int> expected = c.expected;
    std::erase_if(expected, [](const auto& entry) { return entry.second == 0; });
    EXPECT_EQ(CallsOf(os), expected);
    os.createExclusive.Never();
  }
}

// The set judges the file by what its read saw through the handle: a file
// its user may not write is left alone, though the folder would take a new
// one in its place; root, whom the file system lets write it, saves it and
// it keeps its mode.
TEST_F(SetCalls, FileItsUserMayNotWriteIsJudgedSoThroughTheReadHandle) {
  constexpr uid_t kNobody = 65534;
  const platform::SystemTime time = Time(2017, 1, 2, 3, 4, 5);
  ASSERT_EQ(SetTime(0, u"StartTime", &time), 0);
  const std::string before = ReadBytes(ParamFile());
  ASSERT_EQ(::chown(folder.path().c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(::chown(ParamFile().c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(::chmod(ParamFile().c_str(), 0444), 0);
  ::unlink(folder.File("Quelbrand.xml.lock").c_str());
  ::unlink(folder.File("Lumo.log").c_str());
  EXPECT_EQ(RunChildProcess([&] {
              if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 ||
                  ::setuid(kNobody) != 0) {
                return false;
              }
              return SetTime(1, u"StartTime", &time) == 1;
            }),
            0);
  EXPECT_EQ(ReadBytes(ParamFile()), before);
  NewProcess();
  EXPECT_EQ(SetTime(1, u"StartTime", &time), 0) << "root may";
  EXPECT_NE(ReadBytes(ParamFile()), before);
  struct stat info {};
  ASSERT_EQ(::stat(ParamFile().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0444u);
}

}  // namespace

namespace {

// The set's look at the name is its open of the file: where that open
// meets a link, the link is judged and, trusted, followed, by the set and
// by a lookup alike; the link stays, and its file is saved.
TEST_F(SetCalls, SetAndLookupFollowATrustedLinkTheirOpenMeets) {
  const platform::SystemTime time = Time(2017, 1, 2, 3, 4, 5);
  ASSERT_EQ(::mkdir(folder.File("data").c_str(), 0755), 0);
  WriteBytes(folder.File("data/real.xml"), kHundredByteFile);
  ASSERT_EQ(::symlink("data/real.xml", ParamFile().c_str()), 0);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "the file made by another" : "the file this process saved");
    EXPECT_EQ(SetTime(1, u"InstallTime", &time), 0);
    struct stat info {};
    ASSERT_EQ(::lstat(ParamFile().c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_TRUE(FileHoldsTime(folder.File("data/real.xml"), 1, u"InstallTime", time));
  }
  NewProcess();
  EXPECT_TRUE(Find(0, u"StartTime")) << "the lookup reads through the link";
  EXPECT_TRUE(Find(1, u"InstallTime"));
}

// The process id is asked of the system once, which spares a call at each
// lock; a lock is this process's own only where it took it, so a child
// forked after its parent asked must still be told its own.
TEST_F(SetCalls, ProcessIdIsAForkedChildsOwnThoughItsParentAskedBefore) {
  const platform::OsServices& system = platform::SystemOs();
  ASSERT_EQ(system.processId(), static_cast<uint64_t>(::getpid()));
  EXPECT_EQ(RunChildProcess([&] {
              return system.processId() == static_cast<uint64_t>(::getpid()) &&
                     RunChildProcess([&] {
                       return system.processId() == static_cast<uint64_t>(::getpid());
                     }) == 0;
            }),
            0);
  EXPECT_EQ(system.processId(), static_cast<uint64_t>(::getpid()));
}

}  // namespace
