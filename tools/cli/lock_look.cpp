#include "lock_look.h"

#include "../../store/failure_log.h"

namespace cli {

LockLook LookAtLock(const std::u16string& parameterFile) {
  const platform::OsServices& os = platform::SystemOs();
  LockLook look;
  platform::Folder folder;
  std::u16string name;
  platform::SystemError status = platform::OpenFolderOf(os, parameterFile.c_str(), folder, name);
  platform::LinkedFile linked;
  if (!status.Failed()) status = platform::FollowTrustedLink(folder, name.c_str(), linked);
  if (status.Failed()) {
    look.state = LockNow::CannotTry;
    look.failure = {"open the folder", status, parameterFile};
    return look;
  }
  const std::u16string lockName = platform::LockFileName(linked.name.c_str());
  platform::ScopedFile lock(os);
  status = os.openExisting(linked.folder->handle(), lockName.c_str(), lock.Out());
  if (status.kind == platform::FileStatus::NotFound) return look;
  if (status.Failed()) {
    look.state = LockNow::CannotTry;
    look.failure = {"open the lock", status, linked.folder->PathOf(lockName.c_str())};
    return look;
  }
  switch (os.tryLockByte(lock.get(), 0)) {
    case platform::WaitResult::Acquired:
      os.unlockByte(lock.get(), 0);
      look.state = LockNow::Free;
      break;
    case platform::WaitResult::TimedOut:
      look.state = LockNow::Held;
      break;
    case platform::WaitResult::Failed:
      look.state = LockNow::CannotTry;
      look.failure = {"try the lock", os.lastError(), linked.folder->PathOf(lockName.c_str())};
      break;
  }
  return look;
}

std::string LockWords(const LockLook& look) {
  switch (look.state) {
    case LockNow::NoLockFile: return "no lock file yet: no set has been made here";
    case LockNow::Free: return "free now";
    case LockNow::Held: return "held now by another process, inside a set or a lookup";
    case LockNow::CannotTry: break;
  }
  return "cannot be tried: " + paramstore::FailureText(look.failure);
}

const char* LockStateName(LockNow state) {
  switch (state) {
    case LockNow::NoLockFile: return "none";
    case LockNow::Free: return "free";
    case LockNow::Held: return "held";
    case LockNow::CannotTry: break;
  }
  return "cannot-try";
}

}  // namespace cli
