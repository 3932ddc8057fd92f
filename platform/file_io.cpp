// Whole-file reading and crash-safe replacing, built on the OS table so that
// the same logic runs, and is tested, on every platform.
#include <cstdlib>
#include <cstring>

#include "file_io.h"

namespace platform {

RawBuffer::~RawBuffer() { std::free(data_); }

bool RawBuffer::Allocate(size_t size) {
  std::free(data_);
  // One byte more than asked, so that an empty file still gets a block.
  data_ = static_cast<uint8_t*>(std::malloc(size + 1));
  size_ = data_ ? size : 0;
  return data_ != nullptr;
}

uint8_t* RawBuffer::Release() {
  uint8_t* data = data_;
  data_ = nullptr;
  size_ = 0;
  return data;
}

namespace {

FileFailure lastFailure;

// Notes why `step` failed, from the system's own word, and answers false.
bool Fail(const char* step) {
  lastFailure = FileFailure{step, Os().lastError()};
  return false;
}

// The same, where the call answered a status of its own.
bool Fail(const char* step, FileStatus status) {
  lastFailure = FileFailure{step, SystemError{status, Os().lastError().code}};
  return false;
}

// Where the system reported no error, but the outcome says what went wrong.
bool FailBecause(const char* step, FileStatus kind) {
  lastFailure = FileFailure{step, SystemError{kind, 0}};
  return false;
}

constexpr unsigned kOpenRetryMilliseconds = 100;
constexpr unsigned kReplaceRetryMilliseconds = 200;
constexpr unsigned kRetryStepMilliseconds = 10;
constexpr int kTemporaryNameAttempts = 16;

// Repeats `attempt` while another process holds the file, for about
// `budget` milliseconds in all.
template <typename Attempt>
FileStatus RetryWhileBusy(unsigned budget, Attempt attempt) {
  FileStatus status = attempt();
  for (unsigned waited = 0; status == FileStatus::Busy && waited < budget;
       waited += kRetryStepMilliseconds) {
    Os().sleepMilliseconds(kRetryStepMilliseconds);
    status = attempt();
  }
  return status;
}

std::u16string TemporaryNameFor(const char16_t* path, uint32_t number) {
  static const char16_t kHex[] = u"0123456789abcdef";
  std::u16string name(path);
  name += u".";
  for (int shift = 28; shift >= 0; shift -= 4) name += kHex[(number >> shift) & 0xF];
  name += u".tmp";
  return name;
}

bool WriteAndFlush(FileHandle file, const uint8_t* data, size_t size) {
  return WriteAll(file, data, size) && (Os().flush(file) || Fail("flush"));
}

// Only for folders where no new file can be made: rewrites the file itself,
// checking every step, since nothing better is possible there.
bool RewriteInPlace(const char16_t* path, const uint8_t* data, size_t size) {
  ScopedFile file;
  const FileStatus opened = Os().openWrite(path, false, file.Out());
  if (opened != FileStatus::Ok) return Fail("open for rewriting", opened);
  bool written = WriteAndFlush(file.get(), data, size);
  return (file.Close() || Fail("close")) && written;
}

}  // namespace

const FileFailure& LastFileFailure() { return lastFailure; }

ScopedFile::~ScopedFile() { Close(); }

bool ScopedFile::Close() {
  if (file_ == kNoFile) return true;
  bool closed = Os().close(file_);
  file_ = kNoFile;
  return closed;
}

FileStatus WriteNewFile(const char16_t* path, const uint8_t* data, size_t size) {
  ScopedFile file;
  const FileStatus created = Os().createExclusive(path, file.Out());
  if (created != FileStatus::Ok) {
    Fail("create", created);
    return created;
  }
  bool written = WriteAndFlush(file.get(), data, size);
  bool closed = file.Close() || (written && Fail("close"));
  if (written && closed) return FileStatus::Ok;
  Os().remove(path);  // a part of a copy keeps nothing
  return FileStatus::Failed;
}

bool WriteAll(FileHandle file, const uint8_t* data, size_t size) {
  while (size > 0) {
    uint32_t chunk = size > 0x40000000u ? 0x40000000u : static_cast<uint32_t>(size);
    uint32_t done = 0;
    if (!Os().write(file, data, chunk, &done)) return Fail("write");
    // Nothing more goes in, and the system says no more: the disk is full.
    if (done == 0 || done > chunk) return FailBecause("write", FileStatus::DiskFull);
    data += done;
    size -= done;
  }
  return true;
}

FileStatus OpenForReading(const char16_t* path, ScopedFile& file) {
  FileHandle* out = file.Out();
  const FileStatus opened =
      RetryWhileBusy(kOpenRetryMilliseconds, [&] { return Os().openRead(path, out); });
  if (opened != FileStatus::Ok) Fail("open for reading", opened);
  return opened;
}

ReadResult ReadOpenFile(FileHandle file, RawBuffer& bytes, const uint64_t* knownSize) {
  uint64_t size = 0;
  if (knownSize) {
    size = *knownSize;
  } else if (!Os().fileSize(file, &size)) {
    Fail("size");
    return ReadResult::ReadFailed;
  }
  // Larger than this cannot be held, whatever memory there is.
  if (size > 0xFFFFFFFFu || size > SIZE_MAX - 1 || !bytes.Allocate(static_cast<size_t>(size))) {
    FailBecause("memory for the file", FileStatus::OutOfMemory);
    return ReadResult::ReadFailed;
  }
  uint8_t* cursor = bytes.data();
  uint64_t left = size;
  while (left > 0) {
    uint32_t done = 0;
    uint32_t ask = static_cast<uint32_t>(left);
    if (!Os().read(file, cursor, ask, &done)) {
      Fail("read");
      return ReadResult::ReadFailed;
    }
    if (done == 0 || done > ask) {
      FailBecause("read", FileStatus::Failed);  // shorter than its size said
      return ReadResult::ReadFailed;
    }
    cursor += done;
    left -= done;
  }
  return ReadResult::Ok;
}

ReadResult ReadWholeFile(const char16_t* path, RawBuffer& bytes) {
  ScopedFile file;
  if (OpenForReading(path, file) != FileStatus::Ok) return ReadResult::OpenFailed;
  return ReadOpenFile(file.get(), bytes, nullptr);
  // A failed close after a complete read loses nothing.
}

bool ReplaceFileContents(const char16_t* path, const uint8_t* data, size_t size) {
  const OsServices& os = Os();
  std::u16string temporary;
  ScopedFile file;
  FileStatus created = FileStatus::Exists;
  for (int attempt = 0; attempt < kTemporaryNameAttempts && created == FileStatus::Exists;
       ++attempt) {
    temporary = TemporaryNameFor(path, os.uniqueNumber());
    created = os.createExclusive(temporary.c_str(), file.Out());
  }
  if (created == FileStatus::AccessDenied) return RewriteInPlace(path, data, size);
  if (created != FileStatus::Ok) return Fail("create temporary file", created);

  bool written = WriteAndFlush(file.get(), data, size);
  bool closed = file.Close() || (written && Fail("close"));
  if (written && closed) {
    const FileStatus replaced = RetryWhileBusy(
        kReplaceRetryMilliseconds, [&] { return os.replace(temporary.c_str(), path); });
    if (replaced == FileStatus::Ok) return true;
    Fail("replace", replaced);
  }
  os.remove(temporary.c_str());
  return false;
}

}  // namespace platform
