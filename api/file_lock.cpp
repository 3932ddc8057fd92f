// Taking the file lock: bounded, one wait per stall, and never turned off
// by a lock that another user can hold.
#include "file_lock.h"

#include "../log/log_file.h"

namespace paramstore {
namespace {

// The lock file, opened once and kept for the process: every call takes the
// lock, and opening and checking the file each time would cost more than
// the lock itself. A forked child opens its own, since an inherited
// descriptor shares its parent's lock.
struct KeptLockFile {
  platform::FileHandle handle = platform::kNoFile;
  uint64_t processId = 0;
  platform::LinkedFile parameterFile;  // where the lock file lies, beside the file
  std::u16string name;

  void Close() {
    if (handle != platform::kNoFile) platform::Os().close(handle);
    handle = platform::kNoFile;
  }
} keptLockFile;

// A holder kept the lock past the bound: until it is seen free again,
// calls only try it. The same for the 1.0.0 lock.
bool stalled = false;
bool olderLockStalled = false;
// Said once per process: that no lock of any kind can be had, and that a
// folder without a lock file leaves other computers uncoordinated.
bool lockMissingLogged = false;
bool noLockFileLogged = false;

enum class LockFileState { Open, CannotBeMade, Refused };

// The owner must be a writer of the parameter file (its owner, this user,
// or root), and no one else may open the lock without writing the file.
bool TrustedLockFile(platform::FileHandle lock, const platform::LinkedFile& parameterFile) {
  const platform::OsServices& os = platform::Os();
  platform::FileFacts facts, fileFacts;
  if (os.openFileFacts(lock, &facts) != platform::FileStatus::Ok ||
      facts.kind != platform::PathKind::Regular || facts.links != 1) {
    return false;
  }
  // The owner is a writer (below); a group or everyone else may have the
  // lock file only where it may write the parameter file too.
  const uint32_t readOnlyClasses = ((facts.mode & 0044) >> 1) & ~facts.mode & 0022;
  if (readOnlyClasses != 0) return false;
  if (facts.owner == os.userId() || facts.owner == 0) return true;
  return os.fileFacts(parameterFile.folder->handle(), parameterFile.name.c_str(), &fileFacts) ==
             platform::FileStatus::Ok &&
         fileFacts.owner == facts.owner;
}

LockFileState OpenLockFile(const platform::Folder& folder, const char16_t* name,
                           FileLock::Purpose purpose) {
  const platform::OsServices& os = platform::Os();
  KeptLockFile& kept = keptLockFile;
  kept.Close();
  platform::LinkedFile parameterFile;
  if (platform::FollowTrustedLink(folder, name, parameterFile) != platform::FileStatus::Ok) {
    return LockFileState::Refused;
  }
  const platform::FolderHandle at = parameterFile.folder->handle();
  const std::u16string lockName = platform::LockFileName(parameterFile.name.c_str());
  platform::FileHandle lock = platform::kNoFile;
  platform::FileStatus status = platform::FileStatus::Exists;
  // Made with no access for others, then given to the file's writers: no
  // one else can open it in between.
  for (int attempt = 0; attempt < 3 && status == platform::FileStatus::Exists; ++attempt) {
    status = os.openExisting(at, lockName.c_str(), &lock);
    if (status != platform::FileStatus::NotFound) break;
    if (purpose == FileLock::Purpose::Read) return LockFileState::CannotBeMade;
    status = os.createExclusive(at, lockName.c_str(), platform::NewFileAccess::Private, &lock);
    if (status == platform::FileStatus::Ok) {
      os.shareWithWriters(lock, at, parameterFile.name.c_str());
    } else if (status == platform::FileStatus::AccessDenied ||
               status == platform::FileStatus::NotFound) {
      return LockFileState::CannotBeMade;
    }
  }
  // Anything else at the name (a link, a folder, a file nobody may open
  // here) is not a lock this process can trust.
  if (status != platform::FileStatus::Ok) return LockFileState::Refused;
  if (!TrustedLockFile(lock, parameterFile)) {
    os.close(lock);
    return LockFileState::Refused;
  }
  kept.handle = lock;
  kept.processId = os.processId();
  kept.parameterFile = std::move(parameterFile);
  kept.parameterFile.folder =
      kept.parameterFile.ownFolder.IsOpen() ? &kept.parameterFile.ownFolder : &folder;
  kept.name = lockName;
  return LockFileState::Open;
}

// The lock file at its name is still the one locked: one that was removed
// and made anew meanwhile would lock nobody out.
bool StillAtItsName(const KeptLockFile& kept) {
  const platform::OsServices& os = platform::Os();
  platform::FileStamp locked, named;
  return os.fileStamp(kept.handle, &locked) &&
         os.pathStamp(kept.parameterFile.folder->handle(), kept.name.c_str(), &named) ==
             platform::FileStatus::Ok &&
         locked.index == named.index && locked.volume == named.volume;
}

platform::MutexHandle CreateOlderLock(const std::u16string& path) {
  const platform::OsServices& os = platform::Os();
  // The machine-wide name where the system allows it, so that a service and
  // the desktop programs beside it share one lock; this session's otherwise.
  platform::MutexHandle handle = os.createFileLock(path.c_str(), true);
  if (handle == platform::kNoMutex) handle = os.createFileLock(path.c_str(), false);
  return handle;
}

}  // namespace

FileLock::FileLock(const platform::Folder& folder, const char16_t* name,
                   const std::u16string& path, Purpose purpose, const char* routine) {
  TakeOlderLock(path, routine);
  TakeByteRangeLock(folder, name, purpose, routine);
}

void FileLock::TakeOlderLock(const std::u16string& path, const char* routine) {
  const platform::OsServices& os = platform::Os();
  olderLock = CreateOlderLock(path);
  if (olderLock == platform::kNoMutex) return;
  switch (os.waitFileLock(olderLock, olderLockStalled ? 0 : kOlderLockWaitMilliseconds)) {
    case platform::WaitResult::Acquired:
      olderLockHeld = true;
      olderLockStalled = false;
      break;
    case platform::WaitResult::TimedOut:
      if (!olderLockStalled) {
        LogRecord(routine,
                  "The lock of older versions is held by another process; going on under the "
                  "file lock alone.");
      }
      olderLockStalled = true;
      break;
    case platform::WaitResult::Failed:
      break;
  }
}

void FileLock::TakeByteRangeLock(const platform::Folder& folder, const char16_t* name,
                                 Purpose purpose, const char* routine) {
  const platform::OsServices& os = platform::Os();
  KeptLockFile& kept = keptLockFile;
  bool lockFileMissing = false;
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (kept.handle == platform::kNoFile || kept.processId != os.processId()) {
      const LockFileState state = OpenLockFile(folder, name, purpose);
      if (state == LockFileState::CannotBeMade) {
        lockFileMissing = true;
        break;
      }
      if (state == LockFileState::Refused) {
        return CannotWrite("take the file lock",
                           "the lock file cannot be opened, or is not this library's");
      }
    }
    switch (os.lockByte(kept.handle, 0, stalled ? 0 : kWaitMilliseconds)) {
      case platform::WaitResult::Acquired:
        if (!StillAtItsName(kept)) {
          os.unlockByte(kept.handle, 0);
          kept.Close();
          continue;
        }
        byteRangeLockHeld = true;
        mayWrite = true;
        stalled = false;
        return;
      case platform::WaitResult::TimedOut:
        if (!stalled) {
          LogRecord(routine,
                    "File lock held too long by another process; sets wait until it is free.");
        }
        stalled = true;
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
  // read-only share), this machine's lock is all there is.
  if (olderLockHeld) {
    if (!noLockFileLogged) {
      LogRecord(routine,
                "No lock file can be used beside the parameter file; other computers that share "
                "it are not coordinated.");
    }
    noLockFileLogged = true;
    mayWrite = true;
    return;
  }
  if (!lockMissingLogged) LogRecord(routine, "No file lock can be had; sets wait until one can.");
  lockMissingLogged = true;
  CannotWrite("take the file lock", "no lock can be had");
}

void FileLock::CannotWrite(const char* step, const char* reason) {
  mayWrite = false;
  whyNotStep = step;
  whyNotReason = reason;
}

FileLock::~FileLock() {
  const platform::OsServices& os = platform::Os();
  if (byteRangeLockHeld) os.unlockByte(keptLockFile.handle, 0);
  if (olderLockHeld) os.releaseFileLock(olderLock);
  if (olderLock != platform::kNoMutex) os.closeFileLock(olderLock);
}

void FileLock::ReleaseAtUnload() {
  keptLockFile.Close();
  keptLockFile = KeptLockFile{};
  stalled = false;
  olderLockStalled = false;
  lockMissingLogged = false;
  noLockFileLogged = false;
}

}  // namespace paramstore
