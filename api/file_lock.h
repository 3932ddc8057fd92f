// The lock that every process using one parameter file takes around its
// work on that file, so that one process's read-change-save never
// interleaves with another's.
//
// It is an exclusive byte-range lock on a lock file of the library's own
// beside the parameter file ("Quelbrand.xml.lock"): made once, then only
// opened, never written, cut or removed. File servers keep byte-range locks
// for every computer that uses the file, and a holder that dies, or loses
// its connection, loses its lock with it. The lock file grants access only
// to those who may write the parameter file, so that a user who may only
// read it cannot hold the lock and so hold every writer up.
//
// Version 1.0.0 knew only a lock of one machine (a named mutex on Windows,
// an flock on the folder on POSIX). It is still taken first, briefly, so
// that a 1.0.0 process on this machine waits while this one saves; any
// reader can hold it, so where another holds it the call goes on under the
// byte-range lock alone.
#pragma once

#include <string>

#include "../platform/file_io.h"

namespace paramstore {

class FileLock {
 public:
  // How long a call waits for a holder that does not let go. After that the
  // call may not write, and later calls only try the lock until it has been
  // had again: one wait per stall.
  static constexpr unsigned kWaitMilliseconds = 2000;
  // How long a call waits for the 1.0.0 lock: a 1.0.0 set holds it for
  // milliseconds. Once per stall, as above.
  static constexpr unsigned kOlderLockWaitMilliseconds = 300;

  // What the caller does under the lock. A lookup never writes, so it never
  // makes the lock file either: where there is none yet, it reads without.
  enum class Purpose { Read, Write };

  // Takes the lock of the parameter file `name` in `folder` (at `path`);
  // `routine` names the caller in the log.
  FileLock(const platform::Folder& folder, const char16_t* name, const std::u16string& path,
           Purpose purpose, const char* routine);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Whether this call may write the file: it holds the byte-range lock, or,
  // where no lock file can be made at all, the lock of this machine.
  bool MayWrite() const { return mayWrite; }
  // Why it may not, for the log (a step and a reason).
  const char* WhyNotStep() const { return whyNotStep; }
  const char* WhyNotReason() const { return whyNotReason; }

  // At unload by the host: closes the lock file kept open, and forgets the
  // stalls seen, as a new load would start.
  static void ReleaseAtUnload();

 private:
  void TakeOlderLock(const std::u16string& path, const char* routine);
  void TakeByteRangeLock(const platform::Folder& folder, const char16_t* name, Purpose purpose,
                         const char* routine);
  void CannotWrite(const char* step, const char* reason);

  platform::MutexHandle olderLock = platform::kNoMutex;
  bool olderLockHeld = false;
  bool byteRangeLockHeld = false;
  bool mayWrite = false;
  const char* whyNotStep = "";
  const char* whyNotReason = "";
};

}  // namespace paramstore
