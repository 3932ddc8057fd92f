// The diagnostic log: its buffer rules, its records, and its file shared
// with other processes under the machine-wide mutex.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <regex>
#include <sstream>

#include "../../store/param_store.h"
#include "../../log/log_file.h"
#include "../log_line.h"
#include "test_support.h"

using namespace testing_support;

namespace {

class Log : public StoreTest {
 protected:
  // Several tests fork a process that takes the mutex, so the real one is the default here; a test
  // that scripts the wait's result turns it off again.
  Log() { os.useRealMutex = true; }
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    std::string text = LogText();
    size_t start = 0;
    // After the loop `start` stands just past the last CR LF, so a line cut short, or one ended by
    // a bare LF, leaves it short of the text's size and fails the check below.
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
      lines.push_back(text.substr(start, end - start));
    }
    EXPECT_EQ(start, text.size()) << "every line ends with CR LF";
    return lines;
  }
};

// The third field of the time is the day of the week, which the stamp leaves out: {2016, 12, 1, 5,
// ...} prints as 2016-12-05. The year is not padded (9 stays "9"), and nothing separates the
// milliseconds from the routine's name.
TEST_F(Log, RecordFormat) {
  os.time = platform::SystemTime{2016, 12, 1, 5, 9, 7, 3, 45};
  LogRecord("SetTime", "Set %S time %S.", u"StartTime", u"2016-12-5 9:7:3");
  os.time = platform::SystemTime{9, 1, 0, 2, 3, 4, 5, 6};
  LogRecord("OpenXMLFile", "100%% %s", "done");
  EXPECT_EQ(LogText(),
            "2016-12-05 09:07:03:045SetTime: Set StartTime time 2016-12-5 9:7:3.\r\n"
            "9-01-02 03:04:05:006OpenXMLFile: 100% done\r\n");
}

TEST_F(Log, FirstUseAndSetRecords) {
  const platform::SystemTime time = Time(2016, 12, 5, 18, 22, 22);
  ASSERT_EQ(SetTime(0, u"StartTime", &time), 0);
  ASSERT_EQ(SetTime(0, u"StartTime", &time), 0);
  EXPECT_TRUE(Find(0, u"StartTime"));
  const std::regex line(R"(\d+-\d\d-\d\d \d\d:\d\d:\d\d:\d\d\d(OpenXMLFile|SetTime): .*)");
  const std::vector<std::string> lines = Lines();
  // Two records come from first use (the path, then the failed open) and one from each set; the
  // lookup adds none.
  ASSERT_EQ(lines.size(), 4u);
  for (const std::string& l : lines) EXPECT_TRUE(std::regex_match(l, line)) << l;
  EXPECT_EQ(LogMessage(lines[0]), "OpenXMLFile: Xml file path:" + N(folder.WideFile("Quelbrand.xml")));
  EXPECT_EQ(LogMessage(lines[1]), "OpenXMLFile: Can not open xml file.");
  EXPECT_EQ(LogMessage(lines[2]), "SetTime: Set StartTime time 2016-12-5 18:22:22.");
  // Whole lines are compared, timestamps included, so this also relies on the test's clock
  // standing still between the two sets.
  EXPECT_EQ(lines[3], lines[2]) << "no second path record in the same process";
}

TEST_F(Log, FailedSaveWritesSetThenFailure) {
  // A folder in the parameter file's place makes both the load and the later save fail.
  ASSERT_EQ(::mkdir(ParamFile().c_str(), 0700), 0);
  const platform::SystemTime time = Time(2016, 12, 5, 18, 22, 22);
  EXPECT_EQ(SetTime(1, u"InstallTime", &time), 1);
  const std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(LogMessage(lines[1]), "OpenXMLFile: Can not open xml file.");
  // The 48 characters end just before "folder"; the next check covers the rest up to the code,
  // whose number is left open.
  EXPECT_EQ(LogMessage(lines[2]).substr(0, 48), "OpenXMLFile: Reason: open for reading failed, a ");
  EXPECT_NE(lines[2].find("a folder at that name (code "), std::string::npos) << lines[2];
  EXPECT_EQ(LogMessage(lines[3]), "SetTime: Set InstallTime time 2016-12-5 18:22:22.");
  EXPECT_EQ(LogMessage(lines[4]), "SetTime: Save xml file failed.");
}

TEST_F(Log, ExistingLogIsAppendedTo) {
  WriteBytes(folder.File("Lumo.log"), "earlier line\r\n");
  LogRecord("SetTime", "x");
  // "earlier line" is 12 characters, and CR LF makes 14.
  EXPECT_EQ(LogText().substr(0, 14), "earlier line\r\n");
  EXPECT_EQ(Lines().size(), 2u);
}

