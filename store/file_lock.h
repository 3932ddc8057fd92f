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
// read it cannot hold the lock and so hold every writer up; as the file
// changes hands, the lock file's owner (or root, or an administrator)
// brings its access in line when it opens it.
//
// Version 1.0.0 knew only a lock of one machine (a named mutex on Windows,
// an flock on the folder on POSIX). It is still taken first, briefly, so
// that a 1.0.0 process on this machine waits while this one saves; any
// reader can hold it, so where another holds it the call goes on under the
// byte-range lock alone.
#pragma once

#include <string>

#include "../log/log_file.h"
#include "../files/file_io.h"
#include "said_once.h"

namespace paramstore {

// What a process keeps of the file lock from call to call: the lock file,
// opened once (opening and checking it at every call would cost more than
// the lock itself), and what it has seen and said of holders that do not
// let go. A forked child opens its own lock file, since an inherited
// descriptor shares its parent's lock. Closed when it goes.
class FileLockState {
 public:
  explicit FileLockState(const platform::OsServices& os) : os(os) {}
  ~FileLockState() {
    CloseLockFile();
    CloseOlderLock();
  }
  FileLockState(const FileLockState&) = delete;
  FileLockState& operator=(const FileLockState&) = delete;

 private:
  friend class FileLock;
  void CloseLockFile();
  void CloseOlderLock();

  const platform::OsServices& os;
  platform::FileHandle lockFile = platform::kNoFile;
  uint64_t processId = 0;               // the process that opened it
  // Its stamp when it was opened: a lock file is never written, so that
  // stays its stamp while it is the one at its name.
  platform::FileStamp lockStamp;
  platform::LinkedFile parameterFile;  // where the lock file lies, beside the file
  std::u16string lockName;
  // The 1.0.0 lock, made once per process for the same reason.
  platform::MutexHandle olderLock = platform::kNoMutex;
  uint64_t olderLockProcess = 0;
  // A holder kept the lock past the bound: until it is seen free again,
  // calls only try it, and the stall is said once. The same for the 1.0.0
  // lock.
  SaidOnce stalled;
  SaidOnce olderLockStalled;
  // Said once per process: that no lock of any kind can be had; and once
  // until the lock file is had again, that going on without it leaves
  // other computers uncoordinated.
  SaidOnce noLockSaid;
  SaidOnce noLockFileSaid;
};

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

  // Takes the lock of the parameter file `name` in `folder` (at `path`),
  // keeping what is kept in `state`; `routine` names the caller in `log`.
  FileLock(FileLockState& state, LogFile& log, const platform::Folder& folder,
           const char16_t* name, const std::u16string& path, Purpose purpose,
           const char* routine);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Whether this call may write the file: it holds the byte-range lock, or,
  // where no lock file can be made at all, the lock of this machine.
  bool MayWrite() const { return mayWrite; }
  // Why it may not, for the log (a step and a reason).
  const char* WhyNotStep() const { return whyNotStep; }
  const char* WhyNotReason() const { return whyNotReason; }

 private:
  // OutOfReach: a writer's lock file that this process may not open, or
  // whose access it may not bring in line with the file's writers; the
  // call goes on as where none can be made.
  enum class LockFileState { Open, CannotBeMade, OutOfReach, Refused };
  LockFileState OpenLockFile(const platform::Folder& folder, const char16_t* name,
                             Purpose purpose);
  bool StillAtItsName() const;
  void TakeOlderLock(const std::u16string& path, const char* routine);
  void TakeByteRangeLock(const platform::Folder& folder, const char16_t* name, Purpose purpose,
                         const char* routine);
  void CannotWrite(const char* step, const char* reason);

  FileLockState& state;
  LogFile& log;

  // The 1.0.0 lock while this call holds it, let go when it goes: also
  // when taking the byte-range lock runs out of memory, so that no lock
  // outlives the call.
  struct HeldOlderLock {
    explicit HeldOlderLock(const platform::OsServices& os) : os(os) {}
    ~HeldOlderLock() {
      if (handle != platform::kNoMutex) os.releaseMutex(handle);
    }
    HeldOlderLock(const HeldOlderLock&) = delete;
    HeldOlderLock& operator=(const HeldOlderLock&) = delete;
    const platform::OsServices& os;
    platform::MutexHandle handle = platform::kNoMutex;  // kNoMutex: not held
  } olderLock;
  bool byteRangeLockHeld = false;
  bool mayWrite = false;
  const char* whyNotStep = "";
  const char* whyNotReason = "";
};

}  // namespace paramstore
