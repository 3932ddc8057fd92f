// Lock files of the library's own: beside a file, made once, never written.
// Each is made private and, at every open, given to those who may write the
// file it guards, so that a reader who may not write can never hold a lock.
// Who that is differs by platform. POSIX: the file's owner, and its group
// or others where the file's mode lets them write. Windows: the file's
// owner, SYSTEM, Administrators and each SID an entry lets write the file,
// or everyone where the file has no access list. Under Wine, which maps a
// list back to a Unix mode, the group gets what the owner gets, so the lock
// file of a 0644 file is 0660. One this process may not bring in line is
// used only where it opens to no one else.
#include "file_io.h"

namespace platform {

namespace {

// Whether the lock file open as `lock` may be used: the library's own
// (IsOwnSideFile). Its access then follows the
// guarded file's writers, whom that file may have changed since (a
// deployment made by root, then given to the user who runs the program):
// its owner, root or an administrator brings it in line here, and a writer
// who may not goes on without it (AccessDenied).
FileStatus Judge(FileHandle lock, const Folder& folder, const char16_t* lockName,
                 const char16_t* guardedName) {
  const OsServices& os = folder.os();
  FileFacts facts;
  if (os.openFileFacts(lock, &facts).Failed() ||
      !IsOwnSideFile(folder, guardedName, facts)) {
    return FileStatus::NotAFile;
  }
  switch (os.shareWithWriters(lock, folder.handle(), lockName, guardedName).kind) {
    case FileStatus::Ok:
      return FileStatus::Ok;
    case FileStatus::AccessDenied:
      return FileStatus::AccessDenied;
    default:
      return FileStatus::NotAFile;
  }
}

// A lock file this process may not open: a writer's, made before the file
// changed hands (AccessDenied), or anyone else's, refused as any lock file
// of theirs is (NotAFile).
FileStatus OutOfReach(const Folder& folder, const char16_t* lockName, const char16_t* guardedName) {
  FileFacts facts;
  return !folder.os().fileFacts(folder.handle(), lockName, &facts).Failed() &&
                 IsOwnSideFile(folder, guardedName, facts)
             ? FileStatus::AccessDenied
             : FileStatus::NotAFile;
}

}  // namespace

FileStatus OpenOwnLockFile(const Folder& folder, const char16_t* guardedName, bool mayMake,
                           FileHandle* lock) {
  const OsServices& os = folder.os();
  const std::u16string lockName = LockFileName(guardedName);
  FileHandle opened = kNoFile;
  FileStatus status = FileStatus::Exists;
  // Made with no access for others, then given to the file's writers when
  // it is judged below: no one else can open it in between. Only the kind
  // of a refusal matters here: every caller goes on without the lock.
  for (int attempt = 0; attempt < 3 && status == FileStatus::Exists; ++attempt) {
    status = os.openExisting(folder.handle(), lockName.c_str(), &opened).kind;
    if (status != FileStatus::NotFound) break;
    if (!mayMake) return FileStatus::NotFound;
    status =
        os.createExclusive(folder.handle(), lockName.c_str(), NewFileAccess::Private, &opened).kind;
    if (status == FileStatus::AccessDenied || status == FileStatus::NotFound) {
      return FileStatus::NotFound;
    }
  }
  if (status == FileStatus::AccessDenied) return OutOfReach(folder, lockName.c_str(), guardedName);
  // Anything else at the name (a link, a folder) is not a lock this
  // process can trust.
  if (status != FileStatus::Ok) return FileStatus::NotAFile;
  const FileStatus judged = Judge(opened, folder, lockName.c_str(), guardedName);
  if (judged != FileStatus::Ok) {
    os.close(opened);
    return judged;
  }
  *lock = opened;
  return FileStatus::Ok;
}

}  // namespace platform
