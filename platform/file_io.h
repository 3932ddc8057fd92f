// Whole-file reading and crash-safe replacing, built on the OS table so that
// the same logic runs, and is tested, on every platform.
#pragma once

#include <cstddef>
#include <cstdint>

#include "os.h"

namespace platform {

// A malloc'd byte block; handed on with ownership by Release().
class RawBuffer {
 public:
  RawBuffer() = default;
  RawBuffer(const RawBuffer&) = delete;
  RawBuffer& operator=(const RawBuffer&) = delete;
  ~RawBuffer();
  bool Allocate(size_t size);
  uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  uint8_t* Release();

 private:
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

// Closes the file it holds when it goes out of scope.
class ScopedFile {
 public:
  ScopedFile() = default;
  ScopedFile(const ScopedFile&) = delete;
  ScopedFile& operator=(const ScopedFile&) = delete;
  ~ScopedFile();
  FileHandle* Out() { return &file_; }
  FileHandle get() const { return file_; }
  bool Close();

 private:
  FileHandle file_ = kNoFile;
};

enum class ReadResult {
  Ok,
  OpenFailed,  // nothing was read; the file may be missing, locked or forbidden
  ReadFailed,  // opened, but its bytes could not all be had (short read, too large, no memory)
};

// Reads a whole file of at most 4 GiB - 1 bytes. Retries the open for about
// 100 ms while another process holds the file.
ReadResult ReadWholeFile(const char16_t* path, RawBuffer& bytes);
// The same in two steps, for a caller that looks at the open file before it
// reads it: the open (with its retries), then the bytes from the start, of
// `knownSize` where the caller has it from the file already.
FileStatus OpenForReading(const char16_t* path, ScopedFile& file);
ReadResult ReadOpenFile(FileHandle file, RawBuffer& bytes, const uint64_t* knownSize);

// Replaces the file at `path` with `data` so that a crash at any moment
// leaves the old or the new file whole. Writes a temporary file beside it and
// puts it in place in one step; falls back to checked writing in place only
// where the folder does not let a new file be made. On failure the old file
// is left as it was and no temporary file stays behind.
bool ReplaceFileContents(const char16_t* path, const uint8_t* data, size_t size);

// Makes a new file at `path` holding `data`, flushed to the disk; never
// replaces a file (Exists then). On failure nothing stays at `path`.
FileStatus WriteNewFile(const char16_t* path, const uint8_t* data, size_t size);

// Writes every byte of `data` to an open file; false if any is missing.
bool WriteAll(FileHandle file, const uint8_t* data, size_t size);

// The step at which the last failed read or save of this process stopped,
// and the system's reason, for the log.
struct FileFailure {
  const char* step = "";
  SystemError error;
};
const FileFailure& LastFileFailure();

}  // namespace platform
