// The lock that every process using one parameter file takes around its
// work on that file, so that one process's read-change-save never
// interleaves with another's.
#pragma once

#include <string>

#include "../platform/os.h"

namespace paramstore {

class FileLock {
 public:
  // How long a call waits for a holder that does not let go. After that it
  // goes ahead without the lock, and later calls do not wait again until
  // the lock has been seen free.
  static constexpr unsigned kWaitMilliseconds = 2000;

  // Takes the lock of the folder that holds `path`; `routine` names the
  // caller in the log.
  FileLock(const std::u16string& path, const char* routine);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

#ifdef QUELBRAND_TEST_SEAMS
  // Only in the test build: forget a stall seen earlier, as a new process would.
  static void ResetForTesting();
#endif

 private:
  platform::MutexHandle handle = platform::kNoMutex;
  bool acquired = false;
};

}  // namespace paramstore
