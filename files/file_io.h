// Whole-file reading and saving, built on the OS table so that the same
// logic runs, and is tested, on every platform. (file_io.cpp: reading and
// the small file tools; file_save.cpp: the ways a save takes; side_files.cpp:
// the files a save makes beside the file.)
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "../platform/os.h"
#include "../platform/wait.h"

namespace platform {

// A byte block from the allocation routine (memory.h); handed on with
// ownership by Release(), which gives the block's start. With room in
// front, the block holds as many bytes again before data(), so that a
// reader can decode into the same block what it read (the XML loader does).
class RawBuffer {
 public:
  RawBuffer() = default;
  RawBuffer(const RawBuffer&) = delete;
  RawBuffer& operator=(const RawBuffer&) = delete;
  ~RawBuffer();
  bool Allocate(size_t size, bool roomInFront = false);
  uint8_t* data() const { return start; }
  size_t size() const { return length; }
  uint8_t* Release();

 private:
  uint8_t* block = nullptr;
  uint8_t* start = nullptr;
  size_t length = 0;
};

// What a file operation came to: nothing failed, or the step at which it
// stopped, the system's reason (as the failed call answered it) and the
// file it was working on. True when something failed, as std::error_code.
struct FileFailure {
  const char* step = nullptr;
  SystemError error;
  std::u16string path;

  explicit operator bool() const { return step != nullptr; }
  bool Is(FileStatus kind) const { return step != nullptr && error.kind == kind; }
};

// A file opened through a table, closed by the same table when it goes out
// of scope, with the path it was opened by (for the failures it meets).
class ScopedFile {
 public:
  explicit ScopedFile(const OsServices& os) : os_(&os) {}
  ScopedFile(const ScopedFile&) = delete;
  ScopedFile& operator=(const ScopedFile&) = delete;
  ~ScopedFile();
  FileHandle* Out() { return &handle; }
  FileHandle get() const { return handle; }
  const OsServices& os() const { return *os_; }
  const std::u16string& path() const { return path_; }
  void Name(std::u16string path) { path_ = std::move(path); }
  SystemError Close();  // kNoError where nothing was open
  // Hands the handle on, to be closed by its taker.
  FileHandle Release() { return std::exchange(handle, kNoFile); }

 private:
  const OsServices* os_;
  FileHandle handle = kNoFile;
  std::u16string path_;
};

// An open folder, closed when it goes out of scope. The files a save makes,
// reads and replaces are named relative to it, so that whatever is done to
// the folder's path meanwhile (a rename, a link in its place) leads no call
// elsewhere. Its path, with a separator at the end, is kept for the log
// and for links that lead on from the folder.
class Folder {
 public:
  Folder() = default;  // open none: no table is needed until Open
  Folder(Folder&& other) noexcept;
  Folder& operator=(Folder&& other) noexcept;
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  ~Folder();
  // The folder at `path`, through `os`, by which every file in it is then
  // reached; `path` may end in a separator or not.
  SystemError Open(const OsServices& os, const std::u16string& path);
  bool IsOpen() const { return handle_ != kNoFolder; }
  const OsServices& os() const { return *os_; }
  FolderHandle handle() const { return handle_; }
  const std::u16string& path() const { return path_; }
  std::u16string PathOf(const char16_t* name) const { return path_ + name; }