// A character that cannot be converted ends the whole message, not just the %S argument: the "b"
// after it in the format is lost too, though the line is still ended. The switch holds for the
// records that follow, so the order of these calls matters.
TEST_F(Log, WideTextFollowsTheConversionState) {
  LogRecord("R", "a%Sb", u"\u00E9\u20AC tail");  // classic: e-acute is one byte, the euro sign stops it
  Library().log.SwitchToUserCodePage();
  LogRecord("R", "a%Sb", u"\u00E9\u20AC");
  LogRecord("R", "a%Sb", u"x\xD800y");  // a lone surrogate has no form
  const std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(LogMessage(lines[0]), "R: a\xE9");
  // The literal is split because "b" is a hex digit and would otherwise be read as part of the
  // \xAC escape.
  EXPECT_EQ(LogMessage(lines[1]), "R: a\xC3\xA9\xE2\x82\xAC" "b");
  EXPECT_EQ(LogMessage(lines[2]), "R: ax");
}

TEST_F(Log, PathBeyondLatin1IsCutInThePathRecord) {
  std::string deep = folder.path() + "/\xE2\x82\xAC";  // a folder named with the euro sign
  ASSERT_EQ(::mkdir(deep.c_str(), 0700), 0);
  // This must be set before the first lookup, as the path is recorded once per process. Only the
  // library's path moves; the log is still read from where it was.
  os.libraryPath = W(deep + "/libquelbrand.so");
  EXPECT_FALSE(Find(0, u"StartTime"));
  const std::vector<std::string> lines = Lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(LogMessage(lines[0]), "OpenXMLFile: Xml file path:" + folder.path() + "/");
}

TEST_F(Log, BufferRules) {
  LogFile* log = (&Library().log);
  ASSERT_NE(log, nullptr);
  EXPECT_EQ((&Library().log), log) << "one per process";
  log->Append("");
  EXPECT_STREQ(log->BufferedText(), "");
  const std::string full(LogFile::kCapacity, 'a');
  log->Append((full + "b").c_str());
  EXPECT_STREQ(log->BufferedText(), "") << "a text that could never fit is dropped";
  int waits = os.mutexTries;
  log->Append(full.c_str());
  EXPECT_EQ(os.mutexTries, waits) << "exactly the capacity fits an empty buffer without a flush";
  EXPECT_EQ(std::strlen(log->BufferedText()), LogFile::kCapacity);
  log->Append("\n");
  EXPECT_EQ(os.mutexTries, waits + 1) << "overflow flushes first";
  EXPECT_STREQ(log->BufferedText(), "\n");
  EXPECT_EQ(LogText(), full);
  log->Flush();
  EXPECT_EQ(LogText(), full + "\r\n");
  int releases = os.mutexReleases;
  log->Flush();
  EXPECT_EQ(os.mutexReleases, releases + 1) << "an empty flush still takes and gives back the mutex";
}

TEST_F(Log, RecordsWaitWhileTheFolderIsNotWritable) {
  // Every open for appending is refused until Never() below, so the first two records stay in the
  // buffer and the third one's flush writes all three in order.
  os.openAppend.From(0, platform::FileStatus::AccessDenied);
  LogRecord("R", "one");
  LogRecord("R", "two");
  EXPECT_EQ(LogText(), "");
  os.openAppend.Never();
  LogRecord("R", "three");
  const std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(LogMessage(lines[0]), "R: one");
  EXPECT_EQ(LogMessage(lines[2]), "R: three");
}

TEST_F(Log, ExecutableLocationUnknownMeansNoFileAnywhere) {
  os.executablePath.clear();
  const platform::SystemTime time = Time(2016, 12, 5, 18, 22, 22);
  EXPECT_EQ(SetTime(0, u"StartTime", &time), 0) << "logging never changes a result";
  // The exact listing shows that no log was made, while the parameter file, placed by the
  // library's path, and its lock file were.
  EXPECT_EQ(ListFolder(folder.path()), (std::vector<std::string>{"Quelbrand.xml", "Quelbrand.xml.lock"}));
}

