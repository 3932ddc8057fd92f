// The log through the real DLL, each case a fresh process whose executable
// lies in a scratch folder of its own.
#include <gtest/gtest.h>

#include <regex>

#include "../log_line.h"
#include "wine_support.h"

using namespace wine;

namespace {

// Splits at CR LF and leaves the line ends out; text after the last CR LF is not returned but
// fails the check. For "a\r\nb" the result is "a" alone, with start at 3 and size at 4. A log that
// is empty gives no lines and passes.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  // An EXPECT, since gtest's ASSERT macros return without a value and cannot stand in a function
  // that returns one.
  EXPECT_EQ(start, text.size()) << "every line ends with CR LF";
  return lines;
}

// A scratch folder holding this program (the host) and the DLL.
class HostProcess : public ::testing::Test {
 protected:
  // The host is a copy of this test program because the log is written beside the executable: run
  // from its own folder, each test gets a Lumo.log of its own.
  HostProcess() : folder(MakeScratchFolder()) {
    CopyFileW(selfPath.c_str(), Host().c_str(), FALSE);
    CopyFileW(dllPath.c_str(), Dll().c_str(), FALSE);
  }
  ~HostProcess() override { RemoveTree(folder); }
  std::wstring Host() const { return folder + L"\\host.exe"; }
  std::wstring Dll() const { return folder + L"\\Quelbrand.dll"; }
  std::wstring LogPath() const { return folder + L"\\Lumo.log"; }
  // Reads the file anew on each call, so a test can look before and after an event.
  std::vector<std::string> LogLines() const { return Lines(ReadFileBytes(LogPath())); }
  std::wstring folder;
};

// Takes the mutex and ends without letting go, which abandons it.
DWORD WINAPI TakeAndEnd(LPVOID mutex) {
  WaitForSingleObject(static_cast<HANDLE>(mutex), 5000);
  return 0;
}

using testing_support::LogMessage;

TEST_F(HostProcess, LinesOfOneProcess) {
  // Each step ends with the answer it expects, and the child exits with 0 when all of them came.
  // The letters s, i, d and b choose the StartTime, InstallTime, DeadlineTime and LastBackupTime
  // setters; the number after them is the row.
  ASSERT_EQ(RunChild(Host(), Dll(), {L"find:0:StartTime=0", L"set:s:0=0", L"set:i:0=0"}), 0u);
  const std::vector<std::string> lines = LogLines();
  // Two lines come from the first use of the library, the path and the failure to open, and one
  // from each set. A file that is merely missing gets no line with a reason.
  ASSERT_EQ(lines.size(), 4u);
  // The function's name follows the milliseconds with nothing between them.
  const std::regex shape(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d:\d{3}(OpenXMLFile|SetTime): .*)");
  for (const std::string& line : lines) EXPECT_TRUE(std::regex_match(line, shape)) << line;
  EXPECT_EQ(LogMessage(lines[0]), "OpenXMLFile: Xml file path:" + Narrow(folder) + "\\Quelbrand.xml");
  EXPECT_EQ(LogMessage(lines[1]), "OpenXMLFile: Can not open xml file.");
  EXPECT_EQ(LogMessage(lines[2]), "SetTime: Set StartTime time 2016-12-5 18:22:22.");
  EXPECT_EQ(LogMessage(lines[3]), "SetTime: Set InstallTime time 2016-12-5 18:22:22.");
}

TEST_F(HostProcess, LaterProcessesAppend) {
  ASSERT_TRUE(WriteFileBytes(LogPath(), "an older line\r\n"));
  ASSERT_EQ(RunChild(Host(), Dll(), {L"set:s:0=0"}), 0u);
  ASSERT_EQ(RunChild(Host(), Dll(), {L"find:0:StartTime=1"}), 0u);
  const std::vector<std::string> lines = LogLines();
  // One older line, three from the first process (path, no file yet, set) and one from the second.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "an older line");
  EXPECT_EQ(LogMessage(lines[1]).substr(0, 27), "OpenXMLFile: Xml file path:");
  EXPECT_EQ(LogMessage(lines[4]).substr(0, 27), "OpenXMLFile: Xml file path:")
      << "one per process; the second loaded the file, so no 'Can not open'";
}

