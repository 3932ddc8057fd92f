// The commands a support person repairs and watches a deployment with:
// whether the lock is held right now, and putting a kept copy back.
#pragma once

#include <string>

#include "file_report.h"

namespace cli {

// The file's state and the lock's, tried once: 0 when the lock is free (or
// not made yet), 1 when another process holds it or it cannot be tried,
// 4 when the file is missing, does not load or cannot be read.
int ShowLockStatus(const Places& places);
// Puts the kept copy `copyName` (a bare name beside the file) back: 0 when
// done, 1 when refused (and why), 2 for a name that is no kept copy's, 4
// when that copy is not there.
int RestoreFile(const Places& places, const std::u16string& copyName);

}  // namespace cli
