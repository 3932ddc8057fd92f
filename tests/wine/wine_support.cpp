/*
 * Gives the Windows tests scratch folders, whole-file reading and writing, private copies of the
 * DLL, and child processes that run a script of calls. In the test process, LoadedDll copies the
 * DLL into a folder and binds its exports, and its setters look into the parameter file beside
 * that copy whenever they answer 0. For work across processes, StartChild and RunChild pass the
 * steps as command line arguments to a program whose main hands them to ChildMain, and the exit
 * code says which step failed. The three global paths must be set before tests use them; a child
 * leaves them empty and takes its DLL from its arguments.
 */
#include "wine_support.h"

#include "../../api/setters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>

namespace wine {

std::wstring dllPath;
std::wstring toolPath;
std::wstring selfPath;

namespace {

std::wstring Quoted(const std::wstring& text) { return L"\"" + text + L"\""; }

// Windows takes either slash in a path, and a caller may give either.
std::wstring ParameterFileBeside(const std::wstring& dll) {
  // Without a slash the search gives npos, and npos + 1 wraps to 0, so a bare file name yields
  // Quelbrand.xml in the current directory.
  return dll.substr(0, dll.find_last_of(L"\\/") + 1) + L"Quelbrand.xml";
}

}  // namespace

// Returns a folder that did not exist before, without a trailing backslash; the caller removes it.
// Process id, counter and tick count keep the names of parallel and repeated runs apart.
std::wstring MakeScratchFolder() {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  static unsigned counter = 0;
  for (;;) {
    wchar_t name[64];
    std::swprintf(name, 64, L"quelbrand-%lu-%u-%lu", GetCurrentProcessId(), ++counter,
                  GetTickCount());
    std::wstring folder = std::wstring(temp) + name;
    // CreateDirectoryW fails for a name that exists, so a collision leads to another try with the
    // next counter value.
    if (CreateDirectoryW(folder.c_str(), nullptr)) return folder;
  }
}

// Works from the leaves up, since RemoveDirectoryW takes only empty folders. Failures are not
// reported: a file still in use stays, and so do the folders above it.
void RemoveTree(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    for (const std::wstring& name : ListFolder(path)) RemoveTree(path + L"\\" + name);
    RemoveDirectoryW(path.c_str());
  } else {
    // DeleteFileW refuses a read-only file, so the attribute is cleared first.
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(path.c_str());
  }
}

// A missing or locked file gives the same empty string as an empty one; use FileExists where the
// difference matters. Sharing everything lets other processes write, rename or delete the file
// during the read.
std::string ReadFileBytes(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::string();
  std::string bytes;
  char chunk[65536];
  DWORD got = 0;
  while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) bytes.append(chunk, got);
  CloseHandle(file);
  return bytes;
}

bool WriteFileBytes(const std::wstring& path, const std::string& bytes) {
  // Replaces what the file held. Sharing nothing makes the open fail while another handle has the
  // file open for reading or writing.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD put = 0;
  bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr) &&
            put == bytes.size();
  // CloseHandle stands first so that the handle is closed even when the write failed.
  return CloseHandle(file) && ok;
}

// True for a folder as well as for a file.
bool FileExists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::vector<std::wstring> ListFolder(const std::wstring& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") names.push_back(name);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  // The order of a listing depends on the file system; sorting makes it the same everywhere.
  std::sort(names.begin(), names.end());
  return names;
}

std::string Narrow(const std::wstring& text) {
  int length = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  // The length counts the terminating null: "ab" gives 3 and a string of 2. The second call writes
  // all 3 bytes, the last onto the string's own terminator.
  std::string out(length > 0 ? length - 1 : 0, '\0');
  if (length > 1) WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &out[0], length, nullptr, nullptr);
  return out;
}

SYSTEMTIME Time(int year, int month, int day, int hour, int minute, int second) {
  // Zeroes the day of the week and the milliseconds, which are not set below.
  SYSTEMTIME time = {};
  time.wYear = static_cast<WORD>(year);
  time.wMonth = static_cast<WORD>(month);
  time.wDay = static_cast<WORD>(day);
  time.wHour = static_cast<WORD>(hour);
  time.wMinute = static_cast<WORD>(minute);
  time.wSecond = static_cast<WORD>(second);
  return time;
}

