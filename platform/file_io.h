// Whole-file reading and saving, built on the OS table so that the same
// logic runs, and is tested, on every platform. (file_io.cpp: reading and
// the small file tools; file_save.cpp: the ways a save takes; side_files.cpp:
// the files a save makes beside the file.)
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "os.h"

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

// Closes the file it holds when it goes out of scope.
class ScopedFile {
 public:
  ScopedFile() = default;
  ScopedFile(const ScopedFile&) = delete;
  ScopedFile& operator=(const ScopedFile&) = delete;
  ~ScopedFile();
  FileHandle* Out() { return &handle; }
  FileHandle get() const { return handle; }
  bool Close();

 private:
  FileHandle handle = kNoFile;
};

enum class ReadResult {
  Ok,
  OpenFailed,  // nothing was read; the file may be missing, locked or forbidden
  ReadFailed,  // opened, but its bytes could not all be had (short read, too large, no memory)
};

// Reads the whole saved content of a file of at most 4 GiB - 1 bytes.
// Where a rewrite in place was cut short (see ReplaceFileContents), the
// complete copy beside the file holds the newest whole bytes and is read in
// its stead; nothing is ever written. Retries the open for about 100 ms
// while another process holds the file.
// With `roomInFront`, the block has as many bytes again in front of them
// (see RawBuffer).
ReadResult ReadWholeFile(const char16_t* path, RawBuffer& bytes, bool roomInFront = false);
// The same in two steps, for a caller that looks at the open file before it
// reads it: the open (with its retries), then the bytes from the start, of
// `knownSize` where the caller has it from the file already.
FileStatus OpenForReading(const char16_t* path, ScopedFile& file);
ReadResult ReadOpenFile(FileHandle file, RawBuffer& bytes, const uint64_t* knownSize,
                        bool roomInFront = false);

// Which way a save went (see below), for the log: a bare rewrite in place
// is worth a word there, since a crash during it could have torn the file.
enum class SaveWay {
  Replaced,             // a new file put in the old one's place in one step
  RewrittenBehindCopy,  // written over in place, with a complete copy beside it meanwhile
  RewrittenBare,        // written over in place with no copy: the folder takes no new file
};

// Replaces the contents of the file at `path` with `data`. True when the
// file holds exactly `data`, flushed to the disk. What the deployment set on
// the file (attributes and security, mode, owner and group) stays, a
// symbolic link stays a link and the file it names is saved, and a file
// marked read-only is left untouched (false). The ways a save takes:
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
//   place in the same order, with no copy: a crash midway can leave it torn.
//
// On failure the old file stays as it was (or, if the rewrite in place
// failed midway, its complete copy stays beside it) and no temporary file
// is left behind; LastFileFailure() says what went wrong. `way`, if given,
// says which way the save took (or failed on).
bool ReplaceFileContents(const char16_t* path, const uint8_t* data, size_t size,
                         SaveWay* way = nullptr);

// Makes a new file at `path` holding `data`, flushed to the disk; never
// replaces a file (Exists then). On failure nothing stays at `path`.
FileStatus WriteNewFile(const char16_t* path, const uint8_t* data, size_t size);

// If a rewrite in place of `path` was cut short, writes the complete copy
// that lies beside it over the file and removes the copy. True when no
// unfinished rewrite remains. Call it only where no other process saves the
// file at the same time (under the file lock).
bool FinishInterruptedRewrite(const char16_t* path);

// Removes the temporary files that saves of `path` left beside it (a
// process killed midway) and that are older than the bound; only this
// library's, by the naming rule below. The complete copy is not one of
// them: it is finished from.
void RemoveStaleTemporaryFiles(const char16_t* path, unsigned olderThanMilliseconds);

// The naming rule of every file a save makes beside the file at `path`: a
// fixed prefix, eight hex digits of a hash of the file's name, and a part of
// its own, so that the names are short whatever the file's name, differ
// between files of one folder, and are never another program's.
//   temporary file:  ~qb-HHHHHHHH-NNNNNNNN.tmp  (N: a number of the save's)
//   complete copy:   ~qb-HHHHHHHH.new
std::u16string TemporaryFileName(const char16_t* path, uint32_t number);
std::u16string CompleteCopyName(const char16_t* path);
// Whether `name`, a bare name in the folder of `path`, is one of the
// temporary names of saves of `path`.
bool IsTemporaryFileName(const char16_t* path, const std::u16string& name);

// Writes every byte of `data` to an open file; false if any is missing.
bool WriteAll(FileHandle file, const uint8_t* data, size_t size);

// The step at which the last failed read or save of this process stopped,
// and the system's reason, for the log. A save refused by the library's own
// checks (a read-only file, a link it will not follow) says so in the step,
// with AccessDenied.
struct FileFailure {
  const char* step = "";
  SystemError error;
};
const FileFailure& LastFileFailure();

// Repeats `attempt` while `again` says its status is worth another try,
// for about `budget` milliseconds in all.
template <typename Attempt, typename Again>
FileStatus RetryWhile(unsigned budget, Attempt attempt, Again again) {
  constexpr unsigned kStepMilliseconds = 10;
  FileStatus status = attempt();
  for (unsigned waited = 0; again(status) && waited < budget; waited += kStepMilliseconds) {
    Os().sleepMilliseconds(kStepMilliseconds);
    status = attempt();
  }
  return status;
}

template <typename Attempt>
FileStatus RetryWhileBusy(unsigned budget, Attempt attempt) {
  return RetryWhile(budget, attempt, [](FileStatus status) { return status == FileStatus::Busy; });
}

}  // namespace platform
