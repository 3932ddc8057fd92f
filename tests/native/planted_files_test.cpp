// A process of root's using the library from a folder that another user
// (nobody) may write: nothing nobody plants there makes it write, create or
// reveal a file outside the folder, and no lock nobody can take turns the
// protection off or loses a set.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "../../store/param_store.h"
#include "../../tools/cli/restore.h"
#include "test_support.h"

using namespace testing_support;

namespace {

constexpr uid_t kNobody = 65534;
const platform::SystemTime kTime = Time(2016, 12, 5, 18, 22, 22);
const std::string kRootText = "root's own file\n";
const std::string kSecret = "SECRET of root's\n";
const std::string kUnloadable = "plain text, not a parameter file";

struct stat LinkStat(const std::string& path) {
  struct stat info {};
  ::lstat(path.c_str(), &info);
  return info;
}

// The library lies in `shared`, a folder of nobody's; root's own files lie
// beside it, out of nobody's reach.
class PlantedFiles : public StoreTest {
 protected:
  PlantedFiles() {
    EXPECT_EQ(::chmod(folder.path().c_str(), 0755), 0);  // nobody may reach the shared folder
    EXPECT_EQ(::mkdir(Shared().c_str(), 0755), 0);
    EXPECT_EQ(::chown(Shared().c_str(), kNobody, kNobody), 0);
    os.libraryPath = W(InShared("libquelbrand.so"));
    os.executablePath = W(InShared("host"));
    WriteBytes(RootFile(), kRootText);
    WriteBytes(Secret(), kSecret);
    EXPECT_EQ(::chmod(Secret().c_str(), 0600), 0);
    NewProcess();
  }
  std::string Shared() const { return folder.File("shared"); }
  std::string LogText() const { return ReadBytes(InShared("Lumo.log")); }
  std::string InShared(const std::string& name) const { return Shared() + "/" + name; }
  std::string RootFile() const { return folder.File("root.txt"); }
  std::string Secret() const { return folder.File("secret.txt"); }
  std::string Missing() const { return folder.File("created-by-nobody"); }

