// Taking the file lock: bounded, never twice the bound for one stall, and
// never a reason for a call to fail.
#include "file_lock.h"

#include "../log/log_file.h"

namespace paramstore {
namespace {

// A holder kept the lock past the bound: until it is seen free again,
// calls only try it.
bool stalled = false;
// No lock could be made at all; said once per process.
bool lockMissingLogged = false;

platform::MutexHandle CreateLock(const std::u16string& path) {
  const platform::OsServices& os = platform::Os();
  // The machine-wide name where the system allows it, so that a service and
  // the desktop programs beside it share one lock; this session's otherwise.
  platform::MutexHandle handle = os.createFileLock(path.c_str(), true);
  if (handle == platform::kNoMutex) handle = os.createFileLock(path.c_str(), false);
  return handle;
}

void SayNoLock(const char* routine) {
  if (!lockMissingLogged) LogRecord(routine, "No file lock can be had; going on without it.");
  lockMissingLogged = true;
}

}  // namespace

FileLock::FileLock(const std::u16string& path, const char* routine) {
  const platform::OsServices& os = platform::Os();
  handle = CreateLock(path);
  if (handle == platform::kNoMutex) {
    SayNoLock(routine);
    return;
  }
  switch (os.waitFileLock(handle, stalled ? 0 : kWaitMilliseconds)) {
    case platform::WaitResult::Acquired:
      acquired = true;
      stalled = false;
      break;
    case platform::WaitResult::TimedOut:
      if (!stalled) LogRecord(routine, "File lock held too long by another process; going on without it.");
      stalled = true;
      break;
    case platform::WaitResult::Failed:
      SayNoLock(routine);
      break;
  }
}

FileLock::~FileLock() {
  const platform::OsServices& os = platform::Os();
  if (acquired) os.releaseFileLock(handle);
  os.closeFileLock(handle);
}

#ifdef QUELBRAND_TEST_SEAMS
void FileLock::ResetForTesting() {
  stalled = false;
  lockMissingLogged = false;
}
#endif

}  // namespace paramstore
