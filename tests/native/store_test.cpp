// The parameter store: sets, lookups and first use, on real files in a
// scratch folder that stands in for the library's own.
#include <gtest/gtest.h>

#include "../../store/param_store.h"
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "../test_text.h"
#include "test_support.h"

using namespace testing_support;

namespace {

const platform::SystemTime kDecember5 = Time(2016, 12, 5, 18, 22, 22);

class Store : public StoreTest {};

bool GetTime(int32_t productIndex, const char16_t* key, platform::SystemTime* time) {
  return Library().store.GetTime(productIndex, key, time);
}

bool SameFields(const platform::SystemTime& a, const platform::SystemTime& b) {
  return a.wYear == b.wYear && a.wMonth == b.wMonth && a.wDayOfWeek == b.wDayOfWeek &&
         a.wDay == b.wDay && a.wHour == b.wHour && a.wMinute == b.wMinute &&
         a.wSecond == b.wSecond && a.wMilliseconds == b.wMilliseconds;
}

TEST_F(Store, FirstSetWritesTheHundredByteFile) {
  EXPECT_EQ(SetTime(0, u"StartTime", &kDecember5), 0);
  EXPECT_EQ(ReadBytes(ParamFile()), kHundredByteFile);
  EXPECT_EQ(ReadBytes(ParamFile()).size(), 100u);
  EXPECT_EQ(ListFolder(folder.path()), (std::vector<std::string>{"Lumo.log", "Lumo.log.lock", "Quelbrand.xml", "Quelbrand.xml.lock"}))
      << "no temporary file stays behind";
}

// A small file of deeply nested elements stays small when a set saves it,
// and the next process reads it back whole: its own save is the same bytes.
TEST_F(Store, DeepFileIsSavedSmallAndReadBack) {
  const std::string deep = DeepParameterFile();
  WriteBytes(ParamFile(), deep);
  ASSERT_EQ(SetTime(0, u"StartTime", &kDecember5), 0);
  const std::string saved = ReadBytes(ParamFile());
  EXPECT_LE(saved.size(), 4 * deep.size());
  NewProcess();
  EXPECT_TRUE(Find(0, u"InstallTime"));
  ASSERT_EQ(SetTime(0, u"StartTime", &kDecember5), 0);
  EXPECT_TRUE(ReadBytes(ParamFile()) == saved) << "read back whole";
}

TEST_F(Store, GroupsAndKeysKeepTheirOrder) {
  platform::SystemTime later = Time(2017, 1, 2, 3, 4, 5);
  ASSERT_EQ(SetTime(0, u"StartTime", &kDecember5), 0);
  ASSERT_EQ(SetTime(0, u"StartTime", &later), 0);
  ASSERT_EQ(SetTime(0, u"InstallTime", &kDecember5), 0);
  ASSERT_EQ(SetTime(2, u"StartTime", &kDecember5), 0);
  // Cuts off the byte order mark (3 bytes), the XML declaration (38) and its line end (2), 43 in
  // all, so the comparison starts at the first node. substr throws if the file is shorter than
  // that, which fails the case too.
  const std::string body = ReadBytes(ParamFile()).substr(43);
  EXPECT_EQ(body,
            "<QX>\r\n"
            "\t<StartTime>2017-1-2 3:4:5</StartTime>\r\n"
            "\t<InstallTime>2016-12-5 18:22:22</InstallTime>\r\n"
            "</QX>\r\n"
            "<KOV>\r\n"
            "\t<StartTime>2016-12-5 18:22:22</StartTime>\r\n"
            "</KOV>\r\n");
  EXPECT_TRUE(Find(0, u"StartTime"));
  EXPECT_FALSE(Find(0, u"starttime"));
  EXPECT_FALSE(Find(1, u"StartTime"));
  EXPECT_TRUE(Find(2, u"StartTime"));
}

TEST_F(Store, BadArgumentsStopBeforeFirstUse) {
  EXPECT_EQ(SetTime(0, u"StartTime", nullptr), 1);
  EXPECT_EQ(SetTime(0, nullptr, &kDecember5), 1);
  EXPECT_FALSE(Find(0, nullptr));
  platform::SystemTime time = kDecember5;
  EXPECT_FALSE(GetTime(0, u"StartTime", nullptr));
  EXPECT_FALSE(GetTime(0, nullptr, &time));
  for (int32_t row : {-1, 4, 1000, INT32_MIN}) {
    EXPECT_EQ(SetTime(row, u"StartTime", &kDecember5), 1) << row;
    EXPECT_FALSE(Find(row, u"StartTime")) << row;
    EXPECT_FALSE(GetTime(row, u"StartTime", &time)) << row;
  }
  EXPECT_EQ(Library().store.ParamDocument, nullptr);
  EXPECT_TRUE(ListFolder(folder.path()).empty()) << "neither the file nor the log";
}

TEST_F(Store, FindNodeNeverWrites) {
  EXPECT_FALSE(Find(0, u"StartTime"));
  EXPECT_FALSE(Exists(ParamFile()));
  ASSERT_EQ(SetTime(0, u"StartTime", &kDecember5), 0);
  WriteBytes(ParamFile(), "changed by someone else");
  EXPECT_TRUE(Find(0, u"StartTime")) << "answers from memory";
  EXPECT_EQ(ReadBytes(ParamFile()), "changed by someone else");
}

// A getter looks the key up as FindNode does and reads its text: no write,
// and no record past those of first use, whatever it answers.
TEST_F(Store, GettersReadTheTextAndWriteNothing) {
  WriteBytes(ParamFile(),
             "<QX><StartTime>2016-12-5 18:22:22</StartTime><InstallTime>soon</InstallTime>"
             "<DeadlineTime/></QX>");
  platform::SystemTime time{};
  ASSERT_TRUE(GetTime(0, u"StartTime", &time));
  platform::SystemTime expected = kDecember5;
  expected.wDayOfWeek = 1;  // a Monday
  EXPECT_TRUE(SameFields(time, expected));
  const std::string firstUse = LogText();
  const struct {
    int32_t row;
    const char16_t* key;
  } misses[] = {{0, u"InstallTime"}, {0, u"DeadlineTime"}, {0, u"LastBackupTime"},
                {0, u"starttime"},   {1, u"StartTime"}};
  for (const auto& miss : misses) {
    platform::SystemTime untouched = Time(1999, 9, 9, 9, 9, 9);
    EXPECT_FALSE(GetTime(miss.row, miss.key, &untouched)) << N(miss.key);
    EXPECT_TRUE(SameFields(untouched, Time(1999, 9, 9, 9, 9, 9))) << N(miss.key);
  }
  EXPECT_EQ(LogText(), firstUse);
  EXPECT_EQ(ListFolder(folder.path()),
            (std::vector<std::string>{"Lumo.log", "Lumo.log.lock", "Quelbrand.xml"}));
  // A set's text in memory is read back at once.
  const platform::SystemTime later = Time(2017, 1, 2, 3, 4, 5);
  ASSERT_EQ(SetTime(0, u"InstallTime", &later), 0);
  ASSERT_TRUE(GetTime(0, u"InstallTime", &time));
  EXPECT_EQ(time.wYear, 2017);
  EXPECT_EQ(time.wSecond, 5);
}

TEST_F(Store, UnusualTimesAreWrittenAsTheyAre) {
  platform::SystemTime odd = Time(65535, 13, 0, 99, 65535, 60);
  // Milliseconds and day of the week have no place in the text, and these values would show if
  // they leaked into it. The other fields are printed with no range check: month 13, day 0 and
  // minute 65535 come out as given.
  odd.wMilliseconds = 999;
  odd.wDayOfWeek = 9;
  ASSERT_EQ(SetTime(3, u"DeadlineTime", &odd), 0);
  EXPECT_NE(ReadBytes(ParamFile()).find("<DeadlineTime>65535-13-0 99:65535:60</DeadlineTime>"),
            std::string::npos);
}

TEST_F(Store, WithoutTheLibraryPathNothingHappens) {
  os.libraryPath.clear();
  EXPECT_EQ(SetTime(0, u"StartTime", &kDecember5), 1);
  EXPECT_FALSE(Find(0, u"StartTime"));
  EXPECT_EQ(Library().store.ParamDocument, nullptr);
  EXPECT_TRUE(ListFolder(folder.path()).empty());
}

TEST_F(Store, LongLibraryPathIsTakenWhole) {
  std::string deep = folder.path();
  for (int i = 0; i < 6; ++i) {
    // Six levels of 60 letters and a slash add 366 characters to the scratch path, while each
    // single name stays well within the usual limit of 255. A path buffer of 260 characters would
    // cut it.
    deep += "/" + std::string(60, static_cast<char>('a' + i));
    ASSERT_EQ(::mkdir(deep.c_str(), 0700), 0);
  }
  os.libraryPath = W(deep + "/libquelbrand.so");
  ASSERT_EQ(SetTime(0, u"StartTime", &kDecember5), 0);
  EXPECT_EQ(Library().store.XMLFilePath, W(deep + "/Quelbrand.xml"));
  EXPECT_EQ(ReadBytes(deep + "/Quelbrand.xml"), kHundredByteFile);
}

// Loaded files: what earlier runs and other programs put there survives.
TEST_F(Store, EarlierGroupsCommentsAndAttributesSurvive) {
  WriteBytes(ParamFile(),
             "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
             "<!-- kept -->\r\n<QX a=\"1\">\r\n\t<InstallTime>2015-1-1 0:0:0</InstallTime>\r\n</QX>\r\n");
  EXPECT_TRUE(Find(0, u"InstallTime"));
  ASSERT_EQ(SetTime(1, u"StartTime", &kDecember5), 0);
  EXPECT_EQ(ReadBytes(ParamFile()).substr(43),
            "<!-- kept -->\r\n<QX a=\"1\">\r\n\t<InstallTime>2015-1-1 0:0:0</InstallTime>\r\n</QX>\r\n"
            "<ZUL>\r\n\t<StartTime>2016-12-5 18:22:22</StartTime>\r\n</ZUL>\r\n");
}

TEST_F(Store, CommentsAreNotTakenForGroupsOrKeys) {
  // Each comment's text equals the name looked for right after it. A search that compares node
  // values without asking for an element would stop at the comment and miss the real group or key.
  WriteBytes(ParamFile(), "<!--QX--><QX><!--StartTime--><StartTime>old</StartTime></QX>");
  ASSERT_EQ(SetTime(0, u"StartTime", &kDecember5), 0);
  EXPECT_EQ(ReadBytes(ParamFile()).substr(43),
            "<!--QX-->\r\n<QX>\r\n\t<!--StartTime-->\r\n\t<StartTime>2016-12-5 18:22:22</StartTime>\r\n</QX>\r\n");
}

TEST_F(Store, KeyChildrenGiveWayToTheTime) {
  WriteBytes(ParamFile(), "<QX><StartTime><old>x</old></StartTime></QX>");
  ASSERT_EQ(SetTime(0, u"StartTime", &kDecember5), 0);
  EXPECT_EQ(ReadBytes(ParamFile()), kHundredByteFile);
}

TEST_F(Store, GroupsInsideARootAreNotFound) {
  // Three groups share one name: one nested in root, an empty one at top level, and another after
  // it. The empty one is the match, being the first at top level, so the lookup fails although
  // both others hold the key. The set then fills that one and leaves the others' values alone.
  WriteBytes(ParamFile(), "<root><QX><StartTime>old</StartTime></QX></root><QX/><QX><StartTime>2nd</StartTime></QX>");
  EXPECT_FALSE(Find(0, u"StartTime")) << "the first top-level QX has no key";
  ASSERT_EQ(SetTime(0, u"StartTime", &kDecember5), 0);
  EXPECT_EQ(ReadBytes(ParamFile()).substr(43),
            "<root>\r\n\t<QX>\r\n\t\t<StartTime>old</StartTime>\r\n\t</QX>\r\n</root>\r\n"
            "<QX>\r\n\t<StartTime>2016-12-5 18:22:22</StartTime>\r\n</QX>\r\n"
            "<QX>\r\n\t<StartTime>2nd</StartTime>\r\n</QX>\r\n");
}

TEST_F(Store, LoadedFilesAreRewrittenAsMarkedUtf8InTheirOrder) {
  for (const RewrittenFile& file : RewrittenFiles()) {
    SCOPED_TRACE(file.what);
    NewProcess();
    WriteBytes(ParamFile(), file.before);
    ASSERT_EQ(SetTime(0, u"StartTime", &kDecember5), 0);
    EXPECT_EQ(ReadBytes(ParamFile()), file.after);
  }
}

TEST_F(Store, FileMadeAfterFirstUseIsSeen) {
  // This lookup finds no file. The store must not settle on that answer, or the set further down
  // would save over what another process has written in the meantime.
  EXPECT_FALSE(Find(0, u"StartTime"));
  EXPECT_FALSE(Exists(ParamFile())) << "a lookup creates no file";
  WriteBytes(ParamFile(), "<QX><StartTime>x</StartTime></QX>");
  EXPECT_TRUE(Find(0, u"StartTime")) << "another process saved it since";
  const platform::SystemTime time = Time(2017, 1, 2, 3, 4, 5);
  ASSERT_EQ(SetTime(1, u"StartTime", &time), 0);
  EXPECT_NE(ReadBytes(ParamFile()).find("<StartTime>x</StartTime>"), std::string::npos)
      << "the set writes on top of it";
}

// The document keeps no more than it needs: a lookup keeps the file's text,
// which its nodes point into; a save lets it go, and the kept document
// holds its own texts from then on, the same through a reload and a set.
TEST_F(Store, ASetLetsTheFilesTextGo) {
  WriteBytes(ParamFile(), "<QX><StartTime>x</StartTime></QX><KOV><InstallTime>y</InstallTime></KOV>");
  ASSERT_TRUE(Find(0, u"StartTime"));
  XMLDocument& document = *Library().store.ParamDocument;
  EXPECT_NE(document.textBuffer, nullptr) << "read only: nothing copied";
  ASSERT_EQ(SetTime(1, u"StartTime", &kDecember5), 0);
  EXPECT_EQ(document.textBuffer, nullptr);
  NewProcess();
  ASSERT_EQ(SetTime(0, u"InstallTime", &kDecember5), 0);
  const std::string saved = ReadBytes(ParamFile());
  EXPECT_NE(saved.find("<StartTime>x</StartTime>"), std::string::npos) << saved;
  EXPECT_NE(saved.find("<InstallTime>y</InstallTime>"), std::string::npos) << saved;
}

// A file that is there but cannot be loaded is kept aside at the first save.
TEST_F(Store, UnreadableFileIsKeptAsBackupBeforeTheFirstSave) {
  const std::string broken = "<QX><StartTime>precious";
  WriteBytes(ParamFile(), broken);
  WriteBytes(ParamFile() + ".bak", "older backup");
  EXPECT_FALSE(Find(0, u"StartTime"));
  EXPECT_EQ(ReadBytes(ParamFile()), broken) << "a lookup changes nothing";
  ASSERT_EQ(SetTime(0, u"StartTime", &kDecember5), 0);
  EXPECT_EQ(ReadBytes(ParamFile() + ".bak"), "older backup") << "a kept copy is never overwritten";
  EXPECT_EQ(ReadBytes(ParamFile() + ".1.bak"), broken);
  EXPECT_EQ(ReadBytes(ParamFile()), kHundredByteFile);
  EXPECT_NE(LogText().find("SetTime: Kept unreadable xml file as Quelbrand.xml.1.bak.\r\n"), std::string::npos);
  // Changing the kept copy would expose a second backup, which either overwrites this text or adds
  // .2.bak. Neither may happen, because the file now in place is one the store wrote itself.
  WriteBytes(ParamFile() + ".1.bak", "mine now");
  ASSERT_EQ(SetTime(0, u"InstallTime", &kDecember5), 0);
  EXPECT_EQ(ReadBytes(ParamFile() + ".1.bak"), "mine now") << "kept once, before the save that replaced it";
  EXPECT_FALSE(Exists(ParamFile() + ".2.bak"));
}

TEST_F(Store, FileThatCannotBeReadNowIsLeftAndLoadedLater) {
  WriteBytes(ParamFile(), "<QX/>");
  // Differs from a broken file, which was read and found unusable: this one was never seen, so it
  // may be neither replaced nor put aside.
  os.openRead.From(0, platform::FileStatus::AccessDenied);  // held by another process, or no read access
  EXPECT_EQ(SetTime(0, u"StartTime", &kDecember5), 1) << "what the file holds is unknown";
  EXPECT_EQ(ReadBytes(ParamFile()), "<QX/>");
  EXPECT_FALSE(Exists(ParamFile() + ".bak"));
  EXPECT_TRUE(Find(0, u"StartTime")) << "the value waits in memory";
  os.openRead.Never();
  // Setting row 1 also saves what the failed set left in memory: the file can be loaded now, its
  // empty QX takes the waiting StartTime, and ZUL follows.
  ASSERT_EQ(SetTime(1, u"StartTime", &kDecember5), 0);
  EXPECT_FALSE(Exists(ParamFile() + ".bak"));
  EXPECT_EQ(ReadBytes(ParamFile()).substr(43),
            "<QX>\r\n\t<StartTime>2016-12-5 18:22:22</StartTime>\r\n</QX>\r\n"
            "<ZUL>\r\n\t<StartTime>2016-12-5 18:22:22</StartTime>\r\n</ZUL>\r\n");
}

TEST_F(Store, NoBackupPossibleMeansNoSave) {
  WriteBytes(ParamFile(), "\x80 not xml");
  // Calls count from 0, so From(1) lets the first open through and refuses the later ones. With
  // replace refused as well, neither a copy nor a move can keep the old content, and the save has
  // to give up before it touches the file.
  os.openRead.From(1);  // the load reads; the backup can neither read nor move it
  os.replace.From(0);
  EXPECT_EQ(SetTime(0, u"StartTime", &kDecember5), 1);
  EXPECT_EQ(ReadBytes(ParamFile()), "\x80 not xml");
  EXPECT_NE(LogText().find("SetTime: Save xml file failed."), std::string::npos);
  os.openRead.Never();
  os.replace.Never();
  EXPECT_EQ(SetTime(0, u"InstallTime", &kDecember5), 0) << "a later set can keep it aside";
  EXPECT_EQ(ReadBytes(ParamFile() + ".bak"), "\x80 not xml");
  // StartTime comes from the set that failed; it stayed in memory and went out together with
  // InstallTime.
  EXPECT_NE(ReadBytes(ParamFile()).find("<StartTime>"), std::string::npos);
}

TEST_F(Store, FolderInTheWayIsNoUnreadableFile) {
  ASSERT_EQ(::mkdir(ParamFile().c_str(), 0700), 0);
  EXPECT_EQ(SetTime(0, u"StartTime", &kDecember5), 1);
  EXPECT_FALSE(Exists(ParamFile() + ".bak"));
  EXPECT_EQ(ListFolder(folder.path()), (std::vector<std::string>{"Lumo.log", "Lumo.log.lock", "Quelbrand.xml", "Quelbrand.xml.lock"}));
}

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// A failure is explained once per episode: said at its first call, not at
// the next ones, and said again once a call succeeded in between.
TEST_F(Store, FailuresAreSaidOncePerEpisode) {
  const struct {
    const char* record;
    std::function<void(bool)> fail;
  } cases[] = {
      {"SetTime: Reason: flush failed", [&](bool on) { on ? os.flush.Now() : os.flush.Never(); }},
      {"OpenXMLFile: Can not open xml file.",
       [&](bool on) {
         on ? os.openRead.Now(platform::FileStatus::AccessDenied) : os.openRead.Never();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.record);
    // Lets go of the library before its log is deleted, so the next one starts a new log and
    // records of the case before are not counted.
    NewProcess();
    ::unlink(folder.File("Lumo.log").c_str());
    ASSERT_EQ(SetTime(0, u"StartTime", &kDecember5), 0);
    // Two episodes, each with two failing sets and one that succeeds, make four failures but two
    // records. Without the reset there would be one record, without the rule four.
    for (int episode = 0; episode < 2; ++episode) {
      c.fail(true);
      EXPECT_EQ(SetTime(0, u"InstallTime", &kDecember5), 1);
      EXPECT_EQ(SetTime(0, u"InstallTime", &kDecember5), 1);
      c.fail(false);
      EXPECT_EQ(SetTime(0, u"InstallTime", &kDecember5), 0);
    }
    EXPECT_EQ(Count(LogText(), c.record), 2u) << LogText();
  }
}

// Records made under the file lock wait until it is let go: a process must
// not wait for the log's mutex while it holds up every other process.
TEST_F(Store, NoRecordWaitsForTheLogUnderTheFileLock) {
  os.useRealMutex = false;
  ASSERT_EQ(SetTime(0, u"StartTime", &kDecember5), 0);
  EXPECT_TRUE(Find(0, u"StartTime"));
  os.flush.Now();
  EXPECT_EQ(SetTime(0, u"InstallTime", &kDecember5), 1);
  EXPECT_GT(os.mutexTries, 0);
  EXPECT_EQ(os.logWaitsUnderTheFileLock, 0);
}

// A rewrite in place cut short leaves the file torn and its complete copy
// beside it. A lookup reads the copy and writes nothing; a set finishes the
// rewrite from the copy first, so that even a set that must rewrite in place
// again (the file has a second name) can make its own copy.
TEST_F(Store, InterruptedRewriteIsReadByLookupsAndFinishedBySets) {
  const std::string copy = folder.File(N(platform::CompleteCopyName(u"Quelbrand.xml")));
  WriteBytes(ParamFile(), "<QX><StartTime>torn");
  WriteBytes(copy, kHundredByteFile);
  ASSERT_EQ(::link(ParamFile().c_str(), folder.File("second-name").c_str()), 0);
  EXPECT_TRUE(Find(0, u"StartTime")) << "read from the copy";
  platform::SystemTime time{};
  EXPECT_TRUE(GetTime(0, u"StartTime", &time)) << "read from the copy";
  EXPECT_EQ(time.wHour, 18);
  EXPECT_EQ(ReadBytes(ParamFile()), "<QX><StartTime>torn") << "a lookup never writes";
  EXPECT_EQ(ReadBytes(copy), kHundredByteFile);
  ASSERT_EQ(SetTime(0, u"InstallTime", &kDecember5), 0);
  const std::string saved = ReadBytes(ParamFile());
  EXPECT_NE(saved.find("<StartTime>2016-12-5 18:22:22</StartTime>"), std::string::npos) << saved;
  EXPECT_NE(saved.find("<InstallTime>"), std::string::npos) << saved;
  EXPECT_EQ(ReadBytes(folder.File("second-name")), saved) << "rewritten in place";
  EXPECT_FALSE(Exists(copy));
}

}  // namespace
