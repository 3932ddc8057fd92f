// The few operating-system services the library needs, behind one table.
//
// Every call the rest of the library makes to the system goes through the
// table returned by platform::Os(). Each platform fills it in its own file
// (win32.cpp, posix.cpp) with designated initialisers; every slot is an
// Entry with no default, so a table that leaves a service out, or names
// them out of order, does not compile. Tests swap in a copy with some
// entries replaced, so that any operation can be made to fail without
// touching the disk. Wide text is UTF-16 in char16_t units on every platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "../include/quelbrand.h"

namespace platform {

// The time record hosts pass in, the same on both sides of the boundary.
using SystemTime = QuelbrandTime;

using FileHandle = intptr_t;
constexpr FileHandle kNoFile = -1;
using MutexHandle = intptr_t;
constexpr MutexHandle kNoMutex = 0;

enum class FileStatus {
  Ok,
  NotFound,      // no such file, or no such folder on the way
  Exists,        // an exclusive create met a file of that name
  Busy,          // another process holds the file, or the target is in the way; worth a retry
  AccessDenied,  // no right to do this
  Failed,        // anything else
  // Kinds the log tells apart; callers treat them as Failed.
  DiskFull,
  PathTooLong,
  IsFolder,     // a folder stands at that name
  OutOfMemory,
};

// Why the calling thread's last failed system call failed: its kind, and
// the system's own code (errno, or the Windows error).
struct SystemError {
  FileStatus kind = FileStatus::Failed;
  uint32_t code = 0;
};

enum class PathKind { Missing, Regular, Directory, Other };

enum class WaitResult { Acquired, TimedOut, Failed };

// A file as the one who saves it sees it.
struct FileFacts {
  PathKind kind = PathKind::Missing;
  bool writable = true;  // the saving user may write it: no read-only mark, or the right to write
  uint32_t links = 1;    // how many names the file has (hard links; not asked on Windows)
};

struct FolderEntry {
  std::u16string name;
  uint64_t ageMilliseconds = 0;  // since it was last written
};

// What tells one version of a file from another without reading it: which
// file it is (its volume, where the system gives that cheaply, and its index
// there), how long, and when it was last written (in 100 ns ticks, the unit
// and epoch of OsServices::fileClock).
struct FileStamp {
  uint64_t volume = 0;
  uint64_t index = 0;
  uint64_t size = 0;
  int64_t writeTime = 0;
  bool operator==(const FileStamp&) const = default;
};

// One service of the table: a function that must be given.
template <typename Signature>
class Entry;

template <typename Result, typename... Args>
class Entry<Result(Args...)> {
 public:
  using Function = Result (*)(Args...);
  constexpr Entry(Function function) : function_(function) {}
  Result operator()(Args... args) const { return function_(args...); }

 private:
  Function function_;
};

struct OsServices {
  // Where things lie. Both give the whole path, however long.
  Entry<bool(std::u16string& path)> libraryPath;
  Entry<bool(std::u16string& path)> executablePath;
  char16_t pathSeparator;

  Entry<void(SystemTime* time)> localTime;
  Entry<void(unsigned milliseconds)> sleepMilliseconds;
  // Read right after the failed call, before anything else can change it.
  Entry<SystemError()> lastError;
  // A number that differs between calls and between processes.
  Entry<uint32_t()> uniqueNumber;
  // This process, told apart from a child forked from it.
  Entry<uint64_t()> processId;