TEST_F(HostProcess, FailedSaveLogsTheSetThenTheFailure) {
  ASSERT_TRUE(CreateDirectoryW((folder + L"\\Quelbrand.xml").c_str(), nullptr));
  // The child expects the answer 1 here, so its own exit code is still 0.
  ASSERT_EQ(RunChild(Host(), Dll(), {L"set:d:2=1"}), 0u);
  const std::vector<std::string> lines = LogLines();
  // Path, failure to open, reason, set, failed save. Unlike a missing file, a folder in the way
  // earns a line with the reason.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(LogMessage(lines[1]), "OpenXMLFile: Can not open xml file.");
  // 46 is the length of the expected prefix; what the system reports after it is checked only in
  // part, and the code number is left open.
  EXPECT_EQ(LogMessage(lines[2]).substr(0, 46), "OpenXMLFile: Reason: open for reading failed, ");
  EXPECT_NE(LogMessage(lines[2]).find("a folder at that name (code "), std::string::npos) << lines[2];
  EXPECT_EQ(LogMessage(lines[3]), "SetTime: Set DeadlineTime time 2016-12-5 18:22:22.");
  EXPECT_EQ(LogMessage(lines[4]), "SetTime: Save xml file failed.");
}

TEST_F(HostProcess, LogBesideTheHostWhileTheFileLiesBesideTheDll) {
  const std::wstring other = MakeScratchFolder();
  const std::wstring dll = other + L"\\Quelbrand.dll";
  ASSERT_TRUE(CopyFileW(dllPath.c_str(), dll.c_str(), FALSE));
  ASSERT_EQ(RunChild(Host(), dll, {L"set:b:3=0"}), 0u);
  // The four checks go both ways: the parameter file follows the DLL and the log follows the
  // executable, and neither turns up in the other's folder.
  EXPECT_TRUE(FileExists(other + L"\\Quelbrand.xml"));
  EXPECT_FALSE(FileExists(other + L"\\Lumo.log"));
  EXPECT_FALSE(FileExists(folder + L"\\Quelbrand.xml"));
  ASSERT_EQ(LogLines().size(), 3u);
  EXPECT_EQ(LogMessage(LogLines()[0]), "OpenXMLFile: Xml file path:" + Narrow(other) + "\\Quelbrand.xml");
  RemoveTree(other);
}

