// What the benchmarks that run under Wine share: a wall-clock timer, the
// median of runs, and whole files in and out.
#pragma once

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

namespace bench {

template <typename Step>
double Microseconds(Step step) {
  // Asked once for each `Step` type, ahead of the first counter reading, so the query stays out of
  // the timed span.
  static const LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER start, end;
  QueryPerformanceCounter(&start);
  step();
  QueryPerformanceCounter(&end);
  // At 10,000,000 ticks a second, 25 ticks give 2.5.
  return double(end.QuadPart - start.QuadPart) * 1e6 / double(frequency.QuadPart);
}

// Sorts its own copy; `times` must hold at least one value. An even count gives the upper middle
// one: of four, index 2.
inline double Median(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

inline std::string ReadAll(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  std::string bytes;
  char chunk[65536];
  // A successful read of 0 bytes marks the file's end; a failed read also stops the loop.
  DWORD got = 0;
  while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got) bytes.append(chunk, got);
  CloseHandle(file);
  return bytes;
}

inline void WriteAll(const std::wstring& path, const std::string& bytes) {
  // CREATE_ALWAYS empties a file that already exists.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD put = 0;
  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr);
  CloseHandle(file);
}

}  // namespace bench
