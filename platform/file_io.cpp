// Whole-file reading, new files, and the small file tools the saves share.
#include <cstring>

#include "file_failure.h"
#include "memory.h"

namespace platform {

RawBuffer::~RawBuffer() { ReleaseBlock(block); }

bool RawBuffer::Allocate(size_t size, bool roomInFront) {
  ReleaseBlock(block);
  start = block = nullptr;
  length = 0;
  const size_t room = roomInFront ? size : 0;
  if (roomInFront && size > (SIZE_MAX - 1) / 2) return false;
  // One byte more than asked, so that an empty file still gets a block.
  block = static_cast<uint8_t*>(TryAllocateBlock(room + size + 1));
  if (!block) return false;
  start = block + room;
  length = size;
  return true;
}

uint8_t* RawBuffer::Release() {
  uint8_t* handedOn = block;
  start = block = nullptr;
  length = 0;
  return handedOn;
}

namespace {

FileFailure lastFailure;

constexpr unsigned kOpenRetryMilliseconds = 100;

bool WriteAndFlush(FileHandle file, const uint8_t* data, size_t size) {
  return WriteAll(file, data, size) && (Os().flush(file) || Fail("flush"));
}

FileStatus OpenWithRetries(const char16_t* path, ScopedFile& file) {
  FileHandle* out = file.Out();
  return RetryWhileBusy(kOpenRetryMilliseconds, [&] { return Os().openRead(path, out); });
}

}  // namespace

bool Fail(const char* step) {
  lastFailure = FileFailure{step, Os().lastError()};
  return false;
}

bool Fail(const char* step, FileStatus status) {
  lastFailure = FileFailure{step, SystemError{status, Os().lastError().code}};
  return false;
}

bool FailBecause(const char* step, FileStatus kind) {
  lastFailure = FileFailure{step, SystemError{kind, 0}};
  return false;
}

const FileFailure& LastFileFailure() { return lastFailure; }

ScopedFile::~ScopedFile() { Close(); }

bool ScopedFile::Close() {
  if (handle == kNoFile) return true;
  bool closed = Os().close(handle);
  handle = kNoFile;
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
  // A complete copy lies beside the file only while a rewrite in place is
  // under way or was cut short: it holds the newest whole bytes, where the
  // file itself may be torn.
  std::u16string target;
  if (Os().resolveLinks(path, target) == FileStatus::Ok) {
    const std::u16string copy = CompleteCopyName(target.c_str());
    if (Os().pathKind(copy.c_str()) == PathKind::Regular) {
      const FileStatus opened = OpenWithRetries(copy.c_str(), file);
      // Gone meanwhile, the rewrite ended and the file is whole; but a copy
      // that is there and cannot be read leaves the file untrustworthy.
      if (opened != FileStatus::NotFound) {
        if (opened != FileStatus::Ok) Fail("open the complete copy", opened);
        return opened;
      }
    }
  }
  const FileStatus opened = OpenWithRetries(path, file);
  if (opened != FileStatus::Ok) Fail("open for reading", opened);
  return opened;
}

ReadResult ReadOpenFile(FileHandle file, RawBuffer& bytes, const uint64_t* knownSize,
                        bool roomInFront) {
  uint64_t size = 0;
  if (knownSize) {
    size = *knownSize;
  } else if (!Os().fileSize(file, &size)) {
    Fail("size");
    return ReadResult::ReadFailed;
  }
  // Larger than this cannot be held, whatever memory there is.
  if (size > 0xFFFFFFFFu || size > SIZE_MAX - 1 ||
      !bytes.Allocate(static_cast<size_t>(size), roomInFront)) {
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

ReadResult ReadWholeFile(const char16_t* path, RawBuffer& bytes, bool roomInFront) {
  ScopedFile file;
  if (OpenForReading(path, file) != FileStatus::Ok) return ReadResult::OpenFailed;
  // A failed close after a complete read loses nothing.
  return ReadOpenFile(file.get(), bytes, nullptr, roomInFront);
}

}  // namespace platform