// The library's folder renamed after first use: the folder it opened then no
// longer leads to the file. Each later set answers 1, and the log (beside
// the host, elsewhere) says why, once while it lasts.
TEST_F(HostProcess, FolderMovedAfterFirstUseIsSaid) {
  const std::wstring other = MakeScratchFolder(), moved = other + L"-moved";
  ASSERT_TRUE(CopyFileW(dllPath.c_str(), (other + L"\\Quelbrand.dll").c_str(), FALSE));
  // The process id keeps runs at the same time from sharing an event.
  const std::wstring used = L"quelbrand-test-used-" + std::to_wstring(GetCurrentProcessId());
  const std::wstring go = L"quelbrand-test-moved-" + std::to_wstring(GetCurrentProcessId());
  // Manual-reset events stay set, so it does not matter whether the waiting side arrives before or
  // after the signal.
  HANDLE events[2] = {CreateEventW(nullptr, TRUE, FALSE, used.c_str()),
                      CreateEventW(nullptr, TRUE, FALSE, go.c_str())};
  // The first set makes the library open its folder; the child then waits for the rename. The two
  // later sets must answer 1, while FindNode still finds the StartTime stored before the move.
  HANDLE child = StartChild(Host(), other + L"\\Quelbrand.dll",
                            {L"set:s:0=0", L"signal:" + used, L"await:" + go, L"set:i:0=1",
                             L"set:d:0=1", L"find:0:StartTime=1"});
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(WaitForSingleObject(events[0], 30000), WAIT_OBJECT_0);
  // Kept in a variable instead of asserted at once: the child must be released, its handles closed
  // and the folder removed under whichever name it has before the test may stop.
  const bool renamed = MoveFileW(other.c_str(), moved.c_str());
  SetEvent(events[1]);
  EXPECT_EQ(WaitForSingleObject(child, 30000), WAIT_OBJECT_0);
  DWORD code = 1;
  GetExitCodeProcess(child, &code);
  CloseHandle(child);
  for (HANDLE event : events) CloseHandle(event);
  RemoveTree(renamed ? moved : other);
  ASSERT_TRUE(renamed) << "the folder of a loaded library can be renamed here";
  EXPECT_EQ(code, 0u) << "the sets after the move answer 1";
  const std::vector<std::string> lines = LogLines();
  std::string text;
  for (const std::string& line : lines) text += LogMessage(line) + "\n";
  const std::string said = "SetTime: The library's folder no longer leads to the parameter file";
  const size_t at = text.find(said);
  EXPECT_NE(at, std::string::npos) << text;
  // Two sets failed after the move, but the reason may appear only once.
  EXPECT_EQ(text.find(said, at + 1), std::string::npos) << "said once " << text;
}

TEST_F(HostProcess, PathRecordStopsAtTheFirstUnitBeyondLatin1) {
  // The e-acute, U+00E9, still fits in one byte; the euro sign, U+20AC, does not.
  const std::wstring other = folder + L"\\caf\u00E9 \u20AC";
  ASSERT_TRUE(CreateDirectoryW(other.c_str(), nullptr));
  ASSERT_TRUE(CopyFileW(dllPath.c_str(), (other + L"\\Quelbrand.dll").c_str(), FALSE));
  ASSERT_EQ(RunChild(Host(), other + L"\\Quelbrand.dll", {L"set:s:0=0"}), 0u);
  const std::vector<std::string> lines = LogLines();
  ASSERT_EQ(lines.size(), 3u);
  // Classic form before the first load: e-acute is its Latin-1 byte, the
  // euro sign ends the message there.
  EXPECT_EQ(LogMessage(lines[0]), "OpenXMLFile: Xml file path:" + Narrow(folder) + "\\caf\xE9 ");
  // Only the logged path is cut short; the file itself lands in the folder with the full name.
  EXPECT_TRUE(FileExists(other + L"\\Quelbrand.xml"));
}

TEST_F(HostProcess, HeldMutexDelaysTheLogButNotTheCall) {
  // This is the mutex the library takes around its log writes, so holding it here shuts every
  // child out of the log.
  HANDLE mutex = CreateMutexW(nullptr, FALSE, L"Global\\XXX_LOG_H_XXX_1");
  ASSERT_NE(mutex, nullptr);
  ASSERT_EQ(WaitForSingleObject(mutex, 5000), WAIT_OBJECT_0);
  // Each record's wait is bounded (how, the native Log suite shows through
  // the waits it is asked for); a set that hung would end in the suite's
  // time limit.
  EXPECT_EQ(RunChild(Host(), Dll(), {L"set:s:0=0"}), 0u) << "the set itself succeeds";
  // A mutex can be released only by the thread that owns it, so taking and releasing both happen
  // in the test's thread.
  ReleaseMutex(mutex);
  CloseHandle(mutex);
  EXPECT_TRUE(FileExists(folder + L"\\Quelbrand.xml"));
  // The child has ended by now with the mutex still held, so its records were given up, not
  // written late.
  EXPECT_TRUE(LogLines().empty()) << "nothing written while another process held the mutex";
}

