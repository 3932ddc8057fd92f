// What sharing one parameter file costs, through the real DLL (run it under
// Wine or on Windows):
//   find          FindNode on a file nobody changed: one look by name when
//                 the stamp may be trusted (beside it, that look alone),
//                 and a getter, which looks the key up the same way and
//                 reads its time
//   lock          the 1.0.0 mutex alone and the byte-range lock on the lock
//                 file alone: take and release, each handle kept
//   check         the change check alone: the file opened, its stamp, and
//                 its bytes read and compared, as while the write time is
//                 recent
//   reload N      a set, and a FindNode, right after another process wrote
//                 a new version of an N-byte file
//   held          a set while a reader holds the file open as fopen "rb"
//                 does, so that it cannot be replaced and is rewritten in
//                 place (goal: about a second at most)
//   after a set   the first FindNode a while after a set, which reads the
//                 file back and compares it with the bytes saved, and the
//                 next one; beside them one look by name
//                 (GetFileAttributesExW) and one read of the whole file
//                 (open, read, close), each taken alike, first after a set
//                 and the same wait
// Prints the median of each, with the size of the file it was taken on.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "wine_bench_support.h"

using bench::Median;
using bench::Microseconds;
using bench::ReadAll;
using bench::WriteAll;

namespace {

using Setter = int(__stdcall*)(int, const SYSTEMTIME*);
using Finder = unsigned char(__stdcall*)(int, const wchar_t*);
using Getter = int(__stdcall*)(int, SYSTEMTIME*);

// A parameter file of about `size` bytes whose comment differs by `version`,
// as another process's save would leave it.
std::string VersionOf(size_t size, int version) {
  std::string text = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<!-- " +
                     std::to_string(version) + " ";
  const std::string group = "<QX>\r\n\t<StartTime>2016-12-5 18:22:22</StartTime>\r\n</QX>\r\n";
  if (size > text.size() + group.size() + 6) text.append(size - text.size() - group.size() - 6, 'x');
  return text + " -->\r\n" + group;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: sharing_bench PATH-TO-Quelbrand.dll [runs]\n");
    return 2;
  }
  const int runs = argc > 2 ? _wtoi(argv[2]) : 100;
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring folder = std::wstring(temp) + L"quelbrand-sharing-" + std::to_wstring(GetCurrentProcessId());
  CreateDirectoryW(folder.c_str(), nullptr);
  const std::wstring dll = folder + L"\\Quelbrand.dll", file = folder + L"\\Quelbrand.xml";
  CopyFileW(argv[1], dll.c_str(), FALSE);
  HMODULE module = LoadLibraryW(dll.c_str());
  if (!module) return 1;
  auto set = reinterpret_cast<Setter>(GetProcAddress(module, "SetAppInstallTime"));
  auto find = reinterpret_cast<Finder>(GetProcAddress(module, "FindNode"));
  auto get = reinterpret_cast<Getter>(GetProcAddress(module, "GetAppInstallTime"));
  SYSTEMTIME now;
  GetLocalTime(&now);
  for (int group = 0; group < 4; ++group) set(group, &now);
  Sleep(2100);  // the file's write time is old enough to be taken at its word
  find(0, L"InstallTime");  // and its stamp taken

  std::vector<double> finds, gets, locks, byteLocks, checks, looks;
  const std::string bytes = ReadAll(file);
  HANDLE lock = CreateMutexExW(nullptr, L"Local\\quelbrand-bench-lock", 0, SYNCHRONIZE | MUTEX_MODIFY_STATE);
  HANDLE lockFile = CreateFileW((file + L".lock").c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
  for (int i = 0; i < runs; ++i) {
    finds.push_back(Microseconds([&] { find(0, L"InstallTime"); }));
    gets.push_back(Microseconds([&] {
      SYSTEMTIME read;
      get(0, &read);
    }));
    // As a process holds them after its first call: the lock's handle kept
    // open, the stamp from the open file.
    locks.push_back(Microseconds([&] {
      WaitForSingleObject(lock, 2000);
      ReleaseMutex(lock);
    }));
    // The lock that decides: one byte of the lock file, its handle kept.
    byteLocks.push_back(Microseconds([&] {
      OVERLAPPED at{};
      LockFileEx(lockFile, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at);
      UnlockFileEx(lockFile, 0, 1, 0, &at);
    }));
    looks.push_back(Microseconds([&] {
      WIN32_FILE_ATTRIBUTE_DATA data;
      GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &data);
    }));
    checks.push_back(Microseconds([&] {
      HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
      FILETIME written;
      LARGE_INTEGER size;
      GetFileTime(handle, nullptr, nullptr, &written);
      GetFileSizeEx(handle, &size);
      std::string now(static_cast<size_t>(size.QuadPart), '\0');
      DWORD got = 0;
      ReadFile(handle, &now[0], static_cast<DWORD>(now.size()), &got, nullptr);
      CloseHandle(handle);
      volatile bool same = now.size() == bytes.size() && std::memcmp(now.data(), bytes.data(), now.size()) == 0;
      (void)same;
    }));
  }
  const size_t small = bytes.size();
  std::printf("sharing one file, medians of %d runs:\n", runs);
  std::printf("  FindNode, file unchanged,  %7zu bytes  %9.1f us\n", small, Median(finds));
  std::printf("  GetAppInstallTime, same,   %7zu bytes  %9.1f us\n", small, Median(gets));
  std::printf("  GetFileAttributesExW,      %7zu bytes  %9.1f us\n", small, Median(looks));
  std::printf("  FindNode / look,           %7zu bytes  %9.2f\n", small, Median(finds) / Median(looks));
  std::printf("  1.0.0 mutex alone                        %9.1f us\n", Median(locks));
  std::printf("  byte-range lock alone                    %9.1f us\n", Median(byteLocks));
  std::printf("  change check alone,        %7zu bytes  %9.1f us\n", small, Median(checks));

