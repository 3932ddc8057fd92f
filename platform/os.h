// The few operating-system services the library needs, behind one table.
//
// Every call the rest of the library makes to the system goes through a
// table of these services, which the objects above are given when they are
// made: the library's one instance is given the system's own (SystemOs),
// and nothing lets a caller swap it later. Each platform fills it in its
// own file (win32.cpp, posix.cpp) with designated initialisers; every slot
// is an Entry with no default, so a table that leaves a service out, or
// names them out of order, does not compile. Tests build the same objects
// over a copy with some entries replaced, so that any operation of the
// shipped code can be made to fail without touching the disk. Wide text is UTF-16 in char16_t units on every platform.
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
// An open folder, by which the files in it are named from then on, so that
// a folder renamed, or replaced by a link, after it was opened leads no
// later call elsewhere. kNoFolder names a file by its path as the process
// sees it.
using FolderHandle = intptr_t;
constexpr FolderHandle kNoFolder = -1;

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
  NotAFile,     // a symbolic link, a device or anything else but a regular file
  OutOfMemory,
};

// Why a system call failed: its kind, and the system's own code (errno, or
// the Windows error); kind Ok where it did not fail. What the slots that
// answer one give back, taken right where the call failed.
struct SystemError {
  FileStatus kind = FileStatus::Failed;
  uint32_t code = 0;
  bool Failed() const { return kind != FileStatus::Ok; }
};
constexpr SystemError kNoError{FileStatus::Ok, 0};

enum class PathKind { Missing, Regular, Directory, Other };

enum class WaitResult { Acquired, TimedOut, Failed };

// The access a new file is made with. Private: only its maker may open it,
// until the access of the file it copies is given to it.
enum class NewFileAccess { Default, Private };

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

// A file as the one who saves it sees it.
struct FileFacts {
  PathKind kind = PathKind::Missing;  // Other for a symbolic link or reparse point
  bool writable = true;  // the saving user may write it: no read-only mark, or the right to write
  uint32_t links = 1;    // how many names the file has (hard links)
  // The owning user in the system's own form (a user id, a security
  // identifier), compared only with another file's owner or userId's.
  std::string owner;
  // Owned by the system itself: root (POSIX), SYSTEM or Administrators
  // (Windows), whom this process trusts as it trusts the system.
  bool ownedBySystem = false;
  FileStamp stamp;       // as fileStamp would give it of the open file
  // What a deployment set on a regular file beyond its bytes (Windows:
  // attributes and security; POSIX: mode, owner and group), in a form only
  // the table reads, so that the file that takes its place can be given
  // the same (applyKeepings). Empty where they could not be read.
  std::string keepings;
};

// A symbolic link (a reparse point on Windows) as the system shows it.
struct LinkFacts {
  bool isLink = false;
  // Where it leads: the path of its next hop, or, where the system follows
  // a chain of links itself (Windows), of the chain's end.
  std::u16string leadsTo;
  // Its owner in the system's own form (a user id, a security identifier),
  // compared only with endOwner; empty where it cannot be told.
  std::string owner;
  // The owner is one this process trusts as it trusts the system: root or
  // this process's user (POSIX), Administrators or SYSTEM (Windows).
  bool ownerTrusted = false;
  // The owner of the file at the end of the chain; empty where none is
  // there or its owner cannot be told.
  std::string endOwner;
  // Nobody but a trusted owner may put a name in the link's folder (POSIX;
  // never said on Windows, where folders grant that right by entries).
  bool folderPrivate = false;
  // Why leadsTo could not be told (Windows: the chain's end cannot be
  // opened); kNoError where it is told.
  SystemError endError{FileStatus::Ok, 0};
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
  // Where things lie. Both give the whole path, however long. False where
  // the system cannot say: the library then has no file and no log to
  // reach, and nothing to tell why to anyone.
  Entry<bool(std::u16string& path)> libraryPath;
  Entry<bool(std::u16string& path)> executablePath;
  char16_t pathSeparator;

