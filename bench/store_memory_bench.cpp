// What the library keeps per byte of its parameter file: the store's code
// as the DLL builds it, over the system's table, with every block it takes
// counted (the allocation routine and operator new are this program's).
// After the first lookup of a file of each size, and after a set on it.
//   store_memory_bench [KIB...]     (1024, 8192 and 32768 KiB unless told)
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "../store/param_store.h"
#include "counted_blocks.h"
#include "parameter_documents.h"

namespace {

using bench::CountedAllocate;
using bench::CountedRelease;

// Where the store looks for its file: a library in this folder.
std::u16string libraryPath;

std::u16string Wide(const std::wstring& text) { return std::u16string(text.begin(), text.end()); }

}  // namespace

namespace platform {
void* TryAllocateBlock(size_t size) noexcept { return CountedAllocate(size ? size : 1); }
void ReleaseBlock(void* block) noexcept { CountedRelease(block); }
}  // namespace platform

void* operator new(size_t size) {
  if (void* block = CountedAllocate(size ? size : 1)) return block;
  throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return CountedAllocate(size ? size : 1); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return CountedAllocate(size ? size : 1); }
void operator delete(void* block) noexcept { CountedRelease(block); }
void operator delete[](void* block) noexcept { CountedRelease(block); }
void operator delete(void* block, size_t) noexcept { CountedRelease(block); }
void operator delete[](void* block, size_t) noexcept { CountedRelease(block); }

int wmain(int argc, wchar_t** argv) {
  std::vector<size_t> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(size_t(_wtoi(argv[i])) * 1024);
  if (sizes.empty()) sizes = {1024 * 1024, 8 * 1024 * 1024, 32 * 1024 * 1024};
  wchar_t folder[MAX_PATH];
  GetTempPathW(MAX_PATH, folder);
  const std::wstring base = std::wstring(folder) + L"quelbrand-memory-bench";
  CreateDirectoryW(base.c_str(), nullptr);
  libraryPath = Wide(base + L"\\Quelbrand.dll");
  const std::wstring file = base + L"\\Quelbrand.xml";

  platform::OsServices table = platform::SystemOs();
  table.libraryPath = +[](std::u16string& path) {
    path = libraryPath;
    return true;
  };
  table.executablePath = +[](std::u16string& path) {
    path = libraryPath;
    return true;
  };
  std::printf("the library's memory per byte of its parameter file (32-bit build):\n");
  for (size_t size : sizes) {
    const std::string bytes = ParameterFileBytes(size);
    HANDLE out = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(out, bytes.data(), DWORD(bytes.size()), &written, nullptr);
    CloseHandle(out);
    const size_t before = bench::blocks.held;
    {
      LogFile log(table);
      paramstore::ParamStore store(table, log);
      const size_t withLog = bench::blocks.held;  // the log's buffer, the same for every file
      store.FindNode(0, u"StartTime");
      const double afterLoad = double(bench::blocks.held - withLog) / double(bytes.size());
      const SYSTEMTIME now{2016, 12, 1, 5, 18, 22, 22, 0};
      store.SetTime(0, u"StartTime", &now);
      const double afterSet = double(bench::blocks.held - withLog) / double(bytes.size());
      std::printf("  %6zu KiB: after the first lookup %.2f, after a set %.2f bytes per file byte "
                  "(the log's buffer apart: %zu bytes)\n",
                  bytes.size() / 1024, afterLoad, afterSet, withLog - before);
    }
  }
  DeleteFileW(file.c_str());
  DeleteFileW((file + L".lock").c_str());
  DeleteFileW((base + L"\\Lumo.log").c_str());
  RemoveDirectoryW(base.c_str());
  return 0;
}
