// The OS table on POSIX systems. Paths are UTF-16 inside the library and
// UTF-8 on the system; the log mutex is an advisory lock on a file, which the
// system releases when its holder dies.
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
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

FileStatus OpenWithFlags(const char16_t* path, int flags, FileHandle* file) {
  *file = kNoFile;
  std::string native;
  if (!ToUtf8(path, native)) return FileStatus::NotFound;
  int fd = ::open(native.c_str(), flags | O_CLOEXEC, 0666);
  if (fd < 0) return StatusFromErrno(errno);
  *file = fd;
  return FileStatus::Ok;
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

SystemError LastError() {
  int error = errno;
  return SystemError{StatusFromErrno(error), static_cast<uint32_t>(error)};
}

// --- files ---

FileStatus OpenRead(const char16_t* path, FileHandle* file) {
  FileStatus status = OpenWithFlags(path, O_RDONLY, file);
  if (status != FileStatus::Ok) return status;
  struct stat info {};
  if (::fstat(static_cast<int>(*file), &info) != 0 || S_ISDIR(info.st_mode)) {
    ::close(static_cast<int>(*file));
    *file = kNoFile;
    return FileStatus::AccessDenied;
  }
  return FileStatus::Ok;
}

FileStatus CreateExclusive(const char16_t* path, FileHandle* file) {
  return OpenWithFlags(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, file);
}

FileStatus OpenWrite(const char16_t* path, bool append, FileHandle* file) {
  return OpenWithFlags(path, O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC), file);
}

FileStatus OpenExisting(const char16_t* path, FileHandle* file) {
  return OpenWithFlags(path, O_WRONLY, file);
}

bool Truncate(FileHandle file, uint64_t size) {
  return size <= static_cast<uint64_t>(INT64_MAX) &&
         ::ftruncate(static_cast<int>(file), static_cast<off_t>(size)) == 0;
}

bool FileSize(FileHandle file, uint64_t* size) {
  struct stat info {};
  if (::fstat(static_cast<int>(file), &info) != 0 || info.st_size < 0) return false;
  *size = static_cast<uint64_t>(info.st_size);
  return true;
}

bool Read(FileHandle file, void* buffer, uint32_t count, uint32_t* done) {
  ssize_t got;
  do {
    got = ::read(static_cast<int>(file), buffer, count);
  } while (got < 0 && errno == EINTR);
  *done = got > 0 ? static_cast<uint32_t>(got) : 0;
  return got >= 0;
}

bool Write(FileHandle file, const void* data, uint32_t count, uint32_t* done) {
  ssize_t put;
  do {
    put = ::write(static_cast<int>(file), data, count);
  } while (put < 0 && errno == EINTR);
  *done = put > 0 ? static_cast<uint32_t>(put) : 0;
  return put >= 0;
}

bool Flush(FileHandle file) { return ::fsync(static_cast<int>(file)) == 0; }

bool Close(FileHandle file) { return ::close(static_cast<int>(file)) == 0; }

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// Takes the folder's name, worked out before the step it makes durable, so
// that nothing after a rename can fail for want of memory.
bool FlushFolder(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool flushed = ::fsync(fd) == 0;
  ::close(fd);
  return flushed;
}

FileStatus Replace(const char16_t* source, const char16_t* target) {
  std::string from, to;
  if (!ToUtf8(source, from) || !ToUtf8(target, to)) return FileStatus::NotFound;
  const std::string folder = FolderOf(to);
  if (::rename(from.c_str(), to.c_str()) != 0) return StatusFromErrno(errno);
  return FlushFolder(folder) ? FileStatus::Ok : FileStatus::Failed;
}

FileStatus RenameNew(const char16_t* source, const char16_t* target) {
  std::string from, to;
  if (!ToUtf8(source, from) || !ToUtf8(target, to)) return FileStatus::NotFound;
  const std::string folder = FolderOf(to);
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
    // File systems without the flag: a second name made only where none is,
    // then the first one dropped.
    if (errno != EINVAL && errno != ENOSYS) return StatusFromErrno(errno);
    if (::link(from.c_str(), to.c_str()) != 0) return StatusFromErrno(errno);
    ::unlink(from.c_str());
  }
  return FlushFolder(folder) ? FileStatus::Ok : FileStatus::Failed;
}