// Looks for the exact text of the element inside the row's group, without parsing XML. Row 0,
// which 0 and 2016-12-5 18:22:22 search for that time in StartTime between a QX start tag and the
// next QX end tag. Numbers are not padded, and a row or key outside 0 to 3 gives false.
bool FileHoldsTime(const std::wstring& file, int row, int which, const SYSTEMTIME& time) {
  static const char* const kCodes[4] = {"QX", "ZUL", "KOV", "YAN"};
  if (row < 0 || row > 3 || which < 0 || which > 3) return false;
  const std::string code = kCodes[row];
  const std::string key = quelbrand::kSetters[which].keyText;
  const std::string element = "<" + key + ">" + std::to_string(time.wYear) + "-" +
                              std::to_string(time.wMonth) + "-" + std::to_string(time.wDay) + " " +
                              std::to_string(time.wHour) + ":" + std::to_string(time.wMinute) +
                              ":" + std::to_string(time.wSecond) + "</" + key + ">";
  // Any element of the group's name will do: a 0 that saved nothing leaves
  // the time in none of them.
  const std::string bytes = ReadFileBytes(file);
  for (size_t start = bytes.find("<" + code); start != std::string::npos;
       start = bytes.find("<" + code, start + 1)) {
    const size_t after = start + 1 + code.size();
    // The name must end here: <QX> and <QX a="1"> count, <QXY> does not.
    if (after >= bytes.size() || (bytes[after] != '>' && bytes[after] != ' ')) continue;
    const size_t end = bytes.find("</" + code + ">", start);
    if (end != std::string::npos && bytes.substr(start, end - start).find(element) != std::string::npos) {
      return true;
    }
  }
  return false;
}

// Turns a false success into a test failure while passing the answer on unchanged. The time is
// read only after a 0, so a refused null pointer does no harm here. Another writer storing a
// different time at the same place before the file is read would fail the check.
int CheckedSetter::operator()(int row, const SYSTEMTIME* time) const {
  const int result = raw(row, time);
  if (result == 0) {
    EXPECT_TRUE(FileHoldsTime(file, row, which, *time))
        << quelbrand::kSetters[which].exportName << "(" << row << ") answered 0, and "
        << Narrow(file) << " holds: " << ReadFileBytes(file);
  }
  return result;
}

LoadedDll::LoadedDll(const std::wstring& where, bool removeWhenDone)
    : folder(where), removeFolder(removeWhenDone) {
  const std::wstring copy = folder + L"\\Quelbrand.dll";
  // Overwrites an earlier copy, which tests that load several times from one folder rely on.
  if (!CopyFileW(dllPath.c_str(), copy.c_str(), FALSE)) return;
  module = LoadLibraryW(copy.c_str());
  if (!module) return;
  for (int i = 0; i < 4; ++i) {
    // The index i selects both the export and the key that the check looks for, so it must follow
    // the order of kSetters.
    setters[i] = CheckedSetter{
        reinterpret_cast<Setter>(GetProcAddress(module, quelbrand::kSetters[i].exportName)), i,
        File(L"Quelbrand.xml")};
    getters[i] = reinterpret_cast<Getter>(GetProcAddress(module, quelbrand::kSetters[i].getterName));
  }
  find = reinterpret_cast<Finder>(GetProcAddress(module, "FindNode"));
}

LoadedDll::~LoadedDll() {
  // Unloading makes the setters, getters and find unusable, and it must come before the folder is
  // removed because a loaded file cannot be deleted.
  if (module) FreeLibrary(module);
  if (removeFolder) RemoveTree(folder);
}

// Does not wait. The caller owns the returned process handle and must close it; null means that
// the program did not start.
HANDLE StartProgram(const std::wstring& program, const std::vector<std::wstring>& arguments) {
  std::wstring commandLine = Quoted(program);
  for (const std::wstring& argument : arguments) commandLine += L" " + Quoted(argument);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  // CreateProcessW may write into the command line, so it gets the string's own buffer rather than
  // c_str().
  if (!CreateProcessW(program.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &startup, &process)) {
    return nullptr;
  }
  CloseHandle(process.hThread);
  return process.hProcess;
}

// Answers the program's exit code, or 0xDEAD when it did not start or ran past the timeout.
DWORD RunProgram(const std::wstring& program, const std::vector<std::wstring>& arguments,
                 DWORD timeoutMilliseconds) {
  HANDLE process = StartProgram(program, arguments);
  if (!process) return 0xDEAD;
  DWORD code = 0xDEAD;
  if (WaitForSingleObject(process, timeoutMilliseconds) == WAIT_OBJECT_0) {
    GetExitCodeProcess(process, &code);
  } else {
    // Termination is only requested, not waited for, so the process may still hold its files for a
    // moment after this returns.
    TerminateProcess(process, 0xDEAD);
  }
  CloseHandle(process);
  return code;
}

namespace {

std::vector<std::wstring> ChildArguments(const std::wstring& dll,
                                         const std::vector<std::wstring>& steps) {
  std::vector<std::wstring> arguments{L"--child", dll};
  arguments.insert(arguments.end(), steps.begin(), steps.end());
  return arguments;
}

}  // namespace

HANDLE StartChild(const std::wstring& program, const std::wstring& dll,
                  const std::vector<std::wstring>& steps) {
  return StartProgram(program, ChildArguments(dll, steps));
}

DWORD RunChild(const std::wstring& program, const std::wstring& dll,
               const std::vector<std::wstring>& steps, DWORD timeoutMilliseconds) {
  return RunProgram(program, ChildArguments(dll, steps), timeoutMilliseconds);
}

