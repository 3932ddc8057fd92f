// The Windows test host's tools: scratch folders with a fresh copy of the
// DLL, its exports by name and by ordinal, files by wide path, and child
// processes that run a small script of calls.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace wine {

using Setter = int(__stdcall*)(int, const SYSTEMTIME*);
using Finder = unsigned char(__stdcall*)(int, const wchar_t*);
using Getter = int(__stdcall*)(int, SYSTEMTIME*);

// Set from the command line: the DLL under test, the tool built with it,
// and this program.
extern std::wstring dllPath;
extern std::wstring toolPath;
extern std::wstring selfPath;

std::wstring MakeScratchFolder();
void RemoveTree(const std::wstring& path);
std::string ReadFileBytes(const std::wstring& path);  // "" when missing
bool WriteFileBytes(const std::wstring& path, const std::string& bytes);
bool FileExists(const std::wstring& path);
std::vector<std::wstring> ListFolder(const std::wstring& folder);
std::string Narrow(const std::wstring& text);  // UTF-8

SYSTEMTIME Time(int year, int month, int day, int hour, int minute, int second);

// Whether the parameter file `file` holds `time` under the key of setter
// `which` (0 to 3, as in kSetters) in the group of `row`, as a set that
// answered 0 promises. The text is written out here, apart from the
// library's own formatting.
bool FileHoldsTime(const std::wstring& file, int row, int which, const SYSTEMTIME& time);

// One setter of a loaded copy, called as the export is: a 0 whose time the
// file beside the copy does not hold fails the test that made the call.
// `raw` is the export alone, for threads of a test, from which gtest's
// checks are not taken here.
struct CheckedSetter {
  Setter raw = nullptr;
  int which = 0;
  std::wstring file;
  int operator()(int row, const SYSTEMTIME* time) const;
};

// A copy of the DLL in a folder, loaded; unloaded at the end, and the folder
// removed with it when it was made for this copy alone.
class LoadedDll {
 public:
  explicit LoadedDll(const std::wstring& folder, bool removeFolder = true);
  ~LoadedDll();
  bool ok() const { return module != nullptr; }
  std::wstring File(const wchar_t* name) const { return folder + L"\\" + name; }

  std::wstring folder;
  bool removeFolder;
  HMODULE module = nullptr;
  CheckedSetter setters[4];  // start, install, deadline, backup
  Finder find = nullptr;
  Getter getters[4] = {};  // the same order as the setters
};

// Runs this program in child mode: `--child DLL STEP...`, where each step
// is "set:K:ROW=RESULT" (K one of s i d b; "set:K:ROW@N=RESULT" stores the
// year 2000 + N), "find:ROW:KEY=RESULT", "signal:EVENT",
// "await:EVENT" (a named event, waited for at most 30 s), "open" and
// "close" (the parameter file beside the DLL, held open for reading between
// them as fopen "rb" does), "hold" (the same file opened to share with
// nobody until the process ends; prints "held" once it is) or "unload"
// (FreeLibrary; the last step). The
// child exits 0 when every result was as expected, else 100 + the index of
// the first step that was not.
DWORD RunChild(const std::wstring& program, const std::wstring& dll,
               const std::vector<std::wstring>& steps, DWORD timeoutMilliseconds = 60000);
HANDLE StartChild(const std::wstring& program, const std::wstring& dll,
                  const std::vector<std::wstring>& steps);
int ChildMain(int argc, wchar_t** argv);
// This program in its `--cycles` mode (unload_test.cpp): loads and unloads
// the DLL again and again and writes what the process holds before and after.
int CyclesMain(int argc, wchar_t** argv);

// `program` with each of `arguments` quoted; RunProgram waits for it and
// gives its exit code, 0xDEAD when it could not start or did not end in time.
HANDLE StartProgram(const std::wstring& program, const std::vector<std::wstring>& arguments);
DWORD RunProgram(const std::wstring& program, const std::vector<std::wstring>& arguments,
                 DWORD timeoutMilliseconds);

}  // namespace wine
