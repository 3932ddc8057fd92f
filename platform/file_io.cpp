// Whole-file reading and the small file tools the saves share.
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

bool ScopedFile::Close() {
  if (file_ == kNoFile) return true;
  bool closed = Os().close(file_);
  file_ = kNoFile;
  return closed;
}

namespace {

constexpr unsigned kOpenRetryMilliseconds = 100;

ReadResult ReadFileAt(const char16_t* path, RawBuffer& bytes) {
  ScopedFile file;
  FileHandle* out = file.Out();
  if (RetryWhileBusy(kOpenRetryMilliseconds, [&] { return Os().openRead(path, out); }) !=
      FileStatus::Ok) {
    return ReadResult::OpenFailed;
  }
  uint64_t size = 0;
  if (!Os().fileSize(file.get(), &size) || size > 0xFFFFFFFFu || size > SIZE_MAX - 1) {
    return ReadResult::ReadFailed;
  }
  if (!bytes.Allocate(static_cast<size_t>(size))) return ReadResult::ReadFailed;
  uint8_t* cursor = bytes.data();
  uint64_t left = size;
  while (left > 0) {
    uint32_t done = 0;
    uint32_t ask = static_cast<uint32_t>(left);
    if (!Os().read(file.get(), cursor, ask, &done) || done == 0 || done > ask) {
      return ReadResult::ReadFailed;
    }
    cursor += done;
    left -= done;
  }
  // A failed close after a complete read loses nothing.
  file.Close();
  return ReadResult::Ok;
}

}  // namespace

bool WriteAll(FileHandle file, const uint8_t* data, size_t size) {
  while (size > 0) {
    uint32_t chunk = size > 0x40000000u ? 0x40000000u : static_cast<uint32_t>(size);
    uint32_t done = 0;
    if (!Os().write(file, data, chunk, &done) || done == 0 || done > chunk) return false;
    data += done;
    size -= done;
  }
  return true;
}

ReadResult ReadWholeFile(const char16_t* path, RawBuffer& bytes) {
  // A complete copy lies beside the file only while a rewrite in place is
  // under way or was cut short: it holds the newest whole bytes, where the
  // file itself may be torn.
  std::u16string target;
  if (Os().resolveLinks(path, target) == FileStatus::Ok) {
    const std::u16string copy = CompleteCopyName(target.c_str());
    if (Os().pathKind(copy.c_str()) == PathKind::Regular) {
      ReadResult read = ReadFileAt(copy.c_str(), bytes);
      // Gone meanwhile: the rewrite ended, and the file is whole.
      if (read != ReadResult::OpenFailed) return read;
    }
  }
  return ReadFileAt(path, bytes);
}

}  // namespace platform
