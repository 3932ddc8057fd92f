// The cost of one set, end to end, through the real DLL (run it under Wine or
// on Windows), beside the floor of the same durability and beside what a
// host would use instead:
//   set       SetAppStartTime on a parameter file of four groups, or of
//             about FILE-BYTES when asked: lookup, text form, crash-safe
//             save, log record
//   floor     the same bytes to a new temporary file, flushed, put in place
//             in one step through its handle and flushed again there, as the
//             set does (under Wine MOVEFILE_WRITE_THROUGH flushes nothing,
//             and that second flush is what makes the rename durable), and
//             one log line appended under the mutex
//   ini       WritePrivateProfileStringW of one key, a new value each time
//             as a set has, in an INI file of the same groups and keys as
//             the parameter file
// Prints the median of each, the ratios, and the set's cost per byte of
// the file; every figure names the file's size.
//   set_bench PATH-TO-Quelbrand.dll [RUNS] [FILE-BYTES]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../api/setters.h"
#include "wine_bench_support.h"

using bench::Median;
using bench::Microseconds;
using bench::ReadAll;

namespace {

using Setter = int(__stdcall*)(int, const SYSTEMTIME*);

const char* const kKeys[] = {"StartTime", "InstallTime", "DeadlineTime"};

// A parameter file of about `size` bytes (none for 0): groups of three keys
// each, as setup programs leave them, behind which the first sets put the
// four product groups; and the INI file a host would keep instead, with the
// same groups and keys, the product groups among them.
void WriteParameterFiles(const std::wstring& xmlPath, const std::wstring& iniPath, size_t size) {
  std::string xml = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
  std::string ini;
  auto addToIni = [&](const std::string& name) {
    ini.append("[").append(name).append("]\r\n");
    for (const char* key : kKeys) ini.append(key).append("=2016-12-5 18:22:22\r\n");
  };
  for (int group = 0; size > 0 && xml.size() < size; ++group) {
    const std::string name = std::string("G").append(std::to_string(group));
    xml.append("<").append(name).append(">\r\n");
    for (const char* key : kKeys) {
      xml.append("\t<").append(key).append(">2016-12-5 18:22:22</").append(key).append(">\r\n");
    }
    xml.append("</").append(name).append(">\r\n");
    addToIni(name);
  }
  for (const char* code : {"QX", "ZUL", "KOV", "YAN"}) addToIni(code);
  if (size > 0) bench::WriteAll(xmlPath, xml);
  bench::WriteAll(iniPath, ini);
}

// Puts the open file in place of `target` in one step, through its handle.
void RenameOver(HANDLE file, const std::wstring& target) {
  std::string block(sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t), '\0');
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(&block[0]);
  info->ReplaceIfExists = TRUE;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
  std::memcpy(info->FileName, target.c_str(), info->FileNameLength);
  SetFileInformationByHandle(file, FileRenameInfo, info, static_cast<DWORD>(block.size()));
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: set_bench PATH-TO-Quelbrand.dll [runs] [file-bytes]\n");
    return 2;
  }
  const int runs = argc > 2 ? _wtoi(argv[2]) : 200;
  const size_t fileBytes = argc > 3 ? static_cast<size_t>(_wtoi(argv[3])) : 0;
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring folder = std::wstring(temp) + L"quelbrand-bench-" + std::to_wstring(GetCurrentProcessId());
  CreateDirectoryW(folder.c_str(), nullptr);
  const std::wstring dll = folder + L"\\Quelbrand.dll";
  CopyFileW(argv[1], dll.c_str(), FALSE);
  const std::wstring ini = folder + L"\\bench.ini";
  WriteParameterFiles(folder + L"\\Quelbrand.xml", ini, fileBytes);
  HMODULE module = LoadLibraryW(dll.c_str());
  if (!module) return 1;
  Setter setters[4];
  for (int i = 0; i < 4; ++i) {
    setters[i] = reinterpret_cast<Setter>(GetProcAddress(module, quelbrand::kSetters[i].exportName));
  }
  SYSTEMTIME now;
  GetLocalTime(&now);
  for (int group = 0; group < 4; ++group) {
    for (int key = 0; key < 3; ++key) setters[key](group, &now);
  }

  // The three take turns, so that all see the disk in the same moods.
  const std::string bytes = ReadAll(folder + L"\\Quelbrand.xml");
  const std::wstring target = folder + L"\\floor.xml";
  wchar_t exe[MAX_PATH];
  GetModuleFileNameW(nullptr, exe, MAX_PATH);
  std::wstring logPath = exe;
  logPath = logPath.substr(0, logPath.rfind(L'\\') + 1) + L"Lumo.log";
  HANDLE mutex = CreateMutexW(nullptr, FALSE, L"Global\\XXX_LOG_H_XXX_1");
  const std::string line = "2016-12-05 18:22:22:000SetTime: Set StartTime time 2016-12-5 18:22:22.\r\n";
  std::vector<double> sets, floors, profiles;
  for (int i = 0; i < runs; ++i) {
    sets.push_back(Microseconds([&] {
      GetLocalTime(&now);
      setters[0](0, &now);
    }));
    // The floor: the same bytes, the same steps of durability, nothing else.
    floors.push_back(Microseconds([&] {
      const std::wstring temporary = target + L"." + std::to_wstring(i) + L".tmp";
      HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE | DELETE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
      DWORD put = 0;
      WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr);
      FlushFileBuffers(file);
      RenameOver(file, target);
      FlushFileBuffers(file);
      CloseHandle(file);
      WaitForSingleObject(mutex, 1000);
      HANDLE log = CreateFileW(logPath.c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
      WriteFile(log, line.data(), static_cast<DWORD>(line.size()), &put, nullptr);
      CloseHandle(log);
      ReleaseMutex(mutex);
    }));
    const std::wstring value = L"2016-12-5 18:22:" + std::to_wstring(i % 60);
    profiles.push_back(Microseconds([&] {
      WritePrivateProfileStringW(L"QX", L"StartTime", value.c_str(), ini.c_str());
    }));
  }
  const double set = Median(sets), floor = Median(floors), profile = Median(profiles);

  const size_t size = bytes.size();
  std::printf("one set, median of %d runs, parameter file of %zu bytes:\n", runs, size);
  std::printf("  SetAppStartTime,             %9zu bytes  %9.1f us\n", size, set);
  std::printf("  floor (same durability),     %9zu bytes  %9.1f us\n", size, floor);
  std::printf("  WritePrivateProfileStringW,  %9zu bytes  %9.1f us  (its INI file)\n",
              ReadAll(ini).size(), profile);
  std::printf("  set / floor,                 %9zu bytes  %9.2f\n", size, set / floor);
  std::printf("  set / WritePrivateProfile,   %9zu bytes  %9.2f\n", size, set / profile);
  std::printf("  set per byte,                %9zu bytes  %9.2f ns\n", size,
              set * 1000 / double(size));
  FreeLibrary(module);
  CloseHandle(mutex);
  for (const wchar_t* name : {L"Quelbrand.dll", L"Quelbrand.xml", L"floor.xml", L"bench.ini"}) {
    DeleteFileW((folder + L"\\" + name).c_str());
  }
  RemoveDirectoryW(folder.c_str());
  return 0;
}