bool Remove(const char16_t* path) {
  std::string native;
  return ToUtf8(path, native) && ::unlink(native.c_str()) == 0;
}

PathKind KindOf(const char16_t* path) {
  std::string native;
  struct stat info {};
  if (!ToUtf8(path, native) || ::stat(native.c_str(), &info) != 0) return PathKind::Missing;
  if (S_ISREG(info.st_mode)) return PathKind::Regular;
  if (S_ISDIR(info.st_mode)) return PathKind::Directory;
  return PathKind::Other;
}

FileStatus Facts(const char16_t* path, FileFacts* facts) {
  *facts = FileFacts{};
  std::string native;
  struct stat info {};
  if (!ToUtf8(path, native)) return FileStatus::NotFound;
  if (::stat(native.c_str(), &info) != 0) {
    return errno == ENOENT ? FileStatus::Ok : StatusFromErrno(errno);
  }
  facts->kind = S_ISREG(info.st_mode)   ? PathKind::Regular
                : S_ISDIR(info.st_mode) ? PathKind::Directory
                                        : PathKind::Other;
  facts->links = static_cast<uint32_t>(info.st_nlink);
  // As the file system would judge a write by this process (root may write
  // whatever the mode says, nobody may on a read-only mount).
  facts->writable = ::faccessat(AT_FDCWD, native.c_str(), W_OK, AT_EACCESS) == 0;
  return FileStatus::Ok;
}

// A link may lead a save on when its owner could have written the file it
// names anyway: root, this process's user, or that file's owner; or when
// nobody but a trusted owner of its folder could have put it there. A link
// planted in a shared folder (such as /tmp) must not aim this process's
// writes at a file of its choosing.
bool TrustedLink(const std::string& link, const struct stat& linkInfo, const std::string& path) {
  if (linkInfo.st_uid == 0 || linkInfo.st_uid == ::geteuid()) return true;
  struct stat named {};
  if (::stat(path.c_str(), &named) == 0 && named.st_uid == linkInfo.st_uid) return true;
  struct stat folder {};
  return ::stat(FolderOf(link).c_str(), &folder) == 0 &&
         (folder.st_mode & (S_IWGRP | S_IWOTH)) == 0 &&
         (folder.st_uid == 0 || folder.st_uid == ::geteuid());
}