 private:
  const OsServices* os_ = nullptr;
  FolderHandle handle_ = kNoFolder;
  std::u16string path_;
};

// Splits `path` into its folder, opened, and the file's bare name.
SystemError OpenFolderOf(const OsServices& os, const char16_t* path, Folder& folder,
                         std::u16string& name);

// The file that `name` in `folder` stands for: the name itself, or, where
// a symbolic link stands there that a save may follow, the file it leads
// to, named in its own folder, opened here. Every later call reaches that
// file through `folder` without following any further link, so a link
// swapped in after this look is refused rather than followed.
struct LinkedFile {
  Folder ownFolder;  // the link's target's folder, when a link was followed
  const Folder* folder = nullptr;
  std::u16string name;
};
SystemError FollowTrustedLink(const Folder& folder, const char16_t* name, LinkedFile& file);

// The one rule for whether a file beside `name` in `folder` that the
// library makes (the complete copy, the lock file) and that has the facts
// `side` is the library's own: a regular file with one name, made by a
// user who may write the file (its owner, this process's user, or the
// system: root; SYSTEM, Administrators). One planted by anyone else, or
// linked to another name, is never read, copied or locked.
bool IsOwnSideFile(const Folder& folder, const char16_t* name, const FileFacts& side);

// Whether a save may follow `link`: only where its maker could have aimed
// the save at that file anyway (a trusted owner, or the owner of the file
// it leads to), or where nobody else could have put it there. A link
// planted in a shared folder must not aim this process's writes at a file
// of the planter's choosing.
bool MayLeadASave(const LinkFacts& link);
// Where the links at `name` in `folder` lead, each hop judged by
// MayLeadASave (AccessDenied at the first that may not): empty where no
// link stands at the name.
SystemError ResolveTrustedLinks(const Folder& folder, const char16_t* name,
                                std::u16string& target);

// What the look at the name opens of the file itself: nothing (a save
// alone, which may write a file it may not read), the file for the read to
// come, or that with its facts, for a read and the save after it.
enum class OpenAtName { Nothing, ForReading, WithFacts };

// The parameter file as one call finds it: where its name leads (a trusted
// link followed) and whether anything stands at its complete copy's name,
// looked up once and handed to every step of the call (the finish of an
// interrupted rewrite, the read, the save), so that none of them looks the
// name up again. Once the read opened the file itself, `facts` are the
// file's own, taken through that handle, and the save judges by them.
// Made only where no other writer changes the names meanwhile (under the
// file lock) or for a single step.
struct FileAtName {
  FileAtName() = default;
  FileAtName(const FileAtName&) = delete;
  FileAtName& operator=(const FileAtName&) = delete;
  ~FileAtName() { CloseOpened(); }
  void CloseOpened();
  // FollowTrustedLink's answer, and where it leads when Ok.
  SystemError followed;
  std::u16string path;  // of the name itself, for what is said of a refused link
  LinkedFile linked;
  // What stands at the complete copy's name: Missing where nothing does,
  // which spares every step the copy's own checks.
  PathKind copyKind = PathKind::Missing;
  bool readsCopy = false;  // the read took the complete copy in the file's stead
  bool factsTaken = false;
  FileFacts facts;
  // The file opened at the name, where asked: a regular file opened there
  // without following anything is no link, so that its open is the whole
  // look for one, and the read takes the handle on. kNoFile with the
  // failure of that open, where it failed and no link stood there.
  OpenAtName opening = OpenAtName::Nothing;
  const OsServices* os = nullptr;
  FileHandle opened = kNoFile;
  FileFailure openFailure;
};
// Fills `file` for `name` in `folder`, afresh, opening the file itself as
// `open` asks.
void ResolveFileAtName(const Folder& folder, const char16_t* name, FileAtName& file,
                       OpenAtName open = OpenAtName::Nothing);
// What the steps answer where the name leads nowhere a save may follow;
// none where it was followed.
FileFailure LinkFailure(const FileAtName& at);

// Reads the whole saved content of a file of at most 4 GiB - 1 bytes.
// Where a rewrite in place was cut short (see ReplaceFileContents), the
// complete copy beside the file holds the newest whole bytes and is read in
// its stead; nothing is ever written. Retries the open for about 100 ms
// while another process holds the file.
// With `roomInFront`, the block has as many bytes again in front of them
// (see RawBuffer).
FileFailure ReadWholeFile(const Folder& folder, const char16_t* name, RawBuffer& bytes,
                          bool roomInFront = false);
// The same for a file named by its path.
FileFailure ReadWholeFile(const OsServices& os, const char16_t* path, RawBuffer& bytes,
                          bool roomInFront = false);
// The same in two steps, for a caller that looks at the open file before it
// reads it: the open (with its retries), then the bytes from the start, of
// `knownSize` where the caller has it from the file already. A symbolic
// link at the name is followed only as a save would follow it. Something
// at the complete copy's name that this library did not make (see
// OpenOwnCompleteCopy) is never read; `foreignCopy`, if given, says that
// one was passed over. `file` is named by the path it was opened by: the
// complete copy's where that was taken.
FileFailure OpenForReading(const Folder& folder, const char16_t* name, ScopedFile& file,
                           bool* foreignCopy = nullptr);
// The same for the file resolved already, through the handle its resolve
// opened where it holds one. Resolved WithFacts, the file's own facts come
// with the open of the file itself, through its read handle, into `at`
// (factsTaken), for a save to judge by; none where the complete copy is
// read, or the system gave none (the save then looks by name).
FileFailure OpenForReading(FileAtName& at, ScopedFile& file, bool* foreignCopy = nullptr);
FileFailure ReadOpenFile(const ScopedFile& file, RawBuffer& bytes, const uint64_t* knownSize,
                         bool roomInFront = false);

// Which way a save went (see below), for the log: a bare rewrite in place
// is worth a word there, since a crash during it could have torn the file.
enum class SaveWay {
  Replaced,             // a new file put in the old one's place in one step
  RewrittenBehindCopy,  // written over in place, with a complete copy beside it meanwhile
  RewrittenBare,        // written over in place with no copy: the folder takes no new file
};

// Replaces the contents of the file at `path` with `data`. No failure
// (an empty FileFailure) when the file holds exactly `data`, flushed to the
// disk. What the deployment set on the file (attributes and security, mode,
// owner and group) stays, a symbolic link stays a link and the file it names
// is saved, and a file marked read-only is left untouched (a failure). The
// ways a save takes:
//
// - Normally a new file beside it, flushed, is put in its place in one
//   step: a crash at any moment leaves the old or the new file whole, and
//   a reader sees the one or the other.
// - Where that one step would take something from the file (it has other
//   hard links, its owner cannot be given to a new file) or is refused for
//   longer than a short retry (another process holds the file open without
//   delete sharing), the file is rewritten in place: the new bytes are first
//   made whole beside it as its complete copy, then written over the old
//   ones, the file cut to its new length and flushed, and the copy removed.
//   ReadWholeFile takes the copy while it lies there, so readers through it
//   see old or new bytes, never a mix; a reader of the bare file meanwhile
//   may see a mix. A crash midway leaves the copy, from which
//   FinishInterruptedRewrite completes the file.
// - In a folder that lets no new file be made, the file is rewritten in
//   place with no copy, in steps that each leave a file that loads with the
//   old text or the new one: room made first as blanks, the new text in one
//   write padded with blanks to the old length, then the cut (see
//   RewriteBare). A kill inside that one write, of a file larger than a
//   page, or a power cut, can still leave it torn.
//
// On failure the old file stays as it was (or, if the rewrite in place
// failed midway, its complete copy stays beside it) and no temporary file
// is left behind; the failure answered says what went wrong. `way`, if
// given, says which way the save took (or failed on).
FileFailure ReplaceFileContents(const Folder& folder, const char16_t* name, const uint8_t* data,
                                size_t size, SaveWay* way = nullptr);
// The same for a file named by its path.
FileFailure ReplaceFileContents(const OsServices& os, const char16_t* path, const uint8_t* data,
                                size_t size, SaveWay* way = nullptr);
// The same for the file resolved already, judged by the facts its read took
// where it has them.
FileFailure ReplaceFileContents(const FileAtName& at, const uint8_t* data, size_t size,
                                SaveWay* way = nullptr);

// Makes a new file `name` in `folder` holding `data`, flushed to the disk;
// never replaces a file (Exists then). It is written under a temporary name
// of the file `beside` (swept with that file's, see
// RemoveStaleTemporaryFiles) and takes `name` only once whole, so that a
// process killed meanwhile leaves no part of it there. With `keepings`
// (ReadFileKeepings of the file it copies), it is made private and given
// those before a byte goes in, so that no copy is ever open to more users
// than its source; where they cannot all be given (another owner), it stays
// private. On failure nothing stays at the name.
FileFailure WriteNewFile(const Folder& folder, const char16_t* beside, const char16_t* name,
                         const uint8_t* data, size_t size, const std::string* keepings = nullptr);

// What the deployment set on the file `name` in `folder` (after a link a
// save would follow), for WriteNewFile.
FileStatus ReadFileKeepings(const Folder& folder, const char16_t* name, std::string& keepings);

// Opens the complete copy of `name` in `folder` (see the naming rule below),
// retrying a holder for about `busyRetryMilliseconds`, but only when it is
// this library's own: a regular file with one name, owned by a writer
// (IsOwnSideFile). NotFound: no copy.
// NotAFile: something else stands at that name, put there by someone else,
// never to be read or copied. Anything else: a copy is there and could not
// be opened, and why.
SystemError OpenOwnCompleteCopy(const Folder& folder, const char16_t* name, ScopedFile& copy,
                               unsigned busyRetryMilliseconds = 0);

// Opens the lock file of `guardedName` in `folder` (LockFileName), making
// it where it is missing and `mayMake` says so: made private, then given
// to those who may write the guarded file (shareWithWriters) each time it
// is opened, so that a user who may only read that file can never hold its
// lock, and a lock file follows the file's writers when they change. Ok:
// open and trusted, in `lock`. NotFound: none there, and none made (not
// asked to, or the folder takes no new file). AccessDenied: a writer's lock
// file that this process may not open or bring in line; the caller goes on
// without it. NotAFile: something stands at the name that is not such a
// lock file (a link, a folder, a file planted by someone who may not write
// the guarded file).
FileStatus OpenOwnLockFile(const Folder& folder, const char16_t* guardedName, bool mayMake,
                           FileHandle* lock);
// If a rewrite in place of `name` was cut short, writes the complete copy
// that lies beside it over the file and removes the copy. True when no
// unfinished rewrite remains. Call it only where no other process saves the
// file at the same time (under the file lock).
bool FinishInterruptedRewrite(const Folder& folder, const char16_t* name);
// The same for the file resolved already, which is resolved again where a
// rewrite was finished; nothing is looked up where no copy stands beside it.
bool FinishInterruptedRewrite(const Folder& folder, const char16_t* name, FileAtName& at);

// Removes the temporary files that saves of `name` left beside it (a
// process killed midway) and that are older than the bound; only this
// library's, by the naming rule below. The complete copy is not one of
// them: it is finished from.
void RemoveStaleTemporaryFiles(const Folder& folder, const char16_t* name,
                               unsigned olderThanMilliseconds);

// The naming rule of every file a save makes beside the file `name`: a
// fixed prefix, eight hex digits of a hash of the file's name, and a part of
// its own, so that the names are short whatever the file's name, differ
// between files of one folder, and are never another program's. Bare
// names, in the file's folder.
//   temporary file:  ~qb-HHHHHHHH-NNNNNNNN.tmp  (N: a number of the save's)
//   complete copy:   ~qb-HHHHHHHH.new
// The lock file says what it is to whoever lists the folder:
//   lock file:       <name>.lock
std::u16string TemporaryFileName(const char16_t* name, uint32_t number);
std::u16string CompleteCopyName(const char16_t* name);
std::u16string LockFileName(const char16_t* name);
// Whether `entry`, a bare name in the folder, is one of the temporary names
// of saves of `name`.
bool IsTemporaryFileName(const char16_t* name, const std::u16string& entry);

// Writes every byte of `data` to an open file; a failure if any is missing.
FileFailure WriteAll(const ScopedFile& file, const uint8_t* data, size_t size);

// Repeats `attempt` while `again` says the kind of its answer is worth
// another try, for about `budget` milliseconds in all by the monotonic
// clock: the last try's answer, the system's code with it.
template <typename Attempt, typename Again>
SystemError RetryWhile(const OsServices& os, unsigned budget, Attempt attempt, Again again) {
  constexpr unsigned kStepMilliseconds = 10;
  return Poll(os, budget, kStepMilliseconds, attempt,
              [&](const SystemError& answer) { return again(answer.kind); });
}

template <typename Attempt>
SystemError RetryWhileBusy(const OsServices& os, unsigned budget, Attempt attempt) {
  return RetryWhile(os, budget, attempt, [](FileStatus kind) { return kind == FileStatus::Busy; });
}

}  // namespace platform