// Runs the steps in order and stops at the first that fails. The exit code is 0 when all went as
// expected, 99 for too few arguments, 98 when the DLL does not load, 97 for a step without an
// expected answer, and 100 plus the step's index from 0 otherwise: a failing third step gives 102.
int ChildMain(int argc, wchar_t** argv) {
  // argv: program --child DLL steps...
  if (argc < 3) return 99;
  HMODULE module = LoadLibraryW(argv[2]);
  if (!module) return 98;
  const SYSTEMTIME time = Time(2016, 12, 5, 18, 22, 22);
  FILE* reader = nullptr;
  HANDLE holder = INVALID_HANDLE_VALUE;
  for (int i = 3; i < argc; ++i) {
    std::wstring step = argv[i];
    // The two start out different, so a call step of an unknown kind, such as one expecting 0,
    // fails at the comparison below.
    int expected = -1, got = -2;
    // A reader of the parameter file beside the DLL, as fopen "rb" opens it:
    // "open" to "close" it is held, and signal/await steps order the rest.
    if (step == L"open" || step == L"close") {
      if (step == L"close") {
        if (!reader || std::fclose(reader) != 0) return 100 + (i - 3);
        reader = nullptr;
        continue;
      }
      reader = _wfopen(ParameterFileBeside(argv[2]).c_str(), L"rb");
      if (!reader) return 100 + (i - 3);
      continue;
    }
    // Another program that holds the parameter file, opened to share with
    // nobody (as an editor or a backup program may), until this process
    // ends; it says "held" on its output once it does.
    if (step == L"hold") {
      holder = CreateFileW(ParameterFileBeside(argv[2]).c_str(), GENERIC_READ, 0, nullptr,
                           OPEN_EXISTING, 0, nullptr);
      if (holder == INVALID_HANDLE_VALUE) return 100 + (i - 3);
      std::printf("held\n");
      // Output to a pipe is buffered, so without the flush a waiting reader would see the word
      // only when this process ends.
      std::fflush(stdout);
      continue;
    }
    // The host lets go of the library, as a program that unloads it does.
    if (step == L"unload") {
      // Steps that call the DLL must come before this one, since their functions are looked up
      // through the module handle.
      if (!FreeLibrary(module)) return 100 + (i - 3);
      module = nullptr;
      continue;
    }
    // Named events order steps across processes.
    if (step.compare(0, 7, L"signal:") == 0 || step.compare(0, 6, L"await:") == 0) {
      bool signal = step[0] == L's';
      // Opens the event or creates it, so either side may come first. It is manual-reset and stays
      // signalled, but it vanishes with its last handle: a signal given before the other side
      // waits lasts only if someone else holds the event open.
      HANDLE event = CreateEventW(nullptr, TRUE, FALSE, step.substr(signal ? 7 : 6).c_str());
      bool done = signal ? SetEvent(event) != FALSE : WaitForSingleObject(event, 30000) == WAIT_OBJECT_0;
      CloseHandle(event);
      if (!done) return 100 + (i - 3);
      continue;
    }
    // Taken from the end, so a key may itself contain an equals sign: find:0:a=b=1 looks up a=b
    // and expects 1.
    size_t equals = step.rfind(L'=');
    if (equals == std::wstring::npos) return 97;
    expected = std::wcstol(step.c_str() + equals + 1, nullptr, 10);
    if (step.compare(0, 4, L"set:") == 0) {
      // The letter's position is the index into kSetters: s 0, i 1, d 2, b 3. It must be one of
      // these four. In set:i:1@10=0 the letter is at 4 and the row starts at 6, which gives setter
      // 1, row 1, year 2010 and expected answer 0.
      int which = std::wstring(L"sidb").find(step[4]);
      wchar_t* end = nullptr;
      int row = std::wcstol(step.c_str() + 6, &end, 10);
      // "@N" stores the year 2000 + N, so that a test can tell the last set.
      SYSTEMTIME stamped = time;
      if (*end == L'@') stamped.wYear = static_cast<WORD>(2000 + std::wcstol(end + 1, nullptr, 10));
      auto setter = reinterpret_cast<Setter>(GetProcAddress(module, quelbrand::kSetters[which].exportName));
      got = setter(row, &stamped);
      if (got == 0) {
        // An answer of 0 is checked against the file at once, so a 0 that saved nothing fails the
        // step even where 0 was expected.
        if (!FileHoldsTime(ParameterFileBeside(argv[2]), row, which, stamped)) return 100 + (i - 3);
      }
    } else if (step.compare(0, 5, L"find:") == 0) {
      // The form is find:ROW:KEY=ANSWER. In find:2:DeadlineTime=1 the row is read up to the second
      // colon and the key is what lies between it and the last equals sign.
      size_t colon = step.find(L':', 5);
      int row = std::wcstol(step.c_str() + 5, nullptr, 10);
      std::wstring key = step.substr(colon + 1, equals - colon - 1);
      auto finder = reinterpret_cast<Finder>(GetProcAddress(module, "FindNode"));
      got = finder(row, key.c_str());
    }
    if (got != expected) return 100 + (i - 3);
  }
  return 0;
}

}  // namespace wine