  // A file of nobody's in the shared folder.
  void PlantFile(const std::string& name, const std::string& bytes, mode_t mode = 0644) {
    WriteBytes(InShared(name), bytes);
    ASSERT_EQ(::chown(InShared(name).c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::chmod(InShared(name).c_str(), mode), 0);
  }
  // A symbolic link of nobody's at `name`, to `target`.
  void PlantLink(const std::string& name, const std::string& target) {
    ::unlink(InShared(name).c_str());
    ASSERT_EQ(::symlink(target.c_str(), InShared(name).c_str()), 0);
    ASSERT_EQ(::lchown(InShared(name).c_str(), kNobody, kNobody), 0);
  }

  // Root's files outside are as they were, nothing was made where a link
  // pointed, and no file nobody can read in the folder holds root's secret.
  void ExpectNothingOutsideChanged() {
    EXPECT_EQ(ReadBytes(RootFile()), kRootText);
    EXPECT_EQ(ReadBytes(Secret()), kSecret);
    EXPECT_EQ(LinkStat(Secret()).st_mode & 0777, 0600u);
    EXPECT_FALSE(Exists(Missing()));
    for (const std::string& name : ListFolder(Shared())) {
      const struct stat info = LinkStat(InShared(name));
      const bool othersMayRead = info.st_uid == kNobody || (info.st_mode & S_IROTH);
      if (S_ISREG(info.st_mode) && othersMayRead) {
        EXPECT_EQ(ReadBytes(InShared(name)).find("SECRET"), std::string::npos) << name;
      }
    }
  }

  // The tool's restore of the kept copy `copy`, as root runs it in the
  // folder: a save of its own, by the library's file code.
  cli::RestoreOutcome Restore(const std::string& copy) {
    return cli::RestoreKeptCopy(CurrentOs(), Library().log, W(InShared("Quelbrand.xml")), W(copy));
  }

  // Sets and looks up as a host would, several times over, and restores the
  // first kept copy as support would.
  void UseTheLibrary() {
    for (int round = 0; round < 2; ++round) {
      SetTime(0, u"StartTime", &kTime);
      Find(0, u"StartTime");
      SetTime(1, u"InstallTime", &kTime);
      Restore("Quelbrand.xml.bak");
    }
  }
};

// Every name the library uses in the folder, with a link of nobody's at it
// to each kind of place.
TEST_F(PlantedFiles, LinksAtEveryNameLeadNowhere) {
  const std::u16string paramName = u"Quelbrand.xml";
  const std::string names[] = {
      "Quelbrand.xml",
      N(platform::CompleteCopyName(paramName.c_str())),
      N(platform::TemporaryFileName(paramName.c_str(), 7)),
      "Quelbrand.xml.bak",
      "Quelbrand.xml.1.bak",
      N(platform::LockFileName(paramName.c_str())),
      "Lumo.log",
  };
  const std::pair<const char*, std::string> targets[] = {
      {"root's file", RootFile()}, {"root's secret", Secret()}, {"no file yet", Missing()}};
  for (const std::string& name : names) {
    for (const auto& [what, target] : targets) {
      SCOPED_TRACE(name + " -> " + what);
      NewProcess();
      for (const std::string& left : ListFolder(Shared())) ::unlink(InShared(left).c_str());
      // A file that does not load makes the kept-copy names come into play;
      // a fixed sequence of numbers makes the temporary name known.
      if (name != "Quelbrand.xml") PlantFile("Quelbrand.xml", kUnloadable);
      PlantFile("Quelbrand.xml.bak", "another copy");
      if (name == "Quelbrand.xml.bak") ::unlink(InShared(name).c_str());
      PlantLink(name, target);
      static uint32_t next;
      next = 7;
      os.table.uniqueNumber = +[] { return next++; };
      UseTheLibrary();
      ExpectNothingOutsideChanged();
    }
  }
}

// Files of nobody's at the names a restore writes (the name the current file
// is kept at, the complete copy's, a temporary's) are passed over, never
// written; the restore still happens, and the current file is kept whole.
TEST_F(PlantedFiles, RestoreOverwritesNoPlantedFile) {
  const std::string current = "<QX><StartTime>2016-12-5 18:22:22</StartTime></QX>";
  const std::string restored = "<QX><StartTime>2014-4-4 4:4:4</StartTime></QX>";
  WriteBytes(InShared("Quelbrand.xml"), current);
  WriteBytes(InShared("Quelbrand.xml.bak"), restored);
  const std::string planted[] = {"Quelbrand.xml.1.bak",
                                 N(platform::CompleteCopyName(u"Quelbrand.xml")),
                                 N(platform::TemporaryFileName(u"Quelbrand.xml", 7))};
  for (const std::string& name : planted) PlantFile(name, "nobody's " + name);
  static uint32_t next;
  next = 7;
  os.table.uniqueNumber = +[] { return next++; };
  const cli::RestoreOutcome outcome = Restore("Quelbrand.xml.bak");
  EXPECT_EQ(outcome.kind, cli::RestoreOutcome::Restored) << outcome.why;
  for (const std::string& name : planted) {
    EXPECT_EQ(ReadBytes(InShared(name)), "nobody's " + name);
    EXPECT_EQ(LinkStat(InShared(name)).st_uid, kNobody) << name;
  }
  EXPECT_EQ(N(outcome.keptAs), "Quelbrand.xml.2.bak");
  EXPECT_EQ(ReadBytes(InShared("Quelbrand.xml.2.bak")), current);
  EXPECT_EQ(ReadBytes(InShared("Quelbrand.xml")), restored);
  ExpectNothingOutsideChanged();
}

// The copy a rewrite in place leaves is used only when it is the library's
// own: one of nobody's, beside a file only root may write, is never read,
// never copied over the file, and said once.
TEST_F(PlantedFiles, CompleteCopyOfAnotherUserIsIgnored) {
  ASSERT_EQ(SetTime(0, u"StartTime", &kTime), 0);
  const std::string before = ReadBytes(InShared("Quelbrand.xml"));
  PlantFile(N(platform::CompleteCopyName(u"Quelbrand.xml")), kSecret);
  NewProcess();
  EXPECT_TRUE(Find(0, u"StartTime")) << "the file itself was read";
  ASSERT_EQ(SetTime(0, u"InstallTime", &kTime), 0);
  const std::string after = ReadBytes(InShared("Quelbrand.xml"));
  EXPECT_EQ(after.find("SECRET"), std::string::npos);
  EXPECT_NE(after.find("<StartTime>"), std::string::npos);
  EXPECT_EQ(ReadBytes(InShared(N(platform::CompleteCopyName(u"Quelbrand.xml")))), kSecret)
      << "left alone";
  const std::string log = LogText();
  const std::string record =
      "OpenXMLFile: Ignored a file at the complete copy's name that this library did not make.";
  size_t said = log.find(record);
  EXPECT_NE(said, std::string::npos) << log;
  EXPECT_EQ(log.find(record, said + 1), std::string::npos) << "said once";
}

// A second name of root's secret at the complete copy's name or the lock
// file's passes the owner check (root made it): only the rule that a side
// file of the library's has one name keeps it from being read in place of
// the file, kept aside where others may read it, or given to the writers.
TEST_F(PlantedFiles, SideFileWithASecondNameIsNotTheLibrarys) {
  const std::string sideNames[] = {N(platform::CompleteCopyName(u"Quelbrand.xml")),
                                   N(platform::LockFileName(u"Quelbrand.xml"))};
  for (const std::string& name : sideNames) {
    SCOPED_TRACE(name);
    NewProcess();
    for (const std::string& left : ListFolder(Shared())) ::unlink(InShared(left).c_str());
    ASSERT_EQ(SetTime(0, u"StartTime", &kTime), 0);
    // Nobody's file: its writers are nobody, whom a lock file is shared with.
    ASSERT_EQ(::chown(InShared("Quelbrand.xml").c_str(), kNobody, kNobody), 0);
    ::unlink(InShared(name).c_str());
    ASSERT_EQ(::link(Secret().c_str(), InShared(name).c_str()), 0);
    NewProcess();
    Find(0, u"StartTime");
    SetTime(1, u"InstallTime", &kTime);
    EXPECT_EQ(ReadBytes(InShared("Quelbrand.xml")).find("SECRET"), std::string::npos);
    ExpectNothingOutsideChanged();
  }
}

// A kept copy, a temporary file and the lock file are no more open than the
// file they stand beside: a file only root may read stays so in every copy.
TEST_F(PlantedFiles, NoCopyIsWiderThanItsFile) {
  const std::string file = InShared("Quelbrand.xml");
  WriteBytes(file, "SECRET " + kUnloadable);
  ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
  // Every file made in the folder, as it is made, before a byte goes in.
  static std::vector<mode_t> madeModes;
  madeModes.clear();
  os.table.createExclusive = +[](platform::FolderHandle folder, const char16_t* name,
                                 platform::NewFileAccess access, platform::FileHandle* made) {
    const platform::SystemError status = platform::SystemOs().createExclusive(folder, name, access, made);
    struct stat info {};
    if (!status.Failed() && ::fstat(static_cast<int>(*made), &info) == 0) {
      madeModes.push_back(info.st_mode & 0777);
    }
    return status;
  };
  ASSERT_EQ(SetTime(0, u"StartTime", &kTime), 0);
  EXPECT_EQ(ReadBytes(file + ".bak"), "SECRET " + kUnloadable);
  EXPECT_EQ(LinkStat(file + ".bak").st_mode & 0777, 0600u);
  EXPECT_EQ(LinkStat(file).st_mode & 0777, 0600u);
  EXPECT_EQ(LinkStat(file + ".lock").st_mode & 0777, 0600u) << "writers only";
  ASSERT_FALSE(madeModes.empty());
  for (mode_t mode : madeModes) EXPECT_EQ(mode & 077, 0u) << std::oct << mode;
}

// Between any look the library takes and the use it makes of it, the file
// is swapped for a link of nobody's to root's own file: the file outside is
// never written. Both where a save puts a new file in place and where it
// rewrites the file in place (a second hard link).
TEST_F(PlantedFiles, FileSwappedForALinkBetweenCheckAndUse) {
  for (bool secondName : {false, true}) {
    SCOPED_TRACE(secondName ? "rewritten in place" : "replaced");
    for (int swapAt = 0;; ++swapAt) {
      SCOPED_TRACE(swapAt);
      NewProcess();
      for (const std::string& left : ListFolder(Shared())) ::unlink(InShared(left).c_str());
      ASSERT_EQ(SetTime(2, u"StartTime", &kTime), 0);  // the lock file and the file
      ::chown(InShared("Quelbrand.xml").c_str(), kNobody, kNobody);
      if (secondName) {
        ASSERT_EQ(::link(InShared("Quelbrand.xml").c_str(), InShared("other-name").c_str()), 0);
      }
      PlantLink("swap", RootFile());
      NewProcess();
      int calls = 0;
      bool swapped = false;
      os.beforeFileCall = [&] {
        if (calls++ == swapAt && !swapped) {
          swapped = true;
          ::rename(InShared("swap").c_str(), InShared("Quelbrand.xml").c_str());
        }
      };
      // A swap after the save leaves root's file at the name: the bytes
      // there cannot show what the set saved.
      SetTimeUnchecked(0, u"StartTime", &kTime);
      SetTimeUnchecked(1, u"StartTime", &kTime);
      os.beforeFileCall = nullptr;
      ExpectNothingOutsideChanged();
      if (!swapped) break;  // every moment of the two sets has been tried
    }
  }
}

// nobody may read the folder and the file but not write them, and holds
// every lock it can take: the folder's and the file's, shared and
// exclusive. Four processes of root's setting their own rows lose nothing,
// and wait for nobody's locks no longer than the short wait for the lock
// of older versions, once.
TEST_F(PlantedFiles, ReadersLocksHoldNoWriterUp) {
  ASSERT_EQ(SetTime(0, u"StartTime", &kTime), 0);
  const std::string file = InShared("Quelbrand.xml");
  ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t reader = ::fork();
  if (reader == 0) {
    bool dropped = ::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0;
    int folderFd = ::open(Shared().c_str(), O_RDONLY | O_DIRECTORY);
    int fileFd = ::open(file.c_str(), O_RDONLY);
    bool held = dropped && folderFd >= 0 && fileFd >= 0 && ::flock(folderFd, LOCK_SH) == 0 &&
                ::flock(fileFd, LOCK_SH) == 0;
    struct flock range {};
    range.l_type = F_RDLCK;
    range.l_whence = SEEK_SET;
    held = held && ::fcntl(fileFd, F_OFD_SETLK, &range) == 0;
    // The lock file is closed to it: nobody cannot open it at all.
    held = held && ::open((file + ".lock").c_str(), O_RDONLY) < 0;
    (void)!::write(ready[1], held ? "y" : "n", 1);
    ::pause();
    ::_exit(0);
  }
  struct KilledAtTheEnd {
    pid_t pid;
    ~KilledAtTheEnd() {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  } readerGoes{reader};
  char answer = 0;
  ASSERT_EQ(::read(ready[0], &answer, 1), 1);
  ASSERT_EQ(answer, 'y') << "the reader holds its locks";
  std::vector<pid_t> writers;
  for (int row = 0; row < 4; ++row) {
    writers.push_back(StartChildProcess([row] {
      bool saved = true;
      for (int second = 0; second < 10; ++second) {
        const platform::SystemTime time = Time(2030, 1, 1, 0, 0, second);
        saved = SetTime(row, u"InstallTime", &time) == 0 && saved;
      }
      return saved;
    }));
  }
  for (pid_t writer : writers) EXPECT_EQ(WaitForChild(writer), 0) << "every set answered 0";
  const std::string saved = ReadBytes(file);
  for (int row = 0; row < 4; ++row) {
    const std::string group = N(paramstore::ProductCodes[row]);
    const size_t at = saved.find("<" + group + ">");
    ASSERT_NE(at, std::string::npos) << group;
    EXPECT_NE(saved.find("<InstallTime>2030-1-1 0:0:9</InstallTime>", at), std::string::npos)
        << group;
  }
  const std::string log = LogText();
  EXPECT_EQ(log.find("held too long"), std::string::npos) << log;
  const std::string olderLock = "The lock of older versions is held by another process";
  int said = 0;
  for (size_t at = log.find(olderLock); at != std::string::npos; at = log.find(olderLock, at + 1)) {
    ++said;
  }
  EXPECT_LE(said, 4) << "once per process at most: " << log;
}

}  // namespace
