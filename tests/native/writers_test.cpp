// The lock follows the file's writers: a deployment that root made and then
// gave to another user (nobody), in a folder nobody may not add to, keeps
// saving nobody's sets, and takes nobody into the lock once root has run
// again.
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "test_support.h"

using namespace testing_support;

namespace {

constexpr uid_t kNobody = 65534;
const platform::SystemTime kTime = Time(2016, 12, 5, 18, 22, 22);
const std::string kOutOfReach =
    "SetTime: No lock file can be used beside the parameter file; other computers that share it "
    "are not coordinated.";

int Count(const std::string& text, const std::string& part) {
  int count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

class Writers : public StoreTest {
 protected:
  Writers() {
    // nobody may reach the folder and read it, never add a file to it.
    EXPECT_EQ(::chmod(folder.path().c_str(), 0755), 0);
  }
  std::string LockFile() const { return ParamFile() + ".lock"; }
  struct stat Stat(const std::string& path) const {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info;
  }

  // Sets `row` twice as nobody, in a process of its own; whether both
  // answered 0, and whether a set took the lock file's byte (the log's
  // lies further on).
  struct NobodysSets {
    bool saved = false;
    bool tookTheLockFile = false;
  };
  NobodysSets SetAsNobody(int row) {
    int answer[2];
    EXPECT_EQ(::pipe(answer), 0);
    const int status = RunChildProcess([&] {
      if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
        return false;
      }
      FakeOs::current->lockByteTries.clear();  // the parent's, before the fork
      const char saved = SetTime(row, u"InstallTime", &kTime) == 0 &&
                         SetTime(row, u"DeadlineTime", &kTime) == 0;
      char took = 0;
      for (const uint64_t byte : FakeOs::current->lockByteTries) took |= byte == 0;
      return ::write(answer[1], &saved, 1) == 1 && ::write(answer[1], &took, 1) == 1;
    });
    NobodysSets sets;
    char bytes[2] = {};
    EXPECT_EQ(status, 0);
    if (status == 0 && ::read(answer[0], bytes, 2) == 2) {
      sets.saved = bytes[0] != 0;
      sets.tookTheLockFile = bytes[1] != 0;
    }
    ::close(answer[0]);
    ::close(answer[1]);
    return sets;
  }
};

TEST_F(Writers, AFileGivenToAnotherUserKeepsSavingAndTheLockFollows) {
  const struct {
    const char* how;
    std::function<void(const std::string&)> give;
    mode_t lockMode;  // once root has run again
    uid_t lockOwner;
  } handovers[] = {
      {"chown", [](const std::string& file) { ::chown(file.c_str(), kNobody, kNobody); }, 0600,
       kNobody},
      {"chmod 666", [](const std::string& file) { ::chmod(file.c_str(), 0666); }, 0666, 0},
  };
  for (const auto& handover : handovers) {
    SCOPED_TRACE(handover.how);
    for (const std::string& name : ListFolder(folder.path())) {
      ::unlink(folder.File(name).c_str());
    }
    NewProcess();
    ASSERT_EQ(SetTime(0, u"StartTime", &kTime), 0);
    ASSERT_EQ(Stat(LockFile()).st_mode & 07777, 0600u) << "root's alone, as the file was";
    ASSERT_EQ(::chmod(folder.File("Lumo.log").c_str(), 0666), 0);  // nobody's records too
    handover.give(ParamFile());

    // Not for good: nobody's sets save under the older lock alone, and say
    // so once.
    const NobodysSets before = SetAsNobody(1);
    EXPECT_TRUE(before.saved);
    EXPECT_FALSE(before.tookTheLockFile);
    EXPECT_EQ(Count(LogText(), kOutOfReach), 1) << LogText();
    const std::string saved = ReadBytes(ParamFile());
    EXPECT_NE(saved.find("<DeadlineTime>"), std::string::npos) << saved;

    // Root brings the lock file in line with the file's writers.
    NewProcess();
    ASSERT_EQ(SetTime(2, u"StartTime", &kTime), 0);
    const struct stat lock = Stat(LockFile());
    EXPECT_EQ(lock.st_mode & 07777, handover.lockMode);
    EXPECT_EQ(lock.st_uid, handover.lockOwner);

    const NobodysSets after = SetAsNobody(3);
    EXPECT_TRUE(after.saved);
    EXPECT_TRUE(after.tookTheLockFile);
    EXPECT_EQ(Count(LogText(), kOutOfReach), 1) << "nothing more to say: " << LogText();
    const std::string last = ReadBytes(ParamFile());
    for (int row = 0; row < 4; ++row) {
      EXPECT_NE(last.find("<" + N(paramstore::ProductCodes[row]) + ">"), std::string::npos) << row;
    }
  }
}

// A lock file nobody may not change, that opens to the file's writers alone
// though not to all of them, is taken as it is.
TEST_F(Writers, ALockFileOpenToWritersAloneIsTakenAsItIs) {
  ASSERT_EQ(SetTime(0, u"StartTime", &kTime), 0);
  ASSERT_EQ(::chmod(folder.File("Lumo.log").c_str(), 0666), 0);
  ASSERT_EQ(::chown(ParamFile().c_str(), 0, kNobody), 0);
  ASSERT_EQ(::chmod(ParamFile().c_str(), 0666), 0);
  ASSERT_EQ(::chown(LockFile().c_str(), 0, kNobody), 0);
  ASSERT_EQ(::chmod(LockFile().c_str(), 0660), 0);
  const NobodysSets sets = SetAsNobody(1);
  EXPECT_TRUE(sets.saved);
  EXPECT_TRUE(sets.tookTheLockFile);
  EXPECT_EQ(Stat(LockFile()).st_mode & 07777, 0660u) << "left as it was";
  EXPECT_EQ(Count(LogText(), kOutOfReach), 0) << LogText();
}

}  // namespace
