// Taking the file lock: bounded, one wait per stall, and never turned off
// by a lock that another user can hold.
#include "file_lock.h"

namespace paramstore {

void FileLockState::CloseLockFile() {
  if (lockFile != platform::kNoFile) os.close(lockFile);
  lockFile = platform::kNoFile;
}

void FileLockState::CloseOlderLock() {
  if (olderLock != platform::kNoMutex) os.closeMutex(olderLock);
  olderLock = platform::kNoMutex;
}

namespace {

platform::MutexHandle CreateOlderLock(const platform::OsServices& os,
                                      const std::u16string& path) {
  // The machine-wide name where the system allows it, so that a service and
  // the desktop programs beside it share one lock; this session's otherwise.
  platform::MutexHandle handle = os.createOlderLock(path.c_str(), true);
  if (handle == platform::kNoMutex) handle = os.createOlderLock(path.c_str(), false);
  return handle;
}

}  // namespace

FileLock::FileLock(FileLockState& state, LogFile& log, const platform::Folder& folder,
                   const char16_t* name, const std::u16string& path, Purpose purpose,
                   const char* routine)
    : state(state), log(log), olderLock(state.os) {
  TakeOlderLock(path, routine);
  TakeByteRangeLock(folder, name, purpose, routine);
}

FileLock::LockFileState FileLock::OpenLockFile(const platform::Folder& folder,
                                               const char16_t* name, Purpose purpose) {
  const platform::OsServices& os = folder.os();
  state.CloseLockFile();
  platform::LinkedFile parameterFile;
  if (platform::FollowTrustedLink(folder, name, parameterFile).Failed()) {
    return LockFileState::Refused;
  }
  platform::FileHandle lock = platform::kNoFile;
  switch (platform::OpenOwnLockFile(*parameterFile.folder, parameterFile.name.c_str(),
                                    purpose == Purpose::Write, &lock)) {
    case platform::FileStatus::Ok:
      break;
    case platform::FileStatus::NotFound:
      return LockFileState::CannotBeMade;
    case platform::FileStatus::AccessDenied:
      return LockFileState::OutOfReach;
    default:
      return LockFileState::Refused;
  }
  if (os.fileStamp(lock, &state.lockStamp).Failed()) {
    os.close(lock);
    return LockFileState::Refused;
  }
  state.lockFile = lock;
  state.processId = os.processId();
  state.parameterFile = std::move(parameterFile);
  state.parameterFile.folder =
      state.parameterFile.ownFolder.IsOpen() ? &state.parameterFile.ownFolder : &folder;
  state.lockName = platform::LockFileName(state.parameterFile.name.c_str());
  return LockFileState::Open;
}

// The lock file at its name is still the one locked: one that was removed
// and made anew meanwhile would lock nobody out. The cheapest look by name
// tells: a lock file is never written after it is made, so one made anew
// has another write time, and its index too where the look gives one. The
// one locked is told by the stamp it had when opened, which it keeps.
bool FileLock::StillAtItsName() const {
  const platform::OsServices& os = state.os;
  const platform::FileStamp& locked = state.lockStamp;
  platform::FileStamp named;
  return !os.lookAt(state.parameterFile.folder->handle(), state.lockName.c_str(), &named).Failed() &&
         named.size == locked.size && named.writeTime == locked.writeTime &&
         (named.index == 0 || named.index == locked.index) &&
         (named.volume == 0 || named.volume == locked.volume);
}

void FileLock::TakeOlderLock(const std::u16string& path, const char* routine) {
  const platform::OsServices& os = state.os;
  // A forked child makes its own: an inherited folder lock is its parent's.
  if (state.olderLock == platform::kNoMutex || state.olderLockProcess != os.processId()) {
    state.CloseOlderLock();
    state.olderLock = CreateOlderLock(os, path);
    state.olderLockProcess = os.processId();
  }
  if (state.olderLock == platform::kNoMutex) return;
  SaidOnce& stalled = state.olderLockStalled;
  switch (platform::WaitFor(os, stalled.Said() ? 0 : kOlderLockWaitMilliseconds,
                            [&] { return os.tryMutex(state.olderLock); })) {
    case platform::WaitResult::Acquired:
      olderLock.handle = state.olderLock;
      stalled.End();
      break;
    case platform::WaitResult::TimedOut:
      if (stalled.Due()) {
        log.Record(routine,
                   "The lock of older versions is held by another process; going on under the "
                   "file lock alone.");
      }
      break;
    case platform::WaitResult::Failed:
      break;
  }
}

void FileLock::TakeByteRangeLock(const platform::Folder& folder, const char16_t* name,
                                 Purpose purpose, const char* routine) {
  const platform::OsServices& os = state.os;
  SaidOnce& stalled = state.stalled;
  bool lockFileMissing = false;
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (state.lockFile == platform::kNoFile || state.processId != os.processId()) {
      const LockFileState opened = OpenLockFile(folder, name, purpose);
      if (opened == LockFileState::CannotBeMade || opened == LockFileState::OutOfReach) {
        lockFileMissing = true;
        break;
      }
      if (opened == LockFileState::Refused) {
        return CannotWrite("take the file lock",
                           "the lock file cannot be opened, or is not this library's");
      }
    }
    switch (platform::WaitFor(os, stalled.Said() ? 0 : kWaitMilliseconds,
                              [&] { return os.tryLockByte(state.lockFile, 0); })) {
      case platform::WaitResult::Acquired:
        if (!StillAtItsName()) {
          os.unlockByte(state.lockFile, 0);
          state.CloseLockFile();
          continue;
        }
        byteRangeLockHeld = true;
        mayWrite = true;
        stalled.End();
        state.noLockFileSaid.End();
        return;
      case platform::WaitResult::TimedOut:
        if (stalled.Due()) {
          log.Record(routine,
                     "File lock held too long by another process; sets wait until it is free.");
        }
        return CannotWrite("take the file lock", "held too long by another process");
      case platform::WaitResult::Failed:
        // A file system that keeps no byte-range locks.
        lockFileMissing = true;
        break;
    }
    break;
  }
  if (!lockFileMissing) {
    return CannotWrite("take the file lock", "the lock file changed at every try");
  }
  // A lookup before any set made the lock file reads as it can.
  if (purpose == Purpose::Read) return CannotWrite("take the file lock", "no lock file yet");
  // Where no lock file can be made (a folder that takes no new file, a
  // read-only share) or reached (one made before the file changed hands,
  // which its owner brings in line at its next open), this machine's lock
  // is all there is, until the lock file can be had again.
  if (olderLock.handle != platform::kNoMutex) {
    if (state.noLockFileSaid.Due()) {
      log.Record(routine,
                 "No lock file can be used beside the parameter file; other computers that share "
                 "it are not coordinated.");
    }
    mayWrite = true;
    return;
  }
  if (state.noLockSaid.Due()) {
    log.Record(routine, "No file lock can be had; sets wait until one can.");
  }
  CannotWrite("take the file lock", "no lock can be had");
}

void FileLock::CannotWrite(const char* step, const char* reason) {
  mayWrite = false;
  whyNotStep = step;
  whyNotReason = reason;
}

FileLock::~FileLock() {
  const platform::OsServices& os = state.os;
  if (byteRangeLockHeld) os.unlockByte(state.lockFile, 0);
}

}  // namespace paramstore
