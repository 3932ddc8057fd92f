// Saving when the disk or the system fails part way: the old file stays
// byte for byte, nothing is left behind, and the time waits in memory.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <random>

#include "../../store/param_store.h"
#include "test_support.h"

using namespace testing_support;

namespace {

const platform::SystemTime kFirst = Time(2016, 12, 5, 18, 22, 22);
const platform::SystemTime kSecond = Time(2017, 1, 2, 3, 4, 5);

struct Fault {
  const char* what;
  void (*inject)(FakeOs&);
};

const Fault kFaults[] = {
    {"temporary file cannot be made", [](FakeOs& f) { f.createExclusive.From(0); }},
    {"short write (disk full)", [](FakeOs& f) { f.shortWrite.From(0); }},
    {"write error", [](FakeOs& f) { f.write.From(0); }},
    {"flush to disk fails", [](FakeOs& f) { f.flush.From(0); }},
    {"replace fails", [](FakeOs& f) { f.replace.From(0); }},
    // Held open by another process without delete sharing, so the file is
    // to be rewritten in place, and that fails before the file is touched.
    {"held, and the complete copy cannot be named",
     [](FakeOs& f) {
       f.replace.From(0, platform::FileStatus::Busy);
       f.renameNew.From(0);
     }},
    {"held, and another save's copy is in the way",
     [](FakeOs& f) {
       f.replace.From(0, platform::FileStatus::Busy);
       f.renameNew.From(0, platform::FileStatus::Exists);
     }},
    {"held, and not open for writing either",
     [](FakeOs& f) {
       f.replace.From(0, platform::FileStatus::Busy);
       f.openExisting.From(0, platform::FileStatus::Busy);
     }},
};

class SaveFault : public StoreTest {
 protected:
  // A table of its own for one case, which takes over from the fixture's
  // while it lives; without a log, so that only the parameter file is
  // looked at, unless `logged`.
  std::unique_ptr<FakeOs> Table(const Fault* fault = nullptr, bool logged = false) {
    auto table = std::make_unique<FakeOs>();
    table->libraryPath = os.libraryPath;
    table->executablePath = logged ? os.executablePath : std::u16string();
    if (fault) fault->inject(*table);
    return table;
  }
};

ino_t Inode(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

TEST_F(SaveFault, OldFileStaysAndTheValueWaits) {
  for (const Fault& fault : kFaults) {
    SCOPED_TRACE(fault.what);
    NewProcess();
    WriteBytes(ParamFile(), kHundredByteFile);
    auto faulty = Table(&fault);
    EXPECT_EQ(SetTime(0, u"InstallTime", &kSecond), 1);
    EXPECT_EQ(ReadBytes(ParamFile()), kHundredByteFile);
    EXPECT_EQ(SideFiles(folder.path()), std::vector<std::string>{}) << "no temporary file left";
    EXPECT_TRUE(Find(0, u"InstallTime")) << "kept in memory";

    // Once the disk works again, the next set writes both.
    faulty.reset();
    auto healthy = Table(nullptr, true);
    EXPECT_EQ(SetTime(0, u"DeadlineTime", &kFirst), 0);
    const std::string saved = ReadBytes(ParamFile());
    EXPECT_NE(saved.find("<InstallTime>2017-1-2 3:4:5</InstallTime>"), std::string::npos);
    EXPECT_NE(saved.find("<DeadlineTime>"), std::string::npos);
    ::unlink(folder.File("Lumo.log").c_str());
  }
}

// The new file is renamed through the handle it was written with, so it
// is closed only once in place: its bytes were flushed before the rename,
// and a close that fails then takes nothing back, while one that fails
// before a rewrite in place stops the save before the copy is made.
TEST_F(SaveFault, FailedCloseOfTheNewFileFailsOnlyASaveNotYetInPlace) {
  WriteBytes(ParamFile(), kHundredByteFile);
  os.close.From(0);
  EXPECT_EQ(SetTime(0, u"InstallTime", &kSecond), 0);
  EXPECT_NE(ReadBytes(ParamFile()).find("<InstallTime>2017-1-2 3:4:5</InstallTime>"),
            std::string::npos);
  EXPECT_EQ(SideFiles(folder.path()), std::vector<std::string>{});

  NewProcess();
  WriteBytes(ParamFile(), kHundredByteFile);
  os.replace.From(0, platform::FileStatus::Busy);
  EXPECT_EQ(SetTime(0, u"InstallTime", &kSecond), 1);
  EXPECT_EQ(ReadBytes(ParamFile()), kHundredByteFile);
  EXPECT_EQ(SideFiles(folder.path()), std::vector<std::string>{}) << "no temporary file left";
  os.close.Never();
  os.replace.Never();
}

TEST_F(SaveFault, HeldFileIsRewrittenInPlaceAfterAboutTwoHundredMilliseconds) {
  WriteBytes(ParamFile(), kHundredByteFile + std::string(500, ' '));  // longer than the save
  const ino_t inode = Inode(ParamFile());
  // On the fake clock, with Windows' timer tick, so that the tries the
  // bound allows do not depend on how busy the machine is.
  os.tickMicroseconds = 15625;
  os.replace.From(0, platform::FileStatus::Busy);
  EXPECT_EQ(SetTime(0, u"InstallTime", &kSecond), 0);
  os.tickMicroseconds = 0;
  EXPECT_GE(os.replace.calls, 10);
  EXPECT_LE(os.replace.calls, 30);
  EXPECT_EQ(Inode(ParamFile()), inode) << "the same file, written over";
  const std::string saved = ReadBytes(ParamFile());
  EXPECT_EQ(saved.substr(saved.size() - 7), "</QX>\r\n") << "cut to its new length";
  EXPECT_NE(saved.find("<InstallTime>2017-1-2 3:4:5</InstallTime>"), std::string::npos);
  EXPECT_EQ(ListFolder(folder.path()), (std::vector<std::string>{"Lumo.log", "Lumo.log.lock", "Quelbrand.xml", "Quelbrand.xml.lock"}))
      << "neither temporary file nor copy left";
}

// The rewrite in place fails at each of its steps once the copy is there.
// Whatever is on the disk then loads as the old document or the new one,
// never as a mix, and the next save leaves one whole file again.
TEST_F(SaveFault, RewriteInPlaceFailingMidwayLoadsAsOldOrNew) {
  // The temporary file takes write 0 and flush 0; the rewrite the next ones.
  const Fault steps[] = {
      {"first write over the old bytes", [](FakeOs& f) { f.write.From(1); }},
      {"half the bytes written over (disk full)", [](FakeOs& f) { f.shortWrite.From(1); }},
      {"cut to length", [](FakeOs& f) { f.truncate.From(0); }},
      {"flush", [](FakeOs& f) { f.flush.From(1); }},
      {"close", [](FakeOs& f) { f.close.From(2); }},  // the load closes one file first
  };
  const std::string oldFile = kHundredByteFile + "<!--" + std::string(3000, 'x') + "-->\r\n";
  for (const Fault& step : steps) {
    SCOPED_TRACE(step.what);
    NewProcess();
    WriteBytes(ParamFile(), oldFile);
    auto faulty = Table(&step);
    faulty->replace.From(0, platform::FileStatus::Busy);
    EXPECT_EQ(SetTime(0, u"InstallTime", &kSecond), 1);
    faulty.reset();
    auto healthy = Table(nullptr, true);
    NewProcess();
    EXPECT_TRUE(Find(0, u"StartTime")) << "the old group loads";
    EXPECT_TRUE(Find(0, u"InstallTime")) << "as the new bytes, from the copy";
    EXPECT_EQ(SetTime(0, u"DeadlineTime", &kFirst), 0);
    EXPECT_EQ(ListFolder(folder.path()), (std::vector<std::string>{"Lumo.log", "Lumo.log.lock", "Quelbrand.xml", "Quelbrand.xml.lock"}));
    NewProcess();
    EXPECT_TRUE(Find(0, u"InstallTime"));
    EXPECT_TRUE(Find(0, u"DeadlineTime"));
    ::unlink(folder.File("Lumo.log").c_str());
  }
}

TEST_F(SaveFault, ReadOnlyFolderFallsBackToCheckedWritingInPlace) {
  WriteBytes(ParamFile(), kHundredByteFile + std::string(500, ' '));
  os.createExclusive.From(0, platform::FileStatus::AccessDenied);
  ASSERT_EQ(SetTime(0, u"InstallTime", &kSecond), 0);
  const std::string saved = ReadBytes(ParamFile());
  EXPECT_NE(saved.find("<InstallTime>"), std::string::npos);
  EXPECT_EQ(saved.substr(saved.size() - 7), "</QX>\r\n") << "cut to its new length";
  EXPECT_EQ(os.replace.calls, 0);
  EXPECT_EQ(os.renameNew.calls, 0) << "no copy can be made there";
  // In place too, a short write is reported.
  os.shortWrite.Now();
  EXPECT_EQ(SetTime(0, u"DeadlineTime", &kSecond), 1);
  os.shortWrite.Never();
  os.flush.Now();
  EXPECT_EQ(SetTime(0, u"DeadlineTime", &kSecond), 1);
  os.flush.Never();
  // An old file longer than memory can hold, padded to: refused before
  // anything is written, as out of memory is.
  const std::string before = ReadBytes(ParamFile());
  os.table.fileSize = +[](platform::FileHandle, uint64_t* size) {
    *size = UINT64_MAX - 1;
    return platform::kNoError;
  };
  EXPECT_EQ(SetTime(0, u"DeadlineTime", &kFirst), 1);
  EXPECT_EQ(ReadBytes(ParamFile()), before);
  EXPECT_NE(LogText().find("pad the new text failed, out of memory"), std::string::npos) << LogText();
}

// Where the folder takes no new file, the file is written over with no copy
// beside it. A save that makes it longer first writes what lies beyond its
// old end: when that step fails, the file is as it was, byte for byte.
TEST_F(SaveFault, BareRewriteMakesSureOfTheRoomBeforeWritingOver) {
  const Fault steps[] = {
      {"the write beyond the end falls short (disk full)", [](FakeOs& f) { f.shortWrite.From(0); }},
      {"the write beyond the end fails", [](FakeOs& f) { f.write.From(0); }},
      {"its flush fails", [](FakeOs& f) { f.flush.From(0); }},
      {"the move to the end fails", [](FakeOs& f) { f.seek.From(0); }},
  };
  // Without a declaration, so that the new text differs from its first byte.
  const std::string oldFile = "<QX><StartTime>1</StartTime></QX>";
  for (const Fault& step : steps) {
    SCOPED_TRACE(step.what);
    NewProcess();
    WriteBytes(ParamFile(), oldFile);
    auto faulty = Table(&step);
    faulty->createExclusive.From(0, platform::FileStatus::AccessDenied);
    EXPECT_EQ(SetTime(1, u"StartTime", &kSecond), 1);
    EXPECT_EQ(ReadBytes(ParamFile()), oldFile);
    faulty.reset();

    auto healthy = Table();
    healthy->createExclusive.From(0, platform::FileStatus::AccessDenied);
    EXPECT_EQ(SetTime(1, u"InstallTime", &kSecond), 0);
    EXPECT_EQ(ReadBytes(ParamFile()),
              kHundredByteFile.substr(0, 43) +
                  "<QX>\r\n\t<StartTime>1</StartTime>\r\n</QX>\r\n"
                  "<ZUL>\r\n\t<StartTime>2017-1-2 3:4:5</StartTime>\r\n"
                  "\t<InstallTime>2017-1-2 3:4:5</InstallTime>\r\n</ZUL>\r\n");
    EXPECT_EQ(ListFolder(folder.path()), std::vector<std::string>{"Quelbrand.xml"});
  }
}

TEST_F(SaveFault, NamesTakenByOtherFilesAreNeverFollowed) {
  // Every temporary name this process tries is in use already: nothing is
  // overwritten, and the save fails.
  ASSERT_EQ(SetTime(0, u"StartTime", &kFirst), 0);  // the lock file is made
  const std::string before = ReadBytes(ParamFile());
  os.createExclusive.Now(platform::FileStatus::Exists);
  const int madeBefore = os.createExclusive.calls;
  EXPECT_EQ(SetTime(0, u"InstallTime", &kSecond), 1);
  EXPECT_EQ(os.createExclusive.calls - madeBefore, 16);
  EXPECT_EQ(ReadBytes(ParamFile()), before);
}

// A child saves in a loop and is killed at random moments; the file, as
// the library reads it, is always one of the two complete versions. The
// file is either replaced, or held by a reader so that every save rewrites
// it in place, finishing first what the killed one left (as a set does
// under the file lock).
TEST(SaveCrash, KilledAtAnyMomentLeavesAWholeFile) {
  ScratchFolder folder;
  const std::string path = folder.File("Quelbrand.xml");
  const std::u16string widePath = W(path);
  XMLDocument small, large;
  small.AddChild(XMLNodeType::Element, u"QX")->AddChild(XMLNodeType::Element, u"StartTime")->SetValue(u"1");
  for (int i = 0; i < 3000; ++i) {
    large.AddChild(XMLNodeType::Element, u"ZUL")->AddChild(XMLNodeType::Element, u"StartTime")->SetValue(u"2016-12-5 18:22:22");
  }
  XMLBytes smallBytes, largeBytes;
  ASSERT_TRUE(EncodeDocument(small, XMLEncoding::UTF8BOM, smallBytes));
  ASSERT_TRUE(EncodeDocument(large, XMLEncoding::UTF8BOM, largeBytes));
  const std::string versions[2] = {
      std::string(reinterpret_cast<char*>(smallBytes.data), smallBytes.size),
      std::string(reinterpret_cast<char*>(largeBytes.data), largeBytes.size)};
  WriteBytes(path, versions[0]);

  std::mt19937 random(12345);
  for (bool held : {false, true}) {
    SCOPED_TRACE(held ? "rewritten in place" : "replaced");
    for (int round = 0; round < 40; ++round) {
      pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        FakeOs os;
        if (held) {
          os.replace.From(0, platform::FileStatus::Busy);
          os.table.sleepMilliseconds = +[](unsigned) {};
        }
        const PlacedFile placed = Place(N(widePath));
        for (unsigned i = 0;; ++i) {
          if (held) platform::FinishInterruptedRewrite(placed.folder, placed.name.c_str());
          (i % 2 ? small : large).SaveFile(XMLEncoding::UTF8BOM, widePath.c_str(), os.table);
        }
      }
      ::usleep(1000 + random() % 20000);
      ::kill(child, SIGKILL);
      ::waitpid(child, nullptr, 0);
      platform::RawBuffer bytes;
      ASSERT_FALSE(platform::ReadWholeFile(CurrentOs(), widePath.c_str(), bytes));
      const std::string now(reinterpret_cast<char*>(bytes.data()), bytes.size());
      ASSERT_TRUE(now == versions[0] || now == versions[1]) << "round " << round << ": " << now.size() << " bytes";
    }
  }
}

}  // namespace
