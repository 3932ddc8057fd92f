// The OS table on POSIX systems. Paths are UTF-16 inside the library and
// UTF-8 on the system; the log mutex is an advisory lock on a file, which the
// system releases when its holder dies.
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "system.h"
#include "text.h"

namespace platform {
namespace {

FileStatus StatusFromErrno(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return FileStatus::NotFound;
    case EEXIST:
      return FileStatus::Exists;
    case EACCES:
    case EPERM:
    case EROFS:
      return FileStatus::AccessDenied;
    case EISDIR:
      return FileStatus::IsFolder;
    case EBUSY:
    case ETXTBSY:
      return FileStatus::Busy;
    case ENOSPC:
    case EDQUOT:
      return FileStatus::DiskFull;
    case ENAMETOOLONG:
      return FileStatus::PathTooLong;
    case ENOMEM:
      return FileStatus::OutOfMemory;
    default:
      return FileStatus::Failed;
  }
}

int DirectoryOf(FolderHandle folder) {
  return folder == kNoFolder ? AT_FDCWD : static_cast<int>(folder);
}

SystemError LastError() {
  int error = errno;
  return SystemError{StatusFromErrno(error), static_cast<uint32_t>(error)};
}

// Why the call just made failed, or kNoError where it did not.
SystemError ErrorOf(bool succeeded) { return succeeded ? kNoError : LastError(); }

// A name that is no text the system can be given is a name nothing has.
constexpr SystemError kNoSuchName{FileStatus::NotFound, ENOENT};

// Opens `name` in `folder` without following a link at it (ELOOP then),
// and keeps the descriptor only where it is a regular file, which the look
// at it, given back in `seen` where asked, tells.
SystemError OpenWithFlags(FolderHandle folder, const char16_t* name, int flags, mode_t mode,
                          FileHandle* file, struct stat* seen = nullptr) {
  *file = kNoFile;
  std::string native;
  if (!ToUtf8(name, native)) return kNoSuchName;
  int fd = ::openat(DirectoryOf(folder), native.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) {
    const SystemError error = LastError();
    return error.code == ELOOP ? SystemError{FileStatus::NotAFile, ELOOP} : error;
  }
  // A file made by this very open (nothing was at the name, not even a
  // link) is a new regular file: nothing to check.
  if ((flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL)) {
    *file = fd;
    return kNoError;
  }
  struct stat own {};
  struct stat& info = seen ? *seen : own;
  if (::fstat(fd, &info) != 0) {
    const uint32_t code = LastError().code;
    ::close(fd);
    return SystemError{FileStatus::NotAFile, code};  // nothing tells it is a regular file
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    // What the system says of a folder opened for writing; nothing it
    // would say of a device or a pipe.
    return S_ISDIR(info.st_mode) ? SystemError{FileStatus::IsFolder, EISDIR}
                                 : SystemError{FileStatus::NotAFile, 0};
  }
  *file = fd;
  return kNoError;
}

// --- where things lie ---

bool LibraryPath(std::u16string& path) {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&LibraryPath), &info) || !info.dli_fname) return false;
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(info.dli_fname, nullptr),
                                                        &std::free);
  if (!resolved) return false;
  path = FromUtf8(resolved.get());
  return true;
}

bool ExecutablePath(std::u16string& path) {
  std::string buffer(256, '\0');
  for (;;) {
    ssize_t length = ::readlink("/proc/self/exe", &buffer[0], buffer.size());
    if (length < 0) return false;
    if (static_cast<size_t>(length) < buffer.size()) {
      buffer.resize(static_cast<size_t>(length));
      break;
    }
    buffer.resize(buffer.size() * 2);
  }
  path = FromUtf8(buffer);
  return true;
}