  Entry<void(SystemTime* time)> localTime;
  Entry<void(unsigned milliseconds)> sleepMilliseconds;
  // A clock that only runs forward, whatever is done to the time of day:
  // what every bounded wait is measured by (wait.h).
  Entry<uint64_t()> monotonicMilliseconds;
  // Why the call just made failed, for the one that answers no reason of
  // its own (tryLockByte's Failed); every file service answers its own.
  // Read right after the failed call, before anything else can change it.
  Entry<SystemError()> lastError;
  // A number that differs between calls and between processes.
  Entry<uint32_t()> uniqueNumber;
  // This process, told apart from a child forked from it.
  Entry<uint64_t()> processId;
  // Bytes nobody else can foresee, from the system's source of randomness;
  // false when it gives none, which its caller meets with bytes of its own
  // whatever the reason.
  Entry<bool(void* buffer, size_t size)> randomBytes;

  // A folder, by its path (links on the way followed, as the system does).
  Entry<SystemError(const char16_t* path, FolderHandle* folder)> openFolder;
  Entry<void(FolderHandle folder)> closeFolder;
  // Whether the open folder no longer lies at the path it was opened by
  // (renamed or moved since) where the system checks the files named in it
  // against that path, so that none can be used through it (Windows).
  // Never where names follow the folder wherever it went (POSIX).
  Entry<bool(FolderHandle folder)> folderMoved;