  for (size_t size : {size_t(4096), size_t(1) << 20}) {
    std::vector<double> sets, lookups;
    for (int i = 0; i < runs; ++i) {
      WriteAll(file, VersionOf(size, 2 * i));
      sets.push_back(Microseconds([&] { set(1, &now); }));
      WriteAll(file, VersionOf(size, 2 * i + 1));
      lookups.push_back(Microseconds([&] { find(0, L"StartTime"); }));
    }
    std::printf("  set after another's save, %7zu bytes  %9.1f us\n", size, Median(sets));
    std::printf("  FindNode after it,        %7zu bytes  %9.1f us\n", size, Median(lookups));
  }
  std::vector<double> heldSets;
  for (int i = 0; i < std::min(runs, 20); ++i) {
    FILE* reader = _wfopen(file.c_str(), L"rb");
    heldSets.push_back(Microseconds([&] { set(2, &now); }));
    std::fclose(reader);
  }
  std::printf("  set while a reader holds it, %7zu bytes  %9.1f us\n", ReadAll(file).size(),
              Median(heldSets));
  // A set's own stamp is too fresh to be trusted, so the first lookup after
  // it, however late, compares the bytes once; the next one looks only.
  // Each of the four is taken first after a set and the same wait, so that
  // the system's caches are alike for all.
  for (size_t size : {size_t(4096), size_t(1) << 20}) {
    WriteAll(file, VersionOf(size, 0));
    std::vector<double> firstLookups, laterLookups, coldLooks, coldReads;
    auto afterASet = [&](std::vector<double>& times, auto step) {
      set(0, &now);
      Sleep(2200);
      times.push_back(Microseconds(step));
    };
    for (int i = 0; i < 5; ++i) {
      afterASet(firstLookups, [&] { find(0, L"InstallTime"); });
      laterLookups.push_back(Microseconds([&] { find(0, L"InstallTime"); }));
      afterASet(coldLooks, [&] {
        WIN32_FILE_ATTRIBUTE_DATA data;
        GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &data);
      });
      std::string whole(ReadAll(file).size(), '\0');  // as large as the set left it
      afterASet(coldReads, [&] {
        HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
        DWORD got = 0;
        ReadFile(handle, &whole[0], static_cast<DWORD>(whole.size()), &got, nullptr);
        CloseHandle(handle);
      });
    }
    const size_t saved = ReadAll(file).size();
    const double first = Median(firstLookups), later = Median(laterLookups);
    const double look = Median(coldLooks), read = Median(coldReads);
    std::printf("  FindNode 2.2 s after a set, first, %7zu bytes  %9.1f us\n", saved, first);
    std::printf("  FindNode 2.2 s after a set, next,  %7zu bytes  %9.1f us\n", saved, later);
    std::printf("  GetFileAttributesExW after a set,  %7zu bytes  %9.1f us\n", saved, look);
    std::printf("  whole read after a set,            %7zu bytes  %9.1f us\n", saved, read);
    std::printf("  first / read,                      %7zu bytes  %9.2f\n", saved, first / read);
  }
  FreeLibrary(module);
  CloseHandle(lock);
  CloseHandle(lockFile);
  for (const wchar_t* name : {L"Quelbrand.dll", L"Quelbrand.xml", L"Quelbrand.xml.lock"}) DeleteFileW((folder + L"\\" + name).c_str());
  RemoveDirectoryW(folder.c_str());
  return 0;
}