void LocalTime(SystemTime* time) {
  struct timeval now {};
  ::gettimeofday(&now, nullptr);
  struct tm parts {};
  time_t seconds = now.tv_sec;
  ::localtime_r(&seconds, &parts);
  time->wYear = static_cast<uint16_t>(parts.tm_year + 1900);
  time->wMonth = static_cast<uint16_t>(parts.tm_mon + 1);
  time->wDayOfWeek = static_cast<uint16_t>(parts.tm_wday);
  time->wDay = static_cast<uint16_t>(parts.tm_mday);
  time->wHour = static_cast<uint16_t>(parts.tm_hour);
  time->wMinute = static_cast<uint16_t>(parts.tm_min);
  time->wSecond = static_cast<uint16_t>(parts.tm_sec);
  time->wMilliseconds = static_cast<uint16_t>(now.tv_usec / 1000);
}

void SleepMilliseconds(unsigned milliseconds) {
  struct timespec pause {};
  pause.tv_sec = milliseconds / 1000;
  pause.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
  while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

uint64_t MonotonicMilliseconds() {
  struct timespec now {};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1000000;
}

// --- files ---

SystemError OpenFolder(const char16_t* path, FolderHandle* folder) {
  *folder = kNoFolder;
  std::string native;
  if (!ToUtf8(path, native)) return kNoSuchName;
  int fd = ::open(native.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return LastError();
  *folder = fd;
  return kNoError;
}

void CloseFolder(FolderHandle folder) {
  if (folder != kNoFolder) ::close(static_cast<int>(folder));
}

void FillFacts(const struct stat& info, FileFacts* facts);
bool MayWriteOpen(int fd, const struct stat& info);

SystemError OpenRead(FolderHandle folder, const char16_t* name, FileHandle* file,
                     FileFacts* facts) {
  // O_NONBLOCK: a fifo planted at the name must not hang the open; it is
  // refused as no regular file right after. It stays set: reads of a
  // regular file never wait on it.
  struct stat info {};
  const SystemError status = OpenWithFlags(folder, name, O_RDONLY | O_NONBLOCK, 0, file, &info);
  if (!status.Failed() && facts) {
    *facts = FileFacts{};
    FillFacts(info, facts);
    facts->writable = MayWriteOpen(static_cast<int>(*file), info);
  }
  return status;
}

SystemError CreateExclusive(FolderHandle folder, const char16_t* name, NewFileAccess access,
                            FileHandle* file) {
  return OpenWithFlags(folder, name, O_WRONLY | O_CREAT | O_EXCL,
                       access == NewFileAccess::Private ? 0600 : 0666, file);
}

// Others may read a log, never write it: 0644 before the user's mask.
SystemError OpenAppend(FolderHandle folder, const char16_t* name, FileHandle* file) {
  return OpenWithFlags(folder, name, O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK, 0644, file);
}

SystemError OpenExisting(FolderHandle folder, const char16_t* name, FileHandle* file) {
  return OpenWithFlags(folder, name, O_WRONLY | O_NONBLOCK, 0, file);
}

// Past what an offset can say: the error the system gives such a length.
constexpr SystemError kTooLarge{FileStatus::Failed, EFBIG};

SystemError Truncate(FileHandle file, uint64_t size) {
  if (size > static_cast<uint64_t>(INT64_MAX)) return kTooLarge;
  return ErrorOf(::ftruncate(static_cast<int>(file), static_cast<off_t>(size)) == 0);
}

SystemError FileSize(FileHandle file, uint64_t* size) {
  struct stat info {};
  if (::fstat(static_cast<int>(file), &info) != 0) return LastError();
  if (info.st_size < 0) return kTooLarge;
  *size = static_cast<uint64_t>(info.st_size);
  return kNoError;
}

SystemError Read(FileHandle file, void* buffer, uint32_t count, uint32_t* done) {
  ssize_t got;
  do {
    got = ::read(static_cast<int>(file), buffer, count);
  } while (got < 0 && errno == EINTR);
  *done = got > 0 ? static_cast<uint32_t>(got) : 0;
  return ErrorOf(got >= 0);
}

SystemError Write(FileHandle file, const void* data, uint32_t count, uint32_t* done) {
  ssize_t put;
  do {
    put = ::write(static_cast<int>(file), data, count);
  } while (put < 0 && errno == EINTR);
  *done = put > 0 ? static_cast<uint32_t>(put) : 0;
  return ErrorOf(put >= 0);
}

SystemError Seek(FileHandle file, uint64_t offset) {
  if (offset > static_cast<uint64_t>(INT64_MAX)) return kTooLarge;
  return ErrorOf(::lseek(static_cast<int>(file), static_cast<off_t>(offset), SEEK_SET) >= 0);
}

SystemError Flush(FileHandle file) { return ErrorOf(::fsync(static_cast<int>(file)) == 0); }

SystemError Close(FileHandle file) { return ErrorOf(::close(static_cast<int>(file)) == 0); }

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// The folder of a rename, made durable after it: the open folder itself,
// or, for a name given by path, the folder that path names. A rename that
// may not be durable failed all the same, whatever the flush's reason.
SystemError FlushFolder(FolderHandle folder, const std::string& name) {
  SystemError error = kNoError;
  if (folder != kNoFolder) {
    error = ErrorOf(::fsync(static_cast<int>(folder)) == 0);
  } else if (int fd = ::open(FolderOf(name).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd < 0) {
    error = LastError();
  } else {
    error = ErrorOf(::fsync(fd) == 0);
    ::close(fd);
  }
  return error.Failed() ? SystemError{FileStatus::Failed, error.code} : kNoError;
}

// By name: no call renames a file by its descriptor here.
SystemError Replace(FileHandle, FolderHandle folder, const char16_t* source, const char16_t* target) {
  std::string from, to;
  if (!ToUtf8(source, from) || !ToUtf8(target, to)) return kNoSuchName;
  const int at = DirectoryOf(folder);
  if (::renameat(at, from.c_str(), at, to.c_str()) != 0) return LastError();
  return FlushFolder(folder, to);
}

SystemError RenameNew(FolderHandle folder, const char16_t* source, const char16_t* target) {
  std::string from, to;
  if (!ToUtf8(source, from) || !ToUtf8(target, to)) return kNoSuchName;
  const int at = DirectoryOf(folder);
  if (::renameat2(at, from.c_str(), at, to.c_str(), RENAME_NOREPLACE) != 0) {
    // File systems without the flag: a second name made only where none is,
    // then the first one dropped.
    if (errno != EINVAL && errno != ENOSYS) return LastError();
    if (::linkat(at, from.c_str(), at, to.c_str(), 0) != 0) return LastError();
    ::unlinkat(at, from.c_str(), 0);
  }
  return FlushFolder(folder, to);
}

SystemError Remove(FolderHandle folder, const char16_t* name) {
  std::string native;
  if (!ToUtf8(name, native)) return kNoSuchName;
  return ErrorOf(::unlinkat(DirectoryOf(folder), native.c_str(), 0) == 0);
}

PathKind KindOf(const struct stat& info) {
  if (S_ISREG(info.st_mode)) return PathKind::Regular;
  if (S_ISDIR(info.st_mode)) return PathKind::Directory;
  return PathKind::Other;
}

PathKind KindAt(FolderHandle folder, const char16_t* name) {
  std::string native;
  struct stat info {};
  if (!ToUtf8(name, native) ||
      ::fstatat(DirectoryOf(folder), native.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return PathKind::Missing;
  }
  return KindOf(info);
}

int64_t Ticks(const struct timespec& time) {
  return static_cast<int64_t>(time.tv_sec) * 10000000 + time.tv_nsec / 100;
}

void Fill(const struct stat& info, FileStamp* stamp) {
  stamp->volume = static_cast<uint64_t>(info.st_dev);
  stamp->index = static_cast<uint64_t>(info.st_ino);
  stamp->size = static_cast<uint64_t>(info.st_size);
  stamp->writeTime = Ticks(info.st_mtim);
}

// Mode, owner and group, as text: "mode uid gid".
void FillFacts(const struct stat& info, FileFacts* facts) {
  facts->kind = KindOf(info);
  facts->links = static_cast<uint32_t>(info.st_nlink);
  facts->owner = std::to_string(info.st_uid);
  facts->ownedBySystem = info.st_uid == 0;
  Fill(info, &facts->stamp);
  if (facts->kind == PathKind::Regular) {
    facts->keepings = std::to_string(info.st_mode & 07777) + " " + std::to_string(info.st_uid) +
                      " " + std::to_string(info.st_gid);
  }
}

SystemError Facts(FolderHandle folder, const char16_t* name, FileFacts* facts) {
  *facts = FileFacts{};
  std::string native;
  struct stat info {};
  if (!ToUtf8(name, native)) return kNoSuchName;
  const int at = DirectoryOf(folder);
  if (::fstatat(at, native.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? kNoError : LastError();
  }
  FillFacts(info, facts);
  // As the file system would judge a write by this process (root may write
  // whatever the mode says, nobody may on a read-only mount).
  facts->writable = facts->kind == PathKind::Regular &&
                    ::faccessat(at, native.c_str(), W_OK, AT_EACCESS) == 0;
  return kNoError;
}

// Whether this process may write the open file, as Facts judges by name:
// asked of the file itself through the process's view of its descriptors.
// Where that view is not mounted, the mode says, as the file system would
// answer this process (root may write whatever the mode says).
bool MayWriteOpen(int fd, const struct stat& info) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (::faccessat(AT_FDCWD, self.c_str(), W_OK, AT_EACCESS) == 0) return true;
  if (errno != ENOENT) return false;
  if (::geteuid() == 0) return true;
  if (info.st_uid == ::geteuid()) return (info.st_mode & S_IWUSR) != 0;
  if (info.st_gid == ::getegid()) return (info.st_mode & S_IWGRP) != 0;
  return (info.st_mode & S_IWOTH) != 0;
}

SystemError OpenFileFacts(FileHandle file, FileFacts* facts) {
  *facts = FileFacts{};
  struct stat info {};
  const int fd = static_cast<int>(file);
  if (::fstat(fd, &info) != 0) return LastError();
  FillFacts(info, facts);
  facts->writable = facts->kind == PathKind::Regular && MayWriteOpen(fd, info);
  return kNoError;
}

std::string UserId() { return std::to_string(::geteuid()); }

bool TrustedOwner(uid_t owner) { return owner == 0 || owner == ::geteuid(); }

// The link is read relative to the open folder, so that the folder's name
// cannot be swapped meanwhile; the ones it leads to by their paths.
SystemError LinkAt(FolderHandle folder, const char16_t* folderPath, const char16_t* name,
                   LinkFacts* link) {
  *link = LinkFacts{};
  std::string current, base;
  if (!ToUtf8(name, current) || !ToUtf8(folderPath, base)) return kNoSuchName;
  const int at = DirectoryOf(folder);
  struct stat info {};
  if (::fstatat(at, current.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(info.st_mode)) {
    return kNoError;
  }
  std::string target(static_cast<size_t>(info.st_size > 0 ? info.st_size : 255) + 1, '\0');
  ssize_t length = ::readlinkat(at, current.c_str(), &target[0], target.size());
  if (length < 0) return LastError();
  // Changed meanwhile: worth another look, though the system saw no error.
  if (static_cast<size_t>(length) >= target.size()) return SystemError{FileStatus::Busy, 0};
  target.resize(static_cast<size_t>(length));
  struct stat folderInfo {};
  if (::fstatat(at, FolderOf(current).c_str(), &folderInfo, 0) != 0) return LastError();
  const std::string linkPath = current[0] == '/' ? current : base + "/" + current;
  const std::string named = target[0] == '/' ? target : FolderOf(linkPath) + "/" + target;
  link->isLink = true;
  link->leadsTo = FromUtf8(named);
  link->owner = std::to_string(info.st_uid);
  link->ownerTrusted = TrustedOwner(info.st_uid);
  struct stat end {};
  if (::stat(named.c_str(), &end) == 0) link->endOwner = std::to_string(end.st_uid);
  link->folderPrivate =
      (folderInfo.st_mode & (S_IWGRP | S_IWOTH)) == 0 && TrustedOwner(folderInfo.st_uid);
  return kNoError;
}

// Keepings that are not the table's own text: nothing the system said.
constexpr SystemError kUnreadKeepings{FileStatus::Failed, 0};

SystemError ApplyKeepings(FileHandle file, FolderHandle, const char16_t*,
                          const std::string& keepings) {
  unsigned long mode = 0, uid = 0, gid = 0;
  if (std::sscanf(keepings.c_str(), "%lu %lu %lu", &mode, &uid, &gid) != 3) return kUnreadKeepings;
  int fd = static_cast<int>(file);
  struct stat now {};
  if (::fstat(fd, &now) != 0) return LastError();
  // Owner first: a change of owner may clear the set-id bits the mode brings.
  if ((now.st_uid != uid || now.st_gid != gid) &&
      ::fchown(fd, static_cast<uid_t>(uid), static_cast<gid_t>(gid)) != 0) {
    return LastError();
  }
  return ErrorOf(::fchmod(fd, static_cast<mode_t>(mode)) == 0);
}

// The lock file's access for a file of `file`'s mode: read and write for
// each class (owner, group, others) that may write the file, nothing for a
// class that may only read it.
mode_t WritersMode(mode_t file) {
  mode_t mode = 0;
  if (file & S_IWUSR) mode |= S_IRUSR | S_IWUSR;
  if (file & S_IWGRP) mode |= S_IRGRP | S_IWGRP;
  if (file & S_IWOTH) mode |= S_IROTH | S_IWOTH;
  return mode;
}

// The lock file has the writers' mode, and the file's owner and group where
// their class has access, so that each writer reaches it as it reaches the
// file.
bool HasWritersAccess(const struct stat& lock, const struct stat& file) {
  const mode_t mode = WritersMode(file.st_mode);
  return (lock.st_mode & 07777) == mode && (!(mode & S_IRWXU) || lock.st_uid == file.st_uid) &&
         (!(mode & S_IRWXG) || lock.st_gid == file.st_gid);
}

// Nobody but the file's writers may open the lock file (its owner was
// found to be one before).
bool OpensOnlyToWriters(const struct stat& lock, const struct stat& file) {
  return (lock.st_mode & 0777 & ~WritersMode(file.st_mode)) == 0 &&
         (!(lock.st_mode & S_IRWXG) || lock.st_gid == file.st_gid);
}

// Checked at every open, as the file may have changed hands since: its
// owner brings the mode in line, root the owner and group too. One this
// process may not change is still used where it opens to writers alone. A
// missing file's writers are the lock file's owner alone.
SystemError ShareWithWriters(FileHandle lock, FolderHandle folder, const char16_t*,
                             const char16_t* name) {
  std::string native;
  if (!ToUtf8(name, native)) return kNoSuchName;
  const int fd = static_cast<int>(lock);
  struct stat now {}, file {};
  if (::fstat(fd, &now) != 0) return LastError();
  if (::fstatat(DirectoryOf(folder), native.c_str(), &file, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISREG(file.st_mode)) {
    file = now;
    file.st_mode = S_IFREG | S_IWUSR;
  }
  if (HasWritersAccess(now, file)) return kNoError;
  // Only root may give a file away; an owner that is not keeps it.
  if (now.st_uid != file.st_uid || now.st_gid != file.st_gid) {
    (void)::fchown(fd, file.st_uid, file.st_gid);
  }
  const bool changed = ::fchmod(fd, WritersMode(file.st_mode)) == 0;
  const SystemError refused = ErrorOf(changed);
  if (!changed && refused.code != EPERM) return refused;
  if (::fstat(fd, &now) != 0) return LastError();
  if (HasWritersAccess(now, file) || OpensOnlyToWriters(now, file)) return kNoError;
  // Left as it was: what the system said of the change, where it refused it.
  return SystemError{FileStatus::AccessDenied, refused.code};
}

bool ListNames(FolderHandle folder, std::vector<FolderEntry>& entries) {
  entries.clear();
  // A descriptor of its own for the listing, which closedir closes.
  int fd = ::openat(DirectoryOf(folder), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  // Closed however this ends: a name that runs out of memory throws.
  std::unique_ptr<DIR, int (*)(DIR*)> folderStream(::fdopendir(fd), &::closedir);
  DIR* dir = folderStream.get();
  if (!dir) {
    ::close(fd);
    return false;
  }
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const int64_t nowMs = static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
  while (dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    struct stat info {};
    if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    const int64_t written =
        static_cast<int64_t>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
    entries.push_back({FromUtf8(entry->d_name),
                       static_cast<uint64_t>(nowMs > written ? nowMs - written : 0)});
  }
  return true;
}

SystemError StampOf(FileHandle file, FileStamp* stamp) {
  struct stat info {};
  if (::fstat(static_cast<int>(file), &info) != 0) return LastError();
  if (!S_ISREG(info.st_mode)) return SystemError{FileStatus::NotAFile, 0};
  Fill(info, stamp);
  return kNoError;
}

SystemError StampAt(FolderHandle folder, const char16_t* name, FileStamp* stamp) {
  std::string native;
  struct stat info {};
  if (!ToUtf8(name, native)) return kNoSuchName;
  if (::fstatat(DirectoryOf(folder), native.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return LastError();
  }
  if (!S_ISREG(info.st_mode)) return SystemError{FileStatus::Failed, 0};  // no stamp of a file
  Fill(info, stamp);
  return kNoError;
}

int64_t FileClock() {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return Ticks(now);
}

// Open-file-description locks: held by the open file, not the process, so
// that two descriptors of one process exclude each other as two processes
// do, and carried to file servers that keep byte-range locks (NFS).
WaitResult TryLockByte(FileHandle file, uint64_t offset) {
  struct flock range {};
  range.l_type = F_WRLCK;
  range.l_whence = SEEK_SET;
  range.l_start = static_cast<off_t>(offset);
  range.l_len = 1;
  if (::fcntl(static_cast<int>(file), F_OFD_SETLK, &range) == 0) return WaitResult::Acquired;
  return errno == EAGAIN || errno == EACCES || errno == EINTR ? WaitResult::TimedOut
                                                              : WaitResult::Failed;
}

void UnlockByte(FileHandle file, uint64_t offset) {
  struct flock range {};
  range.l_type = F_UNLCK;
  range.l_whence = SEEK_SET;
  range.l_start = static_cast<off_t>(offset);
  range.l_len = 1;
  ::fcntl(static_cast<int>(file), F_OFD_SETLK, &range);
}

// --- the machine-wide mutex ---
//
// A lock file in a folder of the current user's own, checked to be a real
// folder that nobody else owns or may write, so that no other user can plant
// a link to a file of theirs.

bool OwnPrivateFolder(const std::string& folder) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat info {};
  return ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
         info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

MutexHandle CreateMutex(const char16_t* name) {
  std::string lockName;
  if (!ToUtf8(name, lockName)) return kNoMutex;
  for (char& c : lockName) {
    if (c == '/' || c == '\\') c = '_';
  }
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string folder = runtime && *runtime == '/'
                           ? std::string(runtime) + "/quelbrand"
                           : "/tmp/quelbrand-" + std::to_string(::geteuid());
  if (!OwnPrivateFolder(folder)) return kNoMutex;
  std::string path = folder + "/" + lockName + ".lock";
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  return fd < 0 ? kNoMutex : static_cast<MutexHandle>(fd) + 1;
}

WaitResult TryMutex(MutexHandle mutex) {
  if (mutex == kNoMutex) return WaitResult::Failed;
  if (::flock(static_cast<int>(mutex - 1), LOCK_EX | LOCK_NB) == 0) return WaitResult::Acquired;
  return errno == EWOULDBLOCK || errno == EINTR ? WaitResult::TimedOut : WaitResult::Failed;
}

void ReleaseMutex(MutexHandle mutex) {
  if (mutex != kNoMutex) ::flock(static_cast<int>(mutex - 1), LOCK_UN);
}

void CloseMutex(MutexHandle mutex) {
  if (mutex != kNoMutex) ::close(static_cast<int>(mutex - 1));
}

// An advisory lock on the folder itself: every process that can read the
// folder can take it, whoever it runs as, and nothing new appears beside the
// file. A link at the file's name leads to the folder of the file it names.
MutexHandle CreateOlderLock(const char16_t* path, bool) {
  std::string native;
  if (!ToUtf8(path, native)) return kNoMutex;
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(native.c_str(), nullptr),
                                                        &std::free);
  const std::string folder = FolderOf(resolved ? resolved.get() : native);
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return fd < 0 ? kNoMutex : static_cast<MutexHandle>(fd) + 1;
}

}  // namespace

// Asked of the system once, and again in a child forked since: a set asks
// it for each lock and for the log's (each is this process's own only where
// it was taken), and every ask would be a system call.
uint64_t system::ProcessId() {
  // Forgotten in a child by the handler the C library runs in it right
  // after the fork, before the child runs anything else; unregistered with
  // the library when it is unloaded.
  static std::atomic<pid_t> known{0};
  static const bool forgottenInChildren =
      ::pthread_atfork(nullptr, nullptr, [] { known.store(0, std::memory_order_relaxed); }) == 0;
  pid_t pid = forgottenInChildren ? known.load(std::memory_order_relaxed) : 0;
  if (pid == 0) {
    pid = ::getpid();
    if (forgottenInChildren) known.store(pid, std::memory_order_relaxed);
  }
  return static_cast<uint64_t>(pid);
}

uint64_t system::ClockTicks() {
  struct timespec now {};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

const OsServices system::kServices = {
    .libraryPath = LibraryPath,
    .executablePath = ExecutablePath,
    .pathSeparator = u'/',
    .localTime = LocalTime,
    .sleepMilliseconds = SleepMilliseconds,
    .monotonicMilliseconds = MonotonicMilliseconds,
    .lastError = LastError,
    .uniqueNumber = system::UniqueNumber,
    .processId = system::ProcessId,
    .randomBytes = system::RandomBytes,
    .openFolder = OpenFolder,
    .closeFolder = CloseFolder,
    .folderMoved = +[](FolderHandle) { return false; },
    .openRead = OpenRead,
    .createExclusive = CreateExclusive,
    .openAppend = OpenAppend,
    .openExisting = OpenExisting,
    .fileSize = FileSize,
    .read = Read,
    .write = Write,
    .seek = Seek,
    .truncate = Truncate,
    .flush = Flush,
    .close = Close,
    .replace = Replace,
    .renameNew = RenameNew,
    .remove = Remove,
    .pathKind = KindAt,
    .fileFacts = Facts,
    .openFileFacts = OpenFileFacts,
    .userId = UserId,
    .linkAt = LinkAt,
    .applyKeepings = ApplyKeepings,
    .shareWithWriters = ShareWithWriters,
    .listFolder = ListNames,
    .fileStamp = StampOf,
    .pathStamp = StampAt,
    .lookAt = StampAt,
    .fileClock = FileClock,
    .tryLockByte = TryLockByte,
    .unlockByte = UnlockByte,
    .createMutex = CreateMutex,
    .createOlderLock = CreateOlderLock,
    .tryMutex = TryMutex,
    .releaseMutex = ReleaseMutex,
    .closeMutex = CloseMutex,
};

// The user's code page here is UTF-8, whatever the environment says: the
// library never changes the process's locale to find out.
bool system::AppendInUserCodePage(const char16_t* text, std::string& out) {
  for (const char16_t* p = text; *p; ++p) {
    char16_t pair[3] = {p[0], 0, 0};
    if (p[0] >= 0xD800 && p[0] <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) pair[1] = *++p;
    std::string bytes;
    if (!ToUtf8(pair, bytes)) return false;
    out += bytes;
  }
  return true;
}

// Nothing is kept open between calls here: the file lock is opened by each.

}  // namespace platform
