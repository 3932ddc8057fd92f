// Saving through the real DLL where other programs and the deployment have
// a say: readers holding the file, attributes set on it, a read-only mark.
#include <gtest/gtest.h>

#include <cstdio>

#include "wine_support.h"

using namespace wine;

namespace {

const SYSTEMTIME kDecember5 = Time(2016, 12, 5, 18, 22, 22);
const char* const kKeys[4] = {"<StartTime>", "<InstallTime>", "<DeadlineTime>", "<LastBackupTime>"};

class Save : public ::testing::Test {
 protected:
  Save() : dll(MakeScratchFolder()), file(dll.File(L"Quelbrand.xml")) {}
  std::string ParamFile() const { return ReadFileBytes(file); }
  std::vector<std::wstring> Folder() const { return ListFolder(dll.folder); }
  const std::vector<std::wstring> kOnlyTheFile{L"Quelbrand.dll", L"Quelbrand.xml", L"Quelbrand.xml.lock"};

  LoadedDll dll;
  const std::wstring file;
};

// Which file a name stands for, as the system numbers them.
ULONGLONG FileIndex(const std::wstring& path) {
  HANDLE handle = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  BY_HANDLE_FILE_INFORMATION info = {};
  GetFileInformationByHandle(handle, &info);
  CloseHandle(handle);
  return (ULONGLONG(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
}

TEST_F(Save, NobodyHoldingTheFileMeansANewFileInItsPlace) {
  ASSERT_TRUE(dll.ok());
  ASSERT_EQ(dll.setters[0](0, &kDecember5), 0);
  const ULONGLONG before = FileIndex(file);
  ASSERT_EQ(dll.setters[1](0, &kDecember5), 0);
  EXPECT_NE(FileIndex(file), before) << "put in place in one step, not written over";
  EXPECT_EQ(Folder(), kOnlyTheFile);
}

// A reader such as a viewer or a backup tool: the C library's "rb" shares
// reading and writing, not deleting, so the file cannot be replaced.
TEST_F(Save, FileHeldByAReaderIsRewrittenInPlace) {
  ASSERT_TRUE(dll.ok());
  // Longer than any save below: the rewrite must cut the old tail off.
  ASSERT_TRUE(WriteFileBytes(file, "<QX><StartTime>2016-12-5 18:22:22</StartTime></QX>" +
                                       std::string(2000, ' ')));
  FILE* reader = _wfopen(file.c_str(), L"rb");
  ASSERT_NE(reader, nullptr);
  const ULONGLONG before = FileIndex(file);
  for (int i = 1; i < 4; ++i) EXPECT_EQ(dll.setters[i](0, &kDecember5), 0) << kKeys[i];
  EXPECT_EQ(FileIndex(file), before);
  EXPECT_EQ(Folder(), kOnlyTheFile) << "no copy or temporary file left";
  std::fclose(reader);
  const std::string saved = ParamFile();
  for (const char* key : kKeys) EXPECT_NE(saved.find(key), std::string::npos) << key;
  EXPECT_EQ(saved.substr(saved.size() - 7), "</QX>\r\n") << "no stale tail";
}

// Another process holds the file open for reading while this one sets.
TEST_F(Save, ReaderInAnotherProcess) {
  ASSERT_TRUE(dll.ok());
  ASSERT_EQ(dll.setters[0](0, &kDecember5), 0);
  const std::wstring held = L"quelbrand-test-held-" + std::to_wstring(GetCurrentProcessId());
  const std::wstring release = L"quelbrand-test-release-" + std::to_wstring(GetCurrentProcessId());
  HANDLE events[2] = {CreateEventW(nullptr, TRUE, FALSE, held.c_str()),
                      CreateEventW(nullptr, TRUE, FALSE, release.c_str())};
  HANDLE holder = StartChild(selfPath, dll.File(L"Quelbrand.dll"),
                             {L"open", L"signal:" + held, L"await:" + release, L"close"});
  ASSERT_NE(holder, nullptr);
  ASSERT_EQ(WaitForSingleObject(events[0], 30000), DWORD(WAIT_OBJECT_0));
  for (int i = 1; i < 4; ++i) EXPECT_EQ(dll.setters[i](0, &kDecember5), 0) << kKeys[i];
  SetEvent(events[1]);
  EXPECT_EQ(WaitForSingleObject(holder, 30000), DWORD(WAIT_OBJECT_0));
  DWORD code = 1;
  GetExitCodeProcess(holder, &code);
  EXPECT_EQ(code, 0u) << "the reader held the file throughout";
  CloseHandle(holder);
  for (HANDLE event : events) CloseHandle(event);
  const std::string saved = ParamFile();
  for (const char* key : kKeys) EXPECT_NE(saved.find(key), std::string::npos) << key;
  EXPECT_EQ(Folder(), kOnlyTheFile);
}

// Two processes set at once while a reader holds the file, so that every
// save rewrites it in place: each set lands, and one whole file is left.
TEST_F(Save, TwoProcessesRewritingInPlaceAtOnceLoseNothing) {
  ASSERT_TRUE(dll.ok());
  ASSERT_EQ(dll.setters[0](0, &kDecember5), 0);
  FILE* reader = _wfopen(file.c_str(), L"rb");
  ASSERT_NE(reader, nullptr);
  const std::wstring copy = dll.File(L"Quelbrand.dll");
  HANDLE first = StartChild(selfPath, copy, {L"set:i:1=0", L"set:d:1=0", L"set:b:1=0"});
  HANDLE second = StartChild(selfPath, copy, {L"set:i:2=0", L"set:d:2=0", L"set:b:2=0"});
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  for (HANDLE child : {first, second}) {
    EXPECT_EQ(WaitForSingleObject(child, 60000), DWORD(WAIT_OBJECT_0));
    DWORD code = 1;
    GetExitCodeProcess(child, &code);
    EXPECT_EQ(code, 0u);
    CloseHandle(child);
  }
  std::fclose(reader);
  const std::string saved = ParamFile();
  EXPECT_NE(saved.find("<QX>\r\n\t<StartTime>"), std::string::npos);
  for (const char* group : {"ZUL", "KOV"}) {
    const size_t from = saved.find(std::string("<") + group + ">");
    const size_t to = saved.find(std::string("</") + group + ">");
    ASSERT_LT(from, to) << group;
    const std::string keys = saved.substr(from, to - from);
    for (int i = 1; i < 4; ++i) {
      EXPECT_NE(keys.find(kKeys[i]), std::string::npos) << group << kKeys[i];
    }
  }
  EXPECT_EQ(Folder(), kOnlyTheFile);
}

TEST_F(Save, AttributesOfTheDeploymentStay) {
  ASSERT_TRUE(dll.ok());
  ASSERT_EQ(dll.setters[0](0, &kDecember5), 0);
  const DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  ASSERT_TRUE(SetFileAttributesW(file.c_str(), kept));
  for (int i = 1; i < 3; ++i) {
    ASSERT_EQ(dll.setters[i](0, &kDecember5), 0);
    EXPECT_EQ(GetFileAttributesW(file.c_str()) & kept, kept) << "after set " << i;
    EXPECT_TRUE(GetFileAttributesW(file.c_str()) & FILE_ATTRIBUTE_ARCHIVE) << "written since";
  }
  // Held by a reader, the rewrite in place keeps them as well.
  FILE* reader = _wfopen(file.c_str(), L"rb");
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(dll.setters[3](0, &kDecember5), 0);
  std::fclose(reader);
  EXPECT_EQ(GetFileAttributesW(file.c_str()) & kept, kept);
  EXPECT_NE(ParamFile().find("<LastBackupTime>"), std::string::npos);
}

// The library's own check of the mark: Wine running as root would write and
// replace such a file anyway.
TEST_F(Save, ReadOnlyMarkRefusesTheSetAndLeavesTheFile) {
  ASSERT_TRUE(dll.ok());
  ASSERT_EQ(dll.setters[0](0, &kDecember5), 0);
  const std::string before = ParamFile();
  ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(dll.setters[1](0, &kDecember5), 1);
  EXPECT_EQ(ParamFile(), before);
  EXPECT_EQ(Folder(), kOnlyTheFile);
  ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(dll.setters[2](0, &kDecember5), 0);
  EXPECT_NE(ParamFile().find("<InstallTime>"), std::string::npos) << "the value waited";
}

// Saving processes killed at random moments, while a reader holds the file
// part of the time so that some saves rewrite it in place: the file, read
// as the library reads it, is always whole.
TEST_F(Save, KilledDuringSavesWithAReaderNeverLeavesATornFile) {
  ASSERT_TRUE(dll.ok());
  ASSERT_EQ(dll.setters[0](0, &kDecember5), 0);
  const std::wstring copy = dll.File(L"Quelbrand.dll");
  DWORD state = 12345;
  for (int round = 0; round < 16; ++round) {
    state = state * 1103515245 + 12345;
    FILE* reader = round % 2 ? _wfopen(file.c_str(), L"rb") : nullptr;
    HANDLE saver = StartChild(selfPath, copy, std::vector<std::wstring>(400, L"set:i:1=0"));
    ASSERT_NE(saver, nullptr);
    Sleep(100 + (state >> 16) % 300);
    TerminateProcess(saver, 9);
    WaitForSingleObject(saver, INFINITE);
    CloseHandle(saver);
    if (reader) std::fclose(reader);
    // A new process reads the file first, then finds its group.
    EXPECT_EQ(RunChild(selfPath, copy, {L"find:0:StartTime=1"}), 0u) << "round " << round;
  }
  // The killed saves left files beside it. Once they are older than the
  // lock's bound, the first set of a later process removes them, and
  // finishes a rewrite that was cut short.
  std::vector<std::wstring> left = ListFolder(dll.folder);
  for (const std::wstring& name : left) {
    if (name == L"Quelbrand.dll" || name == L"Quelbrand.xml") continue;
    HANDLE handle = CreateFileW(dll.File(name.c_str()).c_str(), FILE_WRITE_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER hourAgo{{now.dwLowDateTime, now.dwHighDateTime}};
    hourAgo.QuadPart -= 36000000000ull;
    FILETIME then{hourAgo.LowPart, hourAgo.HighPart};
    SetFileTime(handle, nullptr, nullptr, &then);
    CloseHandle(handle);
  }
  EXPECT_EQ(RunChild(selfPath, copy, {L"set:d:2=0"}), 0u);
  EXPECT_EQ(ListFolder(dll.folder), (std::vector<std::wstring>{L"Quelbrand.dll", L"Quelbrand.xml", L"Quelbrand.xml.lock"}))
      << left.size() << " names were left by the killed saves";
  EXPECT_EQ(dll.find(0, L"StartTime"), 1);
}

}  // namespace
