// Whole-file reading and crash-safe replacing, built on the OS table so that
// the same logic runs, and is tested, on every platform.
#include <cstring>

#include "file_io.h"
#include "memory.h"

namespace platform {

RawBuffer::~RawBuffer() { ReleaseBlock(data_); }

bool RawBuffer::Allocate(size_t size) {
  ReleaseBlock(data_);
  // One byte more than asked, so that an empty file still gets a block.
  data_ = static_cast<uint8_t*>(TryAllocateBlock(size + 1));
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

constexpr unsigned kOpenRetryMilliseconds = 100;
constexpr unsigned kReplaceRetryMilliseconds = 200;
constexpr unsigned kRetryStepMilliseconds = 10;
constexpr int kTemporaryNameAttempts = 16;

// Closes the file it holds when it goes out of scope.
class ScopedFile {
 public:
  ScopedFile() = default;
  ScopedFile(const ScopedFile&) = delete;
  ScopedFile& operator=(const ScopedFile&) = delete;
  ~ScopedFile() { Close(); }
  FileHandle* Out() { return &file_; }
  FileHandle get() const { return file_; }
  bool Close() {
    if (file_ == kNoFile) return true;
    bool closed = Os().close(file_);
    file_ = kNoFile;
    return closed;
  }

 private:
  FileHandle file_ = kNoFile;
};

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
  return WriteAll(file, data, size) && Os().flush(file);
}

// Only for folders where no new file can be made: rewrites the file itself,
// checking every step, since nothing better is possible there.
bool RewriteInPlace(const char16_t* path, const uint8_t* data, size_t size) {
  ScopedFile file;
  if (Os().openWrite(path, false, file.Out()) != FileStatus::Ok) return false;
  bool written = WriteAndFlush(file.get(), data, size);
  return file.Close() && written;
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
  if (created != FileStatus::Ok) return false;

  bool written = WriteAndFlush(file.get(), data, size);
  bool closed = file.Close();
  try {
    if (written && closed &&
        RetryWhileBusy(kReplaceRetryMilliseconds,
                       [&] { return os.replace(temporary.c_str(), path); }) == FileStatus::Ok) {
      return true;
    }
  } catch (...) {
    // Out of memory on the way (a path converted for the system): no
    // temporary file may stay behind.
    os.remove(temporary.c_str());
    throw;
  }
  os.remove(temporary.c_str());
  return false;
}

}  // namespace platform