FileStatus ResolveLinks(const char16_t* path, std::u16string& resolved) {
  std::string native;
  if (!ToUtf8(path, native)) return FileStatus::NotFound;
  std::string original = native;
  for (int hop = 0;; ++hop) {
    struct stat info {};
    if (::lstat(native.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) break;
    if (hop == 40) return FileStatus::Failed;  // a loop, as the system would say
    std::string target(static_cast<size_t>(info.st_size > 0 ? info.st_size : 255) + 1, '\0');
    ssize_t length = ::readlink(native.c_str(), &target[0], target.size());
    if (length < 0) return StatusFromErrno(errno);
    if (static_cast<size_t>(length) >= target.size()) return FileStatus::Busy;  // changed meanwhile
    target.resize(static_cast<size_t>(length));
    if (!TrustedLink(native, info, original)) return FileStatus::AccessDenied;
    native = target[0] == '/' ? target : FolderOf(native) + "/" + target;
  }
  resolved = FromUtf8(native);
  return FileStatus::Ok;
}

// Mode, owner and group, as text: "mode uid gid".
FileStatus ReadKeepings(const char16_t* path, std::string& keepings) {
  std::string native;
  struct stat info {};
  if (!ToUtf8(path, native)) return FileStatus::NotFound;
  if (::stat(native.c_str(), &info) != 0) return StatusFromErrno(errno);
  keepings = std::to_string(info.st_mode & 07777) + " " + std::to_string(info.st_uid) + " " +
             std::to_string(info.st_gid);
  return FileStatus::Ok;
}

FileStatus ApplyKeepings(FileHandle file, const char16_t*, const std::string& keepings) {
  unsigned long mode = 0, uid = 0, gid = 0;
  if (std::sscanf(keepings.c_str(), "%lu %lu %lu", &mode, &uid, &gid) != 3) {
    return FileStatus::Failed;
  }
  int fd = static_cast<int>(file);
  struct stat now {};
  if (::fstat(fd, &now) != 0) return StatusFromErrno(errno);
  // Owner first: a change of owner may clear the set-id bits the mode brings.
  if ((now.st_uid != uid || now.st_gid != gid) &&
      ::fchown(fd, static_cast<uid_t>(uid), static_cast<gid_t>(gid)) != 0) {
    return StatusFromErrno(errno);
  }
  return ::fchmod(fd, static_cast<mode_t>(mode)) == 0 ? FileStatus::Ok : StatusFromErrno(errno);
}

bool ListNames(const char16_t* folder, std::vector<FolderEntry>& entries) {
  entries.clear();
  std::string native;
  if (!ToUtf8(folder, native)) return false;
  // Closed however this ends: a name that runs out of memory throws.
  std::unique_ptr<DIR, int (*)(DIR*)> folderStream(::opendir(native.c_str()), &::closedir);
  DIR* dir = folderStream.get();
  if (!dir) return false;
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

int64_t Ticks(const struct timespec& time) {
  return static_cast<int64_t>(time.tv_sec) * 10000000 + time.tv_nsec / 100;
}

void Fill(const struct stat& info, FileStamp* stamp) {
  stamp->volume = static_cast<uint64_t>(info.st_dev);
  stamp->index = static_cast<uint64_t>(info.st_ino);
  stamp->size = static_cast<uint64_t>(info.st_size);
  stamp->writeTime = Ticks(info.st_mtim);
}

bool StampOf(FileHandle file, FileStamp* stamp) {
  struct stat info {};
  if (::fstat(static_cast<int>(file), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  Fill(info, stamp);
  return true;
}

FileStatus StampAt(const char16_t* path, FileStamp* stamp) {
  std::string native;
  struct stat info {};
  if (!ToUtf8(path, native)) return FileStatus::NotFound;
  if (::stat(native.c_str(), &info) != 0) return StatusFromErrno(errno);
  if (!S_ISREG(info.st_mode)) return FileStatus::Failed;
  Fill(info, stamp);
  return FileStatus::Ok;
}

int64_t FileClock() {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return Ticks(now);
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

WaitResult WaitMutex(MutexHandle mutex, unsigned milliseconds) {
  if (mutex == kNoMutex) return WaitResult::Failed;
  int fd = static_cast<int>(mutex - 1);
  for (unsigned waited = 0;; ++waited) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return WaitResult::Acquired;
    if (errno != EWOULDBLOCK && errno != EINTR) return WaitResult::Failed;
    if (waited >= milliseconds) return WaitResult::TimedOut;
    SleepMilliseconds(1);
  }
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
MutexHandle CreateFileLock(const char16_t* path, bool) {
  std::string native;
  if (!ToUtf8(path, native)) return kNoMutex;
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(native.c_str(), nullptr),
                                                        &std::free);
  const std::string folder = FolderOf(resolved ? resolved.get() : native);
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return fd < 0 ? kNoMutex : static_cast<MutexHandle>(fd) + 1;
}

}  // namespace

void RememberLibraryModule(void*) {}

uint64_t system::ProcessId() { return static_cast<uint64_t>(::getpid()); }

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
    .lastError = LastError,
    .uniqueNumber = system::UniqueNumber,
    .processId = system::ProcessId,
    .openRead = OpenRead,
    .createExclusive = CreateExclusive,
    .openWrite = OpenWrite,
    .openExisting = OpenExisting,
    .fileSize = FileSize,
    .read = Read,
    .write = Write,
    .truncate = Truncate,
    .flush = Flush,
    .close = Close,
    .replace = Replace,
    .renameNew = RenameNew,
    .remove = Remove,
    .pathKind = KindOf,
    .fileFacts = Facts,
    .resolveLinks = ResolveLinks,
    .readKeepings = ReadKeepings,
    .applyKeepings = ApplyKeepings,
    .listFolder = ListNames,
    .fileStamp = StampOf,
    .pathStamp = StampAt,
    .fileClock = FileClock,
    .createMutex = CreateMutex,
    .waitMutex = WaitMutex,
    .releaseMutex = ReleaseMutex,
    .closeMutex = CloseMutex,
    .createFileLock = CreateFileLock,
    .waitFileLock = WaitMutex,
    .releaseFileLock = ReleaseMutex,
    .closeFileLock = CloseMutex,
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
void ReleaseKeptHandles() {}

}  // namespace platform
