// `restore`: puts a kept copy back as the parameter file, as a set saves:
// under the file lock, after finishing a rewrite in place that was cut
// short, keeping the current file first as a copy of its own (never
// overwriting one), then replacing the file by the library's crash-safe
// save. Everything goes through the table `os`, so that the tests' fakes
// and kill points reach it as they reach a set.
#pragma once

#include <string>

#include "../../log/log_file.h"
#include "../../files/file_io.h"

namespace cli {

struct RestoreOutcome {
  enum Kind { Restored, NotAKeptCopy, NoCopy, Refused } kind = Refused;
  std::string why;         // for NoCopy and Refused
  std::u16string keptAs;   // where the file it replaced was kept; empty: no new copy was needed
  size_t bytes = 0;        // what the file holds now
};

RestoreOutcome RestoreKeptCopy(const platform::OsServices& os, LogFile& log,
                               const std::u16string& parameterFile, const std::u16string& copyName);

}  // namespace cli
