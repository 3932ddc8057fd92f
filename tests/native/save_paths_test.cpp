// What a save keeps of the file it replaces on POSIX: links, hard links,
// mode, owner, the user's right to write, and names of any length; and the
// files it makes beside it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <functional>

#include "../../store/param_store.h"
#include "../../log/log_file.h"
#include "test_support.h"

using namespace testing_support;
using platform::FileStatus;

namespace {

constexpr uid_t kOtherUser = 65534;  // nobody
constexpr gid_t kOtherGroup = 65534;
const std::string kOld = "<QX><StartTime>old</StartTime></QX>";
const std::string kNew = "<QX><StartTime>new</StartTime></QX>\r\n";

// What the last Save of this process answered.
platform::FileFailure lastSaveFailure;

bool Save(const std::string& path, const std::string& bytes, platform::SaveWay* way = nullptr) {
  lastSaveFailure = platform::ReplaceFileContents(
      CurrentOs(), W(path).c_str(), reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
      way);
  return !lastSaveFailure;
}

// Why the last save failed, as the log is told: its kind, and the step.
FileStatus FailedAs(const char* step) {
  const platform::FileFailure& failure = lastSaveFailure;
  const std::string failedStep = failure.step ? failure.step : "(nothing failed)";
  EXPECT_NE(failedStep.find(step), std::string::npos) << failedStep;
  return failure.error.kind;
}

struct stat Stat(const std::string& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info;
}

bool IsLink(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// Runs `body` in a child process as the other user; its result comes back.
bool AsOtherUser(const std::function<bool()>& body) {
  pid_t child = ::fork();
  if (child == 0) {
    bool dropped = ::setgroups(0, nullptr) == 0 && ::setgid(kOtherGroup) == 0 &&
                   ::setuid(kOtherUser) == 0;
    ::_exit(dropped && body() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class SavePaths : public ::testing::Test {
 protected:
  std::string File(const std::string& name) const { return folder.File(name); }
  ScratchFolder folder;
};

TEST_F(SavePaths, SymbolicLinkStaysALinkAndItsFileIsSaved) {
  ASSERT_EQ(::mkdir(File("data").c_str(), 0755), 0);
  WriteBytes(File("data/real.xml"), kOld);
  const std::string targets[] = {File("data/real.xml"), "data/real.xml", "./data/../data/real.xml"};
  for (const std::string& target : targets) {
    SCOPED_TRACE(target);
    ::unlink(File("Quelbrand.xml").c_str());
    ASSERT_EQ(::symlink(target.c_str(), File("Quelbrand.xml").c_str()), 0);
    ASSERT_TRUE(Save(File("Quelbrand.xml"), kNew + target));
    EXPECT_TRUE(IsLink(File("Quelbrand.xml")));
    EXPECT_EQ(ReadBytes(File("data/real.xml")), kNew + target);
    EXPECT_EQ(ListFolder(folder.path()), (std::vector<std::string>{"Quelbrand.xml", "data"}));
    EXPECT_EQ(ListFolder(File("data")), std::vector<std::string>{"real.xml"})
        << "nothing left beside";
  }
}

// In a folder everyone may write (as /tmp), a link made by another user
// could aim the save at a file of that user's choosing; a link is followed
// only where its maker could have written that file anyway, or could not
// have put the link there.
TEST_F(SavePaths, LinkIsFollowedOnlyWhereItCouldNotHaveBeenPlanted) {
  struct Case {
    const char* what;
    mode_t folderMode;
    uid_t linkOwner;
    uid_t fileOwner;
    bool followed;
  };
  const Case cases[] = {
      {"another user's link in a shared folder", 01777, kOtherUser, 0, false},
      {"root's link in a shared folder", 01777, 0, 0, true},
      {"the file owner's link in a shared folder", 01777, kOtherUser, kOtherUser, true},
      {"another user's link in root's own folder", 0755, kOtherUser, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolder scratch;
    const std::string folderPath = scratch.File("links");
    ASSERT_EQ(::mkdir(folderPath.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(folderPath.c_str(), c.folderMode), 0);
    const std::string file = scratch.File("file.xml");
    const std::string link = folderPath + "/Quelbrand.xml";
    WriteBytes(file, kOld);
    ASSERT_EQ(::chown(file.c_str(), c.fileOwner, c.fileOwner), 0);
    ASSERT_EQ(::symlink(file.c_str(), link.c_str()), 0);
    ASSERT_EQ(::lchown(link.c_str(), c.linkOwner, c.linkOwner), 0);
    EXPECT_EQ(Save(link, kNew), c.followed);
    EXPECT_EQ(ReadBytes(file), c.followed ? kNew : kOld);
    if (!c.followed) {
      EXPECT_EQ(FailedAs("link"), FileStatus::AccessDenied);
    }
    EXPECT_TRUE(IsLink(link));
    EXPECT_EQ(ListFolder(folderPath), std::vector<std::string>{"Quelbrand.xml"});
  }
}

// Each link of a chain is judged where it stands: a trusted first hop
// vouches for nothing behind it. A loop ends as the system ends one.
TEST_F(SavePaths, ChainOfLinksIsJudgedHopByHop) {
  const std::string shared = File("shared");
  ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  const std::string file = File("file.xml"), planted = shared + "/planted",
                    link = shared + "/Quelbrand.xml";
  WriteBytes(file, kOld);
  ASSERT_EQ(::symlink(file.c_str(), planted.c_str()), 0);
  ASSERT_EQ(::lchown(planted.c_str(), kOtherUser, kOtherGroup), 0);
  ASSERT_EQ(::symlink(planted.c_str(), link.c_str()), 0);
  EXPECT_FALSE(Save(link, kNew));
  EXPECT_EQ(FailedAs("link"), FileStatus::AccessDenied);
  EXPECT_EQ(ReadBytes(file), kOld);

  ASSERT_EQ(::lchown(planted.c_str(), 0, 0), 0);
  ASSERT_TRUE(Save(link, kNew));
  EXPECT_EQ(ReadBytes(file), kNew) << "two trusted hops lead to the file";

  ASSERT_EQ(::unlink(planted.c_str()), 0);
  ASSERT_EQ(::symlink(link.c_str(), planted.c_str()), 0);
  EXPECT_FALSE(Save(link, kOld));
  EXPECT_EQ(FailedAs("link"), FileStatus::Failed) << "a loop";
  EXPECT_EQ(ReadBytes(file), kNew);
}

TEST_F(SavePaths, FileWithASecondNameKeepsIt) {
  WriteBytes(File("Quelbrand.xml"), kOld);
  ASSERT_EQ(::link(File("Quelbrand.xml").c_str(), File("other-name.xml").c_str()), 0);
  platform::SaveWay way = platform::SaveWay::Replaced;
  ASSERT_TRUE(Save(File("Quelbrand.xml"), kNew, &way));
  EXPECT_EQ(way, platform::SaveWay::RewrittenBehindCopy);
  EXPECT_EQ(ReadBytes(File("other-name.xml")), kNew);
  EXPECT_EQ(Stat(File("Quelbrand.xml")).st_nlink, 2u);
  EXPECT_EQ(ListFolder(folder.path()),
            (std::vector<std::string>{"Quelbrand.xml", "other-name.xml"}));
}

// As root: the new file is given the old one's mode, owner and group before
// it takes its place.
TEST_F(SavePaths, ModeOwnerAndGroupAreCarriedToTheNewFile) {
  const std::string path = File("Quelbrand.xml");
  WriteBytes(path, kOld);
  ASSERT_EQ(::chown(path.c_str(), kOtherUser, kOtherGroup), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  const ino_t before = Stat(path).st_ino;
  FakeOs os;  // records what is read from the old file and given to the new
  ASSERT_TRUE(Save(path, kNew));
  const struct stat after = Stat(path);
  EXPECT_NE(after.st_ino, before) << "a new file took the old one's place";
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_EQ(after.st_uid, kOtherUser);
  EXPECT_EQ(after.st_gid, kOtherGroup);
  ASSERT_EQ(os.keepingsRead.size(), 1u);
  ASSERT_EQ(os.keepingsApplied.size(), 1u);
  EXPECT_EQ(os.keepingsApplied[0].second, os.keepingsRead[0]);
  EXPECT_NE(N(os.keepingsApplied[0].first), path) << "given to the new file, not the old";
}

// What cannot be read from the old file, or given to the new one, is kept
// by writing the old file over instead.
TEST_F(SavePaths, WhatCannotBeCarriedIsKeptByRewritingInPlace) {
  const std::string path = File("Quelbrand.xml");
  for (int which = 0; which < 2; ++which) {
    SCOPED_TRACE(which ? "cannot be given" : "cannot be read");
    WriteBytes(path, kOld + std::string(100, ' '));
    const ino_t before = Stat(path).st_ino;
    FakeOs os;
    (which ? os.applyKeepings : os.readKeepings).From(0, platform::FileStatus::AccessDenied);
    ASSERT_TRUE(Save(path, kNew));
    EXPECT_EQ(Stat(path).st_ino, before);
    EXPECT_EQ(ReadBytes(path), kNew);
    EXPECT_EQ(ListFolder(folder.path()), std::vector<std::string>{"Quelbrand.xml"});
  }
}

// As a user who may write the file but not give a new one its owner: the
// file is rewritten, and stays root's.
TEST_F(SavePaths, OwnerThatCannotBeGivenIsKeptByRewritingInPlace) {
  const std::string path = File("Quelbrand.xml");
  ASSERT_EQ(::chown(folder.path().c_str(), kOtherUser, kOtherGroup), 0);
  WriteBytes(path, kOld);
  ASSERT_EQ(::chown(path.c_str(), 0, kOtherGroup), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0664), 0);
  const ino_t before = Stat(path).st_ino;
  EXPECT_TRUE(AsOtherUser([&] { return Save(path, kNew); }));
  const struct stat after = Stat(path);
  EXPECT_EQ(ReadBytes(path), kNew);
  EXPECT_EQ(after.st_ino, before);
  EXPECT_EQ(after.st_uid, 0u);
  EXPECT_EQ(after.st_mode & 07777, 0664u);
  EXPECT_EQ(ListFolder(folder.path()), std::vector<std::string>{"Quelbrand.xml"});
}

// The file system's own judgement: its user may not write a 0444 file,
// root may.
TEST_F(SavePaths, FileItsUserMayNotWriteIsLeftAlone) {
  const std::string path = File("Quelbrand.xml");
  ASSERT_EQ(::chown(folder.path().c_str(), kOtherUser, kOtherGroup), 0);
  WriteBytes(path, kOld);
  ASSERT_EQ(::chown(path.c_str(), kOtherUser, kOtherGroup), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  EXPECT_TRUE(AsOtherUser([&] {
    return !Save(path, kNew) && FailedAs("read-only") == FileStatus::AccessDenied;
  }));
  EXPECT_EQ(ReadBytes(path), kOld);
  EXPECT_EQ(ListFolder(folder.path()), std::vector<std::string>{"Quelbrand.xml"});
  EXPECT_TRUE(Save(path, kNew)) << "root may";
  EXPECT_EQ(ReadBytes(path), kNew);
  EXPECT_EQ(Stat(path).st_mode & 07777, 0444u);
}

// A folder that takes no new file, not even from root (immutable, as some
// deployments lock a program's folder): the file is written over bare.
TEST_F(SavePaths, FolderThatTakesNoNewFileIsWrittenOverBare) {
  const std::string path = File("Quelbrand.xml");
  WriteBytes(path, kOld + std::string(100, ' '));
  const std::string lock = "chattr +i " + folder.path() + " 2>/dev/null";
  if (std::system(lock.c_str()) != 0) GTEST_SKIP() << "no immutable folders on this file system";
  struct Unlock {
    std::string folder;
    ~Unlock() { std::system(("chattr -i " + folder).c_str()); }
  } unlock{folder.path()};
  platform::SaveWay way = platform::SaveWay::Replaced;
  EXPECT_TRUE(Save(path, kNew, &way));
  EXPECT_EQ(way, platform::SaveWay::RewrittenBare);
  EXPECT_EQ(ReadBytes(path), kNew);
  EXPECT_FALSE(Save(File("new.xml"), kNew)) << "nothing to write over";
  EXPECT_EQ(FailedAs("create"), FileStatus::AccessDenied);
  EXPECT_EQ(ListFolder(folder.path()), std::vector<std::string>{"Quelbrand.xml"});
}

// What a failed save reports, for the log; the old file stays as it was.
TEST_F(SavePaths, FailuresSayWhy) {
  struct Case {
    const char* what;
    std::string path;
    std::function<void(FakeOs&)> inject;
    const char* step;
    FileStatus expected;
  };
  const std::string path = File("Quelbrand.xml");
  const Case cases[] = {
      {"a folder at the name", File("folder.xml"),
       [&](FakeOs&) { ::mkdir(File("folder.xml").c_str(), 0700); },
       "save", FileStatus::IsFolder},
      {"no such folder", File("missing/Quelbrand.xml"), [](FakeOs&) {}, "open the folder",
       FileStatus::NotFound},
      {"a name longer than any", File(std::string(300, 'n')), [](FakeOs&) {}, "look",
       FileStatus::PathTooLong},
      {"held without sharing writes", path,
       [](FakeOs& f) {
         f.replace.From(0, platform::FileStatus::Busy);
         f.openExisting.From(0, platform::FileStatus::Busy);
       },
       "open for rewriting", FileStatus::Busy},
      {"held, then gone from its name before the rewrite", path,
       [&](FakeOs& f) {
         f.replace.From(0, platform::FileStatus::Busy);
         f.beforeFileCall = [&f, &path, swapped = false]() mutable {
           if (swapped || f.replace.calls == 0) return;
           swapped = true;  // another file, with the same bytes, in its place
           WriteBytes(path + ".other", kOld);
           ::rename((path + ".other").c_str(), path.c_str());
         };
       },
       "open for rewriting", FileStatus::NotFound},
      {"disk full", path, [](FakeOs& f) { f.shortWrite.From(0); }, "write", FileStatus::DiskFull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(path, kOld);
    FakeOs os;
    c.inject(os);
    EXPECT_FALSE(Save(c.path, kNew));
    EXPECT_EQ(FailedAs(c.step), c.expected);
    EXPECT_EQ(ReadBytes(path), kOld);
  }
}

// A real full disk: a small file system of its own.
TEST_F(SavePaths, FullDiskLeavesTheOldFileAndNoTemporaryFile) {
  const std::string disk = File("disk");
  ASSERT_EQ(::mkdir(disk.c_str(), 0700), 0);
  if (std::system(("mount -t tmpfs -o size=64k tmpfs " + disk + " 2>/dev/null").c_str()) != 0) {
    GTEST_SKIP() << "cannot mount a small file system here";
  }
  struct Unmount {
    std::string disk;
    ~Unmount() { std::system(("umount " + disk).c_str()); }
  } unmount{disk};
  const std::string path = disk + "/Quelbrand.xml";
  WriteBytes(path, kOld);
  WriteBytes(disk + "/filler", std::string(60 * 1024, 'f'));
  EXPECT_FALSE(Save(path, std::string(16 * 1024, ' ') + kNew));
  EXPECT_EQ(FailedAs("write"), FileStatus::DiskFull);
  EXPECT_EQ(ReadBytes(path), kOld);
  EXPECT_EQ(ListFolder(disk), (std::vector<std::string>{"Quelbrand.xml", "filler"}));
}

// Writes to `path` until the disk takes no more; true when that is why it
// stopped.
bool FillUp(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const std::string block(4096, 'f');
  while (fd >= 0 && ::write(fd, block.data(), block.size()) > 0) {
  }
  const bool full = errno == ENOSPC;
  ::close(fd);
  return full;
}

// The same where the folder takes no new file, so that the file is written
// over bare, with no copy beside it: the other user may write the file but
// add nothing beside it, on a disk filled up to the old file's last byte.
// The longer text does not fit, and the old file stays byte for byte,
// through a save and through a set.
TEST_F(SavePaths, FullDiskDuringABareRewriteLeavesTheOldFileWhole) {
  const std::string disk = File("disk");
  ASSERT_EQ(::mkdir(disk.c_str(), 0700), 0);
  const std::string mount = "mount -t tmpfs -o size=64k,mode=0755 tmpfs " + disk + " 2>/dev/null";
  if (std::system(mount.c_str()) != 0) GTEST_SKIP() << "cannot mount a small file system here";
  struct Unmount {
    std::string disk;
    ~Unmount() { std::system(("umount " + disk).c_str()); }
  } unmount{disk};
  ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);  // the other user may reach the disk
  const std::string path = disk + "/Quelbrand.xml";
  // One page of the disk to its last byte: a longer file needs another.
  const std::string old = kHundredByteFile + "<!--" +
                          std::string(4096 - kHundredByteFile.size() - 9, 'x') + "-->\r\n";
  ASSERT_EQ(old.size(), 4096u);
  WriteBytes(path, old);
  ASSERT_EQ(::chown(path.c_str(), kOtherUser, kOtherGroup), 0);
  ASSERT_TRUE(FillUp(disk + "/filler"));

  EXPECT_TRUE(AsOtherUser([&] {
    platform::SaveWay way = platform::SaveWay::Replaced;
    return !Save(path, std::string(5000, ' ') + kNew, &way) &&
           way == platform::SaveWay::RewrittenBare && FailedAs("write") == FileStatus::DiskFull;
  }));
  EXPECT_EQ(ReadBytes(path), old);

  EXPECT_TRUE(AsOtherUser([&] {
    FakeOs os;  // the library beside the file, and no log
    os.libraryPath = W(disk + "/libquelbrand.so");
    NewProcess();
    const platform::SystemTime time = Time(2017, 1, 2, 3, 4, 5);
    return SetTime(0, u"InstallTime", &time) == 1;
  }));
  EXPECT_EQ(ReadBytes(path), old);
  EXPECT_EQ(ListFolder(disk), (std::vector<std::string>{"Quelbrand.xml", "filler"}));
}

// A name as long as the file system takes: the files made beside it have
// short names of their own.
TEST_F(SavePaths, LongestNameSaves) {
  const std::string path = File(std::string(251, 'n') + ".xml");
  ASSERT_TRUE(Save(path, kOld));
  ASSERT_TRUE(Save(path, kNew));
  EXPECT_EQ(ReadBytes(path), kNew);
  EXPECT_EQ(ListFolder(folder.path()).size(), 1u);
}

TEST_F(SavePaths, OnlyThisFilesOwnOldTemporaryFilesAreRemoved) {
  const std::u16string target = folder.WideFile("Quelbrand.xml");
  auto bare = [](const std::u16string& path) { return N(path.substr(path.rfind(u'/') + 1)); };
  const std::string oldOwn = bare(platform::TemporaryFileName(target.c_str(), 1));
  const std::string newOwn = bare(platform::TemporaryFileName(target.c_str(), 2));
  const std::string otherFiles =
      bare(platform::TemporaryFileName(folder.WideFile("other.xml").c_str(), 3));
  const std::string copy = bare(platform::CompleteCopyName(target.c_str()));
  const std::string others[] = {"Quelbrand.xml", "Quelbrand.xml.bak", "notes.tmp", otherFiles, copy,
                                oldOwn + ".txt"};
  for (const std::string& name : others) WriteBytes(File(name), "x");
  WriteBytes(File(oldOwn), "x");
  WriteBytes(File(newOwn), "x");
  const struct timespec hourAgo[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
  for (const std::string& name : others) ::utimensat(AT_FDCWD, File(name).c_str(), hourAgo, 0);
  ::utimensat(AT_FDCWD, File(oldOwn).c_str(), hourAgo, 0);
  const PlacedFile placed = Place(N(target));
  platform::RemoveStaleTemporaryFiles(placed.folder, placed.name.c_str(), 60000);
  EXPECT_FALSE(Exists(File(oldOwn)));
  EXPECT_TRUE(Exists(File(newOwn))) << "may be a save under way";
  for (const std::string& name : others) EXPECT_TRUE(Exists(File(name))) << name;
}

// A save killed after the complete copy was made and before the file was
// whole again: readers take the copy, and the next saver finishes from it.
TEST_F(SavePaths, RewriteCutShortIsReadFromItsCopyAndFinished) {
  const std::string path = File("Quelbrand.xml");
  const std::string oldBytes = kOld + std::string(5000, ' ');
  WriteBytes(path, oldBytes);
  pid_t child = ::fork();
  if (child == 0) {
    FakeOs os;
    os.replace.From(0, platform::FileStatus::Busy);  // held by a reader
    os.table.sleepMilliseconds = +[](unsigned) {};
    os.table.truncate = +[](platform::FileHandle, uint64_t) {
      ::raise(SIGKILL);
      return platform::SystemError{};
    };
    Save(path, kNew);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_EQ(ReadBytes(path), kNew + oldBytes.substr(kNew.size())) << "written over, not yet cut";

  platform::RawBuffer bytes;
  ASSERT_FALSE(platform::ReadWholeFile(CurrentOs(), W(path).c_str(), bytes));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes.data()), bytes.size()), kNew);
  EXPECT_EQ(ReadBytes(path), kNew + oldBytes.substr(kNew.size())) << "reading wrote nothing";

  const PlacedFile placed = Place(path);
  EXPECT_TRUE(platform::FinishInterruptedRewrite(placed.folder, placed.name.c_str()));
  EXPECT_EQ(ReadBytes(path), kNew);
  EXPECT_EQ(ListFolder(folder.path()), std::vector<std::string>{"Quelbrand.xml"});
  EXPECT_TRUE(platform::FinishInterruptedRewrite(placed.folder, placed.name.c_str()))
      << "nothing left to finish";
}

// A save that puts a new file in place makes any complete copy beside it
// stale, and removes it: left, readers would take it for the newest bytes.
TEST_F(SavePaths, ReplaceRemovesAStaleCompleteCopy) {
  const std::string copy = File(N(platform::CompleteCopyName(u"Quelbrand.xml")));
  WriteBytes(File("Quelbrand.xml"), kOld);
  WriteBytes(copy, kOld);
  platform::SaveWay way = platform::SaveWay::RewrittenBare;
  ASSERT_TRUE(Save(File("Quelbrand.xml"), kNew, &way));
  EXPECT_EQ(way, platform::SaveWay::Replaced);
  EXPECT_FALSE(Exists(copy));
  platform::RawBuffer bytes;
  ASSERT_FALSE(platform::ReadWholeFile(CurrentOs(), W(File("Quelbrand.xml")).c_str(), bytes));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()), kNew);
}

// While the complete copy lies there, the file beside it is not to be
// trusted: a copy that cannot be opened makes the read fail, and only a copy
// gone meanwhile (its rewrite ended) lets the file itself be read.
TEST_F(SavePaths, CopyThatCannotBeOpenedIsNoLicenceToReadTheFile) {
  const std::u16string path = folder.WideFile("Quelbrand.xml");
  WriteBytes(N(path), "torn");
  WriteBytes(folder.File(N(platform::CompleteCopyName(path.c_str()))), kNew);
  const struct {
    FileStatus copyOpens;
    bool reads;
    std::string bytes;
  } cases[] = {
      {FileStatus::Ok, true, kNew},
      {FileStatus::AccessDenied, false, ""},
      {FileStatus::NotFound, true, "torn"},
  };
  for (const auto& c : cases) {
    FakeOs os;
    // The file itself is opened first, by the look at its name; the copy next.
    if (c.copyOpens != FileStatus::Ok) os.openRead.Once(1, c.copyOpens);
    platform::RawBuffer bytes;
    EXPECT_EQ(!platform::ReadWholeFile(os.table, path.c_str(), bytes), c.reads);
    const char* read = reinterpret_cast<const char*>(bytes.data());
    EXPECT_EQ(read ? std::string(read, bytes.size()) : std::string(), c.bytes);
  }
}

}  // namespace