// Another process holds the real mutex: the wait is bounded, the text kept.
TEST_F(Log, HeldMutexDelaysButNeverHangs) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    platform::MutexHandle mutex = platform::SystemOs().createMutex(u"Global\\XXX_LOG_H_XXX_1");
    platform::SystemOs().tryMutex(mutex);
    (void)!::write(ready[1], "x", 1);
    ::pause();  // held until killed
    ::_exit(0);
  }
  char byte;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  LogRecord("R", "while held");
  EXPECT_EQ(LogText(), "") << "not written while another process holds the mutex";
  EXPECT_EQ(LogMessage((&Library().log)->BufferedText()), "R: while held\n");
  ::kill(holder, SIGKILL);  // dies holding it: the system lets go
  ::waitpid(holder, nullptr, 0);
  LogRecord("R", "after");
  const std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(LogMessage(lines[0]), "R: while held");
}

// A process of another computer appends to the same log through a file
// server: the machine's mutex does not reach it, the flush token beside the
// log does. Records wait while another holds it, and none is lost.
TEST_F(Log, FlushTokenHeldElsewhereKeepsTheRecordsWaiting) {
  LogRecord("R", "before");  // the log is there
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    int fd = ::open(folder.File("Lumo.log.lock").c_str(), O_RDWR);
    bool held = fd >= 0 && platform::SystemOs().tryLockByte(fd, 0) == platform::WaitResult::Acquired;
    (void)!::write(ready[1], held ? "y" : "n", 1);
    ::pause();  // held until killed
    ::_exit(0);
  }
  char answer = 0;
  ASSERT_EQ(::read(ready[0], &answer, 1), 1);
  ASSERT_EQ(answer, 'y');
  LogRecord("R", "while held");
  EXPECT_EQ(Lines().size(), 1u) << "not written while another holds the token";
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  LogRecord("R", "after");
  const std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(LogMessage(lines[1]), "R: while held");
  EXPECT_EQ(LogMessage(lines[2]), "R: after");
}

// A user who may only read the log takes every lock it can on it (a shared
// range over all of it, on an open file and for the process, and flock's
// exclusive lock) and cannot open the log's lock file: none of it holds a
// writer up, and every set's record reaches the file.
TEST_F(Log, AReaderHoldsNoWriterUp) {
  ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
  LogRecord("R", "the log is there");
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t reader = ::fork();
  ASSERT_GE(reader, 0);
  if (reader == 0) {
    bool held = ::setgroups(0, nullptr) == 0 && ::setresgid(65534, 65534, 65534) == 0 &&
                ::setresuid(65534, 65534, 65534) == 0;
    struct flock all {};
    all.l_type = F_RDLCK;
    all.l_whence = SEEK_SET;  // from the start, with no end
    const std::string log = folder.File("Lumo.log");
    const int byFile = ::open(log.c_str(), O_RDONLY), byProcess = ::open(log.c_str(), O_RDONLY);
    held = held && ::fcntl(byFile, F_OFD_SETLK, &all) == 0 &&
           ::fcntl(byProcess, F_SETLK, &all) == 0 && ::flock(byProcess, LOCK_EX | LOCK_NB) == 0;
    const std::string token = folder.File("Lumo.log.lock");
    held = held && ::open(token.c_str(), O_RDONLY) < 0 && ::open(token.c_str(), O_RDWR) < 0;
    (void)!::write(ready[1], held ? "y" : "n", 1);
    ::pause();  // held until killed
    ::_exit(0);
  }
  char answer = 0;
  ASSERT_EQ(::read(ready[0], &answer, 1), 1);
  EXPECT_EQ(answer, 'y') << "the reader holds every lock it can, and not the log's lock file";
  const platform::SystemTime time = Time(2016, 12, 5, 18, 22, 22);
  for (int set = 0; set < 20; ++set) ASSERT_EQ(SetTime(set % 4, u"StartTime", &time), 0);
  ::kill(reader, SIGKILL);
  ::waitpid(reader, nullptr, 0);
  int records = 0;
  for (const std::string& line : Lines()) {
    if (LogMessage(line) == "SetTime: Set StartTime time 2016-12-5 18:22:22.") ++records;
  }
  EXPECT_EQ(records, 20);
}

// Where the log's lock file cannot be used, each record still goes to the
// file, under the mutex alone, and the log says so once.
TEST_F(Log, WithoutAFlushTokenEveryRecordGoesAndThatIsSaidOnce) {
  const std::string token = folder.File("Lumo.log.lock");
  const struct {
    const char* what;
    std::function<void()> make;
  } cases[] = {
      {"a folder at its name", [&] { ::mkdir(token.c_str(), 0700); }},
      {"a link at its name", [&] { ::symlink("elsewhere", token.c_str()); }},
      {"made by a user who may not write the log", [&] {
         ::close(::open(token.c_str(), O_CREAT | O_WRONLY, 0600));
         ASSERT_EQ(::chown(token.c_str(), 65534, 65534), 0);
       }},
      {"no byte-range locks", [&] { os.lockByte.Now(); }},
  };
  const std::string note =
      "R: No flush token can be used beside the log; lines of other computers and of other users "
      "of this machine may interleave.";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    NewProcess();
    ::unlink(folder.File("Lumo.log").c_str());
    ::unlink(token.c_str());
    ::rmdir(token.c_str());
    c.make();
    for (const char* record : {"one", "two", "three"}) LogRecord("R", record);
    os.lockByte.Never();
    std::vector<std::string> messages;
    for (const std::string& line : Lines()) messages.push_back(LogMessage(line));
    EXPECT_EQ(messages, (std::vector<std::string>{"R: one", note, "R: two", "R: three"}));
  }
}

