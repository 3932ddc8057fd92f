// What loading the DLL costs a host, beside a trivial DLL built with the
// same compiler: LoadLibraryW alone, in a process that has loaded nothing
// else, each load followed by a FreeLibrary that is not timed.
//   load_bench PATH-TO-Quelbrand.dll PATH-TO-trivial.dll [runs]
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "wine_bench_support.h"

using bench::Median;
using bench::Microseconds;

namespace {

double MedianLoad(const wchar_t* path, int runs) {
  std::vector<double> loads;
  for (int i = 0; i < runs; ++i) {
    HMODULE module = nullptr;
    loads.push_back(Microseconds([&] { module = LoadLibraryW(path); }));
    if (!module) return -1;
    FreeLibrary(module);
  }
  return Median(loads);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: load_bench PATH-TO-Quelbrand.dll PATH-TO-trivial.dll [runs]\n");
    return 2;
  }
  const int runs = argc > 3 ? _wtoi(argv[3]) : 200;
  // Interleaved in blocks, so that a noisy moment costs both alike.
  std::vector<double> ours, trivial;
  for (int block = 0; block < 5; ++block) {
    ours.push_back(MedianLoad(argv[1], runs / 5));
    trivial.push_back(MedianLoad(argv[2], runs / 5));
  }
  const double oursMedian = Median(ours), trivialMedian = Median(trivial);
  if (oursMedian < 0 || trivialMedian < 0) return 1;
  std::printf("LoadLibraryW, median of %d runs:\n", runs);
  std::printf("  Quelbrand.dll             %9.1f us\n", oursMedian);
  std::printf("  a trivial DLL             %9.1f us\n", trivialMedian);
  std::printf("  ours / trivial                 %.2f\n", oursMedian / trivialMedian);
  return 0;
}