TEST_F(HostProcess, RecordsThatWaitedAreWrittenWhenTheHostUnloadsTheLibrary) {
  HANDLE mutex = CreateMutexW(nullptr, FALSE, L"Global\\XXX_LOG_H_XXX_1");
  ASSERT_EQ(WaitForSingleObject(mutex, 5000), WAIT_OBJECT_0);
  const std::wstring set = L"quelbrand-test-set-" + std::to_wstring(GetCurrentProcessId());
  const std::wstring go = L"quelbrand-test-go-" + std::to_wstring(GetCurrentProcessId());
  HANDLE events[2] = {CreateEventW(nullptr, TRUE, FALSE, set.c_str()),
                      CreateEventW(nullptr, TRUE, FALSE, go.c_str())};
  // The unload step frees the library while the process still runs, which is the moment the
  // waiting records are expected to reach the file.
  HANDLE child = StartChild(Host(), Dll(), {L"set:s:0=0", L"signal:" + set, L"await:" + go, L"unload"});
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(WaitForSingleObject(events[0], 30000), WAIT_OBJECT_0);
  EXPECT_TRUE(LogLines().empty()) << "held back while the mutex was held";
  // The mutex is let go before the child is told to go on, so it is free when the library unloads.
  ReleaseMutex(mutex);
  SetEvent(events[1]);
  EXPECT_EQ(WaitForSingleObject(child, 30000), WAIT_OBJECT_0);
  DWORD code = 1;
  GetExitCodeProcess(child, &code);
  EXPECT_EQ(code, 0u);
  CloseHandle(child);
  for (HANDLE event : events) CloseHandle(event);
  CloseHandle(mutex);
  const std::vector<std::string> lines = LogLines();
  // Path, failure to open and set: all the records held back arrive, in their order.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(LogMessage(lines[2]), "SetTime: Set StartTime time 2016-12-5 18:22:22.");
}

TEST_F(HostProcess, AbandonedMutexIsTakenOver) {
  HANDLE mutex = CreateMutexW(nullptr, FALSE, L"Global\\XXX_LOG_H_XXX_1");
  ASSERT_NE(mutex, nullptr);
  HANDLE thread = CreateThread(nullptr, 0, TakeAndEnd, mutex, 0, nullptr);
  // The thread must have ended before the child starts, or the mutex would still be owned and not
  // yet abandoned.
  WaitForSingleObject(thread, 10000);
  CloseHandle(thread);
  ASSERT_EQ(RunChild(Host(), Dll(), {L"set:s:0=0"}), 0u);
  // Closed only after the child has ended. Closing the last handle destroys a mutex, and the child
  // would then create a new one that nobody had abandoned.
  CloseHandle(mutex);
  EXPECT_EQ(LogLines().size(), 3u) << "written, not held back";
}

TEST_F(HostProcess, ManyProcessesAtOnceNeverMixLines) {
  std::vector<HANDLE> children;
  for (int i = 0; i < 4; ++i) {
    // These children ask for row 0 while the sets below go to row 1, so the answer 0 holds however
    // the processes interleave.
    children.push_back(StartChild(Host(), Dll(), std::vector<std::wstring>(25, L"find:0:StartTime=0")));
    ASSERT_NE(children.back(), nullptr);
  }
  ASSERT_EQ(RunChild(Host(), Dll(), std::vector<std::wstring>(25, L"set:s:1=0")), 0u);
  for (HANDLE child : children) {
    WaitForSingleObject(child, 60000);
    CloseHandle(child);
  }
  const std::vector<std::string> lines = LogLines();
  const std::regex shape(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d:\d{3}(OpenXMLFile: (Xml file path:.*|Can not open xml file\.)|SetTime: Set StartTime time 2016-12-5 18:22:22\.))");
  for (const std::string& line : lines) EXPECT_TRUE(std::regex_match(line, shape)) << line;
  // Five processes log their path once each and the 25 sets one line each, so 30 at least. How
  // many find no file to open depends on timing, hence no exact count.
  EXPECT_GE(lines.size(), 5u * 1 + 25u);
}

}  // namespace
