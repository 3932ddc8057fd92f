// The Windows test host: gtest cases, one child process's script of calls,
// or a host that loads and unloads the DLL again and again.
#include <gtest/gtest.h>

#include <cstdio>
#include <cwchar>

#include "wine_support.h"

namespace {

int Run(int argc, wchar_t** argv) {
  if (argc >= 2 && std::wcscmp(argv[1], L"--child") == 0) return wine::ChildMain(argc, argv);
  if (argc >= 2 && std::wcscmp(argv[1], L"--cycles") == 0) return wine::CyclesMain(argc, argv);
  wchar_t self[MAX_PATH * 4];
  GetModuleFileNameW(nullptr, self, MAX_PATH * 4);
  wine::selfPath = self;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::wcscmp(argv[i], L"--dll") == 0) wine::dllPath = argv[i + 1];
    if (std::wcscmp(argv[i], L"--tool") == 0) wine::toolPath = argv[i + 1];
  }
  ::testing::InitGoogleTest(&argc, argv);
  if (wine::dllPath.empty() || wine::toolPath.empty()) {
    std::fprintf(stderr,
                 "usage: wine_tests --dll PATH-TO-Quelbrand.dll --tool PATH-TO-quelbrand.exe\n");
    return 2;
  }
  return RUN_ALL_TESTS();
}

}  // namespace

// The last line it prints, whatever its verdict, when it has run to its end:
// a host whose Wine server went away is ended with status 0 and no word,
// and only this line tells the two apart (tools/wine-run.sh --ends-with).
int wmain(int argc, wchar_t** argv) {
  const int status = Run(argc, argv);
  std::printf("wine_tests: done\n");
  std::fflush(stdout);
  return status;
}