// A holder that keeps the mutex costs the host one bounded wait, however
// many records come meanwhile; once the mutex is had again, so is the bound.
// Timed by the fake clock, whose sleeps last a Windows timer tick.
TEST_F(Log, AStalledHolderCostsOneWait) {
  os.useRealMutex = false;
  os.tickMicroseconds = 15625;
  os.waitResult = platform::WaitResult::TimedOut;
  const platform::SystemTime time = Time(2016, 12, 5, 18, 22, 22);
  std::vector<uint64_t> waited;  // milliseconds, per set
  for (const char16_t* key : {u"StartTime", u"InstallTime", u"DeadlineTime", u"LastBackupTime"}) {
    const uint64_t before = os.clockMicroseconds;
    ASSERT_EQ(SetTime(0, key, &time), 0);
    waited.push_back((os.clockMicroseconds - before) / 1000);
  }
  EXPECT_GE(waited[0], LogFile::kMutexWaitMilliseconds);
  EXPECT_LT(waited[0], LogFile::kMutexWaitMilliseconds + 16) << "within a tick of its bound";
  EXPECT_EQ(waited, (std::vector<uint64_t>{waited[0], 0, 0, 0})) << "later records only try";
  EXPECT_EQ(LogText(), "") << "held back, not lost";
  os.waitResult = platform::WaitResult::Acquired;
  LogRecord("R", "mutex had again");
  const std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 7u) << "first use's two records, one per set, and this one";
  EXPECT_EQ(LogMessage(lines[6]), "R: mutex had again");
  os.waitResult = platform::WaitResult::TimedOut;
  const uint64_t before = os.clockMicroseconds;
  LogRecord("R", "a new stall");
  EXPECT_GE((os.clockMicroseconds - before) / 1000, LogFile::kMutexWaitMilliseconds)
      << "a new stall is waited for again";
}

// What a stalled mutex held back is written when the host unloads the
// library, after a wait of the unload's own short bound.
TEST_F(Log, RecordsHeldBackAreWrittenAtUnload) {
  os.useRealMutex = false;
  os.waitResult = platform::WaitResult::TimedOut;
  const platform::SystemTime time = Time(2016, 12, 5, 18, 22, 22);
  ASSERT_EQ(SetTime(0, u"StartTime", &time), 0);
  ASSERT_EQ(LogText(), "") << "held back";
  os.waitResult = platform::WaitResult::Acquired;
  const int triesBefore = os.mutexTries;
  Library().log.FlushAtUnload();
  EXPECT_GT(os.mutexTries, triesBefore) << "the unload asks for the mutex";
  const std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 3u) << "first use's two records and the set's";
  EXPECT_EQ(LogMessage(lines[2]), "SetTime: Set StartTime time 2016-12-5 18:22:22.");
}

TEST_F(Log, ManyProcessesNeverMixLines) {
  constexpr int kProcesses = 6, kRecords = 150;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child inherits the parent's library state through fork; this gives it a fresh one, as
      // a separate process would have. It leaves through _exit so that it never returns into the
      // test runner.
      NewProcess();
      const std::string message = std::string(200, static_cast<char>('a' + p));
      for (int i = 0; i < kRecords; ++i) LogRecord("R", "%s", message.c_str());
      ::_exit(0);
    }
    children.push_back(child);
  }
  // All writers must have ended before the log is read, or the count of 6 * 150 = 900 lines could
  // fall short.
  for (pid_t child : children) ::waitpid(child, nullptr, 0);
  const std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), static_cast<size_t>(kProcesses * kRecords));
  for (const std::string& line : lines) {
    const std::string message = LogMessage(line);
    // "R: " takes 3 characters, so message[3] is the first of the writer's 200 equal letters; a
    // letter from another process among them would fail the comparison below.
    ASSERT_EQ(message.size(), 3u + 200) << line;
    EXPECT_EQ(message.substr(3), std::string(200, message[3]));
  }
}

}  // namespace