  // Files in an open folder, by their bare names (or, with kNoFolder, by
  // path). No call follows a symbolic link or a reparse point at the name:
  // a link there is refused (AccessDenied) or, for a rename or a removal,
  // taken as the name it is. Every open checks through the open file that
  // it is a regular file; every open shares reading, writing and deleting
  // with other processes. `read` and `write` may move fewer bytes than
  // asked; the caller loops and checks. Each open answers why it failed,
  // or kNoError; a refusal of the table's own (a folder or anything else
  // but a regular file found through the opened file) carries the code the
  // system gives such an open where it has one, else 0.
  // For reading. With `facts`, those of the opened file as openFileFacts
  // would give them, taken with the open's own look at it where the system
  // has one (POSIX); kind Missing where they could not be told, the open
  // standing all the same.
  Entry<SystemError(FolderHandle folder, const char16_t* name, FileHandle* file, FileFacts* facts)>
      openRead;
  Entry<SystemError(FolderHandle folder, const char16_t* name, NewFileAccess access,
                    FileHandle* file)>
      createExclusive;
  // Appending to the log: made when missing with the access a log has
  // (others may read it, not write it).
  Entry<SystemError(FolderHandle folder, const char16_t* name, FileHandle* file)> openAppend;
  // For writing over the bytes of a file that is there: never creates,
  // never truncates.
  Entry<SystemError(FolderHandle folder, const char16_t* name, FileHandle* file)> openExisting;
  // The open file's length, its durability: each answers why it failed, or
  // kNoError.
  Entry<SystemError(FileHandle file, uint64_t* size)> fileSize;
  Entry<SystemError(FileHandle file, void* buffer, uint32_t count, uint32_t* done)> read;
  Entry<SystemError(FileHandle file, const void* data, uint32_t count, uint32_t* done)> write;
  // The next `read` or `write` starts `offset` bytes from the file's start.
  Entry<SystemError(FileHandle file, uint64_t offset)> seek;
  Entry<SystemError(FileHandle file, uint64_t size)> truncate;  // the file ends at `size`
  Entry<SystemError(FileHandle file)> flush;  // to the disk, not just to the system
  Entry<SystemError(FileHandle file)> close;  // lets go of the file even where it fails
  // Puts `source` in place of `target` in one step and makes that durable.
  // `file` is `source` open for writing where the caller holds it open
  // (made by createExclusive), kNoFile otherwise: where the system renames
  // a file by its handle (Windows), the rename goes through that one rather
  // than a second open of the name. The caller still closes it. Busy, with
  // the system's code, where Windows refuses it for a holder or a folder in
  // the way.
  Entry<SystemError(FileHandle file, FolderHandle folder, const char16_t* source,
                    const char16_t* target)>
      replace;
  // Gives `source` the name `target` in one durable step, only while no
  // file has that name (Exists otherwise).
  Entry<SystemError(FolderHandle folder, const char16_t* source, const char16_t* target)>
      renameNew;
  Entry<SystemError(FolderHandle folder, const char16_t* name)> remove;
  Entry<PathKind(FolderHandle folder, const char16_t* name)> pathKind;
  // kNoError with kind Missing when nothing is at the name. Asked of the
  // file itself (never through a link at the name), in one open for its
  // attributes alone, so that a holder that shares nothing does not stand
  // in the way. The looks each answer why they failed, or kNoError.
  Entry<SystemError(FolderHandle folder, const char16_t* name, FileFacts* facts)> fileFacts;
  // The same, of an open file.
  Entry<SystemError(FileHandle file, FileFacts* facts)> openFileFacts;
  // The user this process acts as, in FileFacts::owner's terms; empty
  // where the system cannot say.
  Entry<std::string()> userId;
  // What stands at `name` in `folder` (whose path is `folderPath`), seen
  // as a symbolic link: facts only, from which FollowTrustedLink decides
  // whether a save may follow it. kNoError with isLink false where no link
  // is there (nor anything else that can be looked at).
  Entry<SystemError(FolderHandle folder, const char16_t* folderPath, const char16_t* name,
                    LinkFacts* link)>
      linkAt;
  // Gives `keepings` to the new file open as `file`, named `name` in
  // `folder`; AccessDenied where this user may not give them (another owner).
  // Each of these two answers why it failed, or kNoError.
  Entry<SystemError(FileHandle file, FolderHandle folder, const char16_t* name,
                    const std::string& keepings)>
      applyKeepings;
  // Gives the lock file open as `lock` (named `lockName` in `folder`)
  // access for those who may write the file `name` there, and none for
  // anyone else, where it has other access now: a user who may only read
  // the file must not be able to open the lock and hold it, and every
  // writer must be able to. Ok once the lock file has that access, or,
  // where this process may not change it, has other access that still
  // opens to writers alone; AccessDenied where it has neither.
  Entry<SystemError(FileHandle lock, FolderHandle folder, const char16_t* lockName,
                    const char16_t* name)>
      shareWithWriters;
  // The names in a folder, with their ages; false if it cannot be read,
  // which leaves its callers (the sweep, the tool's list) nothing to do.
  Entry<bool(FolderHandle folder, std::vector<FolderEntry>& entries)> listFolder;
  Entry<SystemError(FileHandle file, FileStamp* stamp)> fileStamp;  // NotAFile: no regular file
  // The same by name, without opening the file for reading, so that a
  // holder that shares nothing does not stand in the way where the system
  // allows it. NotFound when nothing is there.
  Entry<SystemError(FolderHandle folder, const char16_t* name, FileStamp* stamp)> pathStamp;
  // The cheapest look the system offers at the file `name` in `folder`: its
  // size and write time, and its index where that comes with them (0
  // where not). By name, never opening the file; for a lookup, which never
  // writes, to tell a file nobody changed without taking the lock.
  Entry<SystemError(FolderHandle folder, const char16_t* name, FileStamp* stamp)> lookAt;
  // The time file systems stamp writes with, in FileStamp's unit.
  Entry<int64_t()> fileClock;
  // An exclusive lock on one byte of an open file, which the file system
  // keeps for every process and computer that uses the file, and drops
  // when its holder dies or closes the file. One try: TimedOut where
  // another holds it, as a wait of no time would answer; Failed where the
  // file system keeps no such locks. A bounded wait is WaitFor over it.
  Entry<WaitResult(FileHandle file, uint64_t offset)> tryLockByte;
  Entry<void(FileHandle file, uint64_t offset)> unlockByte;

  // Mutexes shared by the processes of the machine; a holder that dies
  // releases its hold. One made by name is the log's: shared by every
  // process of this user. One made for a file is the lock that 1.0.0 takes
  // for the folder that holds the file at `path` (after links): the same for
  // every name that reaches that folder, and shared with every process of
  // the machine that can read it. That one is taken only so that a 1.0.0
  // process on the same machine waits during a set; any reader can hold
  // it, so it never decides whether a set may write. `global` asks for the
  // machine-wide name space where the system has several (Windows); where
  // that is refused, the caller asks again without it. kNoMutex when none
  // can be had. Both are tried, let go and closed alike; a try answers as
  // tryLockByte does, and a bounded wait is WaitFor over it.
  Entry<MutexHandle(const char16_t* name)> createMutex;
  Entry<MutexHandle(const char16_t* path, bool global)> createOlderLock;
  Entry<WaitResult(MutexHandle mutex)> tryMutex;
  Entry<void(MutexHandle mutex)> releaseMutex;
  Entry<void(MutexHandle mutex)> closeMutex;
};

// The system's own table.
const OsServices& SystemOs();

}  // namespace platform
