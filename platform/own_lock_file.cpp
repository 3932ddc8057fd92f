// Lock files of the library's own: beside a file, made once, never written,
// open only to those who may write the file they guard.
#include "file_io.h"

namespace platform {

namespace {

// The owner must be a writer of the guarded file (its owner, this user, or
// root), and no one else may open the lock without writing the file.
bool TrustedLockFile(FileHandle lock, const Folder& folder, const char16_t* guardedName) {
  const OsServices& os = folder.os();
  FileFacts facts, guardedFacts;
  if (os.openFileFacts(lock, &facts) != FileStatus::Ok || facts.kind != PathKind::Regular ||
      facts.links != 1) {
    return false;
  }
  // The owner is a writer (below); a group or everyone else may have the
  // lock file only where it may write the guarded file too.
  const uint32_t readOnlyClasses = ((facts.mode & 0044) >> 1) & ~facts.mode & 0022;
  if (readOnlyClasses != 0) return false;
  if (facts.owner == os.userId() || facts.owner == 0) return true;
  return os.fileFacts(folder.handle(), guardedName, &guardedFacts) == FileStatus::Ok &&
         guardedFacts.owner == facts.owner;
}

}  // namespace

FileStatus OpenOwnLockFile(const Folder& folder, const char16_t* guardedName, bool mayMake,
                           FileHandle* lock) {
  const OsServices& os = folder.os();
  const std::u16string lockName = LockFileName(guardedName);
  FileHandle opened = kNoFile;
  FileStatus status = FileStatus::Exists;
  // Made with no access for others, then given to the file's writers: no
  // one else can open it in between.
  for (int attempt = 0; attempt < 3 && status == FileStatus::Exists; ++attempt) {
    status = os.openExisting(folder.handle(), lockName.c_str(), &opened);
    if (status != FileStatus::NotFound) break;
    if (!mayMake) return FileStatus::NotFound;
    status = os.createExclusive(folder.handle(), lockName.c_str(), NewFileAccess::Private, &opened);
    if (status == FileStatus::Ok) {
      os.shareWithWriters(opened, folder.handle(), guardedName);
    } else if (status == FileStatus::AccessDenied || status == FileStatus::NotFound) {
      return FileStatus::NotFound;
    }
  }
  // Anything else at the name (a link, a folder, a file nobody may open
  // here) is not a lock this process can trust.
  if (status != FileStatus::Ok) return FileStatus::AccessDenied;
  if (!TrustedLockFile(opened, folder, guardedName)) {
    os.close(opened);
    return FileStatus::AccessDenied;
  }
  *lock = opened;
  return FileStatus::Ok;
}

}  // namespace platform