  // Files, by UTF-16 path. Every open shares reading, writing and deleting
  // with other processes. `read` and `write` may move fewer bytes than asked;
  // the caller loops and checks.
  Entry<FileStatus(const char16_t* path, FileHandle* file)> openRead;
  Entry<FileStatus(const char16_t* path, FileHandle* file)> createExclusive;
  Entry<FileStatus(const char16_t* path, bool append, FileHandle* file)> openWrite;
  // For writing over the bytes of a file that is there: never creates,
  // never truncates.
  Entry<FileStatus(const char16_t* path, FileHandle* file)> openExisting;
  Entry<bool(FileHandle file, uint64_t* size)> fileSize;
  Entry<bool(FileHandle file, void* buffer, uint32_t count, uint32_t* done)> read;
  Entry<bool(FileHandle file, const void* data, uint32_t count, uint32_t* done)> write;
  Entry<bool(FileHandle file, uint64_t size)> truncate;  // the file ends at `size`
  Entry<bool(FileHandle file)> flush;  // to the disk, not just to the system
  Entry<bool(FileHandle file)> close;
  // Puts `source` in place of `target` in one step and makes that durable.
  Entry<FileStatus(const char16_t* source, const char16_t* target)> replace;
  // Gives `source` the name `target` in one durable step, only while no
  // file has that name (Exists otherwise).
  Entry<FileStatus(const char16_t* source, const char16_t* target)> renameNew;
  Entry<bool(const char16_t* path)> remove;
  Entry<PathKind(const char16_t* path)> pathKind;
  // Ok with kind Missing when nothing is at `path`.
  Entry<FileStatus(const char16_t* path, FileFacts* facts)> fileFacts;
  // The file a save to `path` should write: `path` itself, or where its
  // symbolic links lead, each link trusted only when its owner could have
  // aimed the save there anyway (AccessDenied otherwise).
  Entry<FileStatus(const char16_t* path, std::u16string& resolved)> resolveLinks;
  // What a deployment set on a file beyond its bytes (Windows: attributes
  // and security; POSIX: mode, owner and group), in a form only this table
  // reads, so that the file that takes its place can be given the same.
  Entry<FileStatus(const char16_t* path, std::string& keepings)> readKeepings;
  // Gives `keepings` to the new file open as `file` at `path`;
  // AccessDenied where this user may not give them (another owner).
  Entry<FileStatus(FileHandle file, const char16_t* path, const std::string& keepings)>
      applyKeepings;
  // The names in a folder, with their ages; false if it cannot be read.
  Entry<bool(const char16_t* folder, std::vector<FolderEntry>& entries)> listFolder;
  Entry<bool(FileHandle file, FileStamp* stamp)> fileStamp;
  // The same by path, without opening the file for reading, so that a
  // holder that shares nothing does not stand in the way where the system
  // allows it. NotFound when nothing is there.
  Entry<FileStatus(const char16_t* path, FileStamp* stamp)> pathStamp;
  // The time file systems stamp writes with, in FileStamp's unit.
  Entry<int64_t()> fileClock;

  // A mutex shared by every process on the machine. A holder that dies
  // releases it.
  Entry<MutexHandle(const char16_t* name)> createMutex;
  Entry<WaitResult(MutexHandle mutex, unsigned milliseconds)> waitMutex;
  Entry<void(MutexHandle mutex)> releaseMutex;
  Entry<void(MutexHandle mutex)> closeMutex;
  // A lock for the folder that holds the file at `path` (after links), the
  // same for every name that reaches that folder and shared with every
  // process of the machine that can read it. `global` asks for the
  // machine-wide name space where the system has several (Windows); where
  // that is refused, the caller asks again without it. kNoMutex when none
  // can be had. Its own slots, apart from the log's mutex, so that tests can
  // fake one and keep the other real.
  Entry<MutexHandle(const char16_t* path, bool global)> createFileLock;
  Entry<WaitResult(MutexHandle lock, unsigned milliseconds)> waitFileLock;
  Entry<void(MutexHandle lock)> releaseFileLock;
  Entry<void(MutexHandle lock)> closeFileLock;
};

// The table in force: the system's own unless a test swapped it.
const OsServices& Os();
const OsServices& SystemOs();
#ifdef QUELBRAND_TEST_SEAMS
// Only in the test build of the library: put `services` in force (null puts
// the system's back). The shipped library has no way to swap the table.
void SetOsForTesting(const OsServices* services);
#endif

// Remembers the module handle the loader passed to the library's entry point.
void RememberLibraryModule(void* moduleHandle);
// At unload by the host: closes what the table keeps open from call to call
// (on Windows, the file lock's mutex). Waits for nothing.
void ReleaseKeptHandles();

}  // namespace platform
