// A host that loads and unloads the DLL again and again, as plug-in hosts
// and script engines do, loses nothing that runs out: no thread-local slot
// (there are 1,088 in a process), no handle, no memory. The cycles run in a
// process of their own, whose executable lies in a scratch folder with the
// DLL, so that nothing else the suite did is counted and its log goes there.
#include <gtest/gtest.h>

#include <cstdio>

#include "../../api/setters.h"
#include "wine_support.h"

using namespace wine;

namespace {

// What the process holds of what a leak at each load would use up. Counted
// without the heap, so that counting changes nothing of what it counts.
struct Holdings {
  unsigned freeTlsSlots = 0;
  unsigned handles = 0;
  unsigned long long privateBytes = 0;
};

unsigned FreeTlsSlots() {
  static DWORD taken[4096];  // more than the 1,088 slots of a process
  unsigned count = 0;
  while (count < sizeof taken / sizeof taken[0] &&
         (taken[count] = TlsAlloc()) != TLS_OUT_OF_INDEXES) {
    ++count;
  }
  for (unsigned i = 0; i < count; ++i) TlsFree(taken[i]);
  return count;
}

// As the system lists them: Wine answers GetProcessHandleCount with 0.
unsigned HandleCount() {
  struct HandleEntry {
    ULONG process;  // Windows: the process's id in the low 16 bits
    BYTE type;
    BYTE flags;
    USHORT value;
    void* object;
    ULONG access;
  };
  struct HandleTable {
    ULONG count;
    HandleEntry entries[1];
  };
  constexpr ULONG kSystemHandleInformation = 16;
  using Query = LONG(WINAPI*)(ULONG, void*, ULONG, ULONG*);
  static const auto query = reinterpret_cast<Query>(
      GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation"));
  alignas(8) static char table[1 << 20];
  ULONG needed = 0;
  if (!query || query(kSystemHandleInformation, table, sizeof table, &needed) != 0) return 0;
  const HandleTable& handles = *reinterpret_cast<const HandleTable*>(table);
  const ULONG self = GetCurrentProcessId() & 0xFFFF;
  unsigned count = 0;
  for (ULONG i = 0; i < handles.count; ++i) count += (handles.entries[i].process & 0xFFFF) == self;
  return count;
}

// Committed memory of this process's own: heaps and other private blocks,
// not the images of its modules.
unsigned long long PrivateBytes() {
  unsigned long long bytes = 0;
  MEMORY_BASIC_INFORMATION region;
  for (const char* at = nullptr; VirtualQuery(at, &region, sizeof region) == sizeof region;) {
    if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) bytes += region.RegionSize;
    const char* next = static_cast<const char*>(region.BaseAddress) + region.RegionSize;
    if (next <= at) break;
    at = next;
  }
  return bytes;
}

Holdings Count() { return Holdings{FreeTlsSlots(), HandleCount(), PrivateBytes()}; }

// One cycle of a host: load, one set, one lookup, unload. False when a call
// did not answer as it should.
bool LoadSetFindUnload(const wchar_t* dll) {
  HMODULE module = LoadLibraryW(dll);
  if (!module) return false;
  auto set = reinterpret_cast<Setter>(GetProcAddress(module, quelbrand::kSetters[0].exportName));
  auto find = reinterpret_cast<Finder>(GetProcAddress(module, quelbrand::kFindNodeName));
  const SYSTEMTIME time = Time(2016, 12, 5, 18, 22, 22);
  const bool answered = set && find && set(0, &time) == 0 && find(0, L"StartTime") == 1;
  FreeLibrary(module);
  return answered;
}

constexpr int kWarmUpCycles = 50;
constexpr int kCycles = 2000;
// Above what the heap's own growth gives, far below a block lost per load.
constexpr unsigned long long kPrivateBytesNoise = 256 * 1024;

TEST(Unload, ManyLoadsAndUnloadsLoseNothing) {
  const std::wstring folder = MakeScratchFolder();
  const std::wstring host = folder + L"\\host.exe", dll = folder + L"\\Quelbrand.dll";
  const std::wstring counts = folder + L"\\counts.txt";
  ASSERT_TRUE(CopyFileW(selfPath.c_str(), host.c_str(), FALSE));
  ASSERT_TRUE(CopyFileW(dllPath.c_str(), dll.c_str(), FALSE));
  const DWORD code = RunProgram(
      host, {L"--cycles", dll, std::to_wstring(kWarmUpCycles), std::to_wstring(kCycles), counts},
      300000);
  const std::string text = ReadFileBytes(counts);
  RemoveTree(folder);
  ASSERT_EQ(code, 0u) << "the host died; it got this far: " << text;
  Holdings before, after;
  int failed = -1;
  ASSERT_EQ(std::sscanf(text.c_str(), "%u %u %llu %u %u %llu %d", &before.freeTlsSlots,
                        &before.handles, &before.privateBytes, &after.freeTlsSlots, &after.handles,
                        &after.privateBytes, &failed),
            7)
      << text;
  EXPECT_EQ(failed, 0) << "cycles in which a call did not answer as it should";
  EXPECT_EQ(after.freeTlsSlots, before.freeTlsSlots) << "free thread-local slots";
  EXPECT_GT(before.handles, 0u) << "handles are counted";
  EXPECT_EQ(after.handles, before.handles);
  EXPECT_LE(after.privateBytes, before.privateBytes + kPrivateBytesNoise)
      << "private bytes before: " << before.privateBytes;
}

}  // namespace

// The other side: this program in a process of its own.
int wine::CyclesMain(int argc, wchar_t** argv) {
  // argv: program --cycles DLL WARMUP CYCLES COUNTS-FILE
  if (argc != 6) return 99;
  const wchar_t* dll = argv[2];
  const int warmUp = std::wcstol(argv[3], nullptr, 10), cycles = std::wcstol(argv[4], nullptr, 10);
  // Wine loses a few hundred bytes each time it unloads advapi32.dll, which
  // the DLL imports (a C DLL that does nothing but import it loses as much):
  // kept loaded here, so that what is counted is the DLL's own.
  LoadLibraryW(L"advapi32.dll");
  // Open, without a buffer, before anything is counted: what it takes is in
  // both counts. The first counts go out at once, in case the host dies.
  FILE* out = _wfopen(argv[5], L"w");
  if (!out || std::setvbuf(out, nullptr, _IONBF, 0) != 0) return 98;
  // The first loads also take what the system keeps once for good.
  int failed = 0;
  for (int i = 0; i < warmUp; ++i) failed += !LoadSetFindUnload(dll);
  const Holdings before = Count();
  std::fprintf(out, "%u %u %llu ", before.freeTlsSlots, before.handles, before.privateBytes);
  for (int i = 0; i < cycles; ++i) failed += !LoadSetFindUnload(dll);
  const Holdings after = Count();
  std::fprintf(out, "%u %u %llu %d\n", after.freeTlsSlots, after.handles, after.privateBytes,
               failed);
  return std::fclose(out) == 0 ? 0 : 97;
}
