// The log object: a fixed buffer, its file and the machine-wide mutex.
#include "log_file.h"

#include <cstring>
#include <new>

#include "../platform/file_io.h"
#include "../platform/text.h"

namespace {

constexpr char16_t kLogFileName[] = u"Lumo.log";
constexpr char16_t kMutexName[] = u"Global\\XXX_LOG_H_XXX_1";

// Made when the library is loaded and closed when it is unloaded.
class LogMutex {
 public:
  // Runs while the library loads: nothing may escape from here.
  LogMutex() {
    try {
      handle = platform::SystemOs().createMutex(kMutexName);
    } catch (...) {
      handle = platform::kNoMutex;
    }
  }
  ~LogMutex() { platform::SystemOs().closeMutex(handle); }
  LogMutex(const LogMutex&) = delete;
  LogMutex& operator=(const LogMutex&) = delete;
  platform::MutexHandle handle = platform::kNoMutex;
};

LogMutex logMutex;
LogFile* instance = nullptr;
int holds = 0;  // LogHolds alive; the exports run one at a time
// The last wait for the mutex timed out and it has not been had since.
bool mutexStalled = false;

// The executable's folder and the log's name; empty when the system cannot
// say where the executable lies, so that no file is written in a guessed place.
std::u16string ComposeLogPath() {
  std::u16string executable;
  if (!platform::Os().executablePath(executable)) return std::u16string();
  size_t separator = executable.rfind(platform::Os().pathSeparator);
  if (separator == std::u16string::npos) return std::u16string();
  executable.resize(separator + 1);
  return executable + kLogFileName;
}

}  // namespace

LogFile::LogFile(std::u16string logPath)
    : path(std::move(logPath)), buffer(new (std::nothrow) char[kCapacity + 1]) {
  if (buffer) buffer[0] = 0;
}

LogFile::~LogFile() { delete[] buffer; }

LogFile* LogFile::GetInstance() {
  if (instance) return instance;
  try {
    instance = new LogFile(ComposeLogPath());
  } catch (const std::bad_alloc&) {
    instance = nullptr;
  }
  return instance;
}

void LogFile::ReleaseAtUnload() {
  delete instance;
  instance = nullptr;
}

#ifdef QUELBRAND_TEST_SEAMS
void LogFile::ResetForTesting() {
  ReleaseAtUnload();
  mutexStalled = false;
}
#endif

bool LogFile::FlushesHeld() { return holds > 0; }

LogHold::LogHold() { ++holds; }

LogHold::~LogHold() {
  if (--holds > 0) return;
  // Nothing waiting: no need to take the log's mutex at all.
  try {
    if (instance && instance->BufferedText()[0]) instance->Flush();
  } catch (...) {
    // Out of memory on the way to the file: the text waits for the next record.
  }
}

void LogFile::Append(const char* text) {
  if (!buffer) return;
  size_t length = std::strlen(text);
  if (length == 0 || length > kCapacity) return;
  size_t buffered = std::strlen(buffer);
  if (buffered + length > kCapacity) {
    if (FlushesHeld()) return;
    Flush();
    // Whatever the flush managed, the new text starts the buffer afresh.
    buffered = 0;
  }
  std::memcpy(buffer + buffered, text, length + 1);
}

void LogFile::Flush() {
  if (FlushesHeld()) return;
  FlushWaiting(mutexStalled ? 0 : kMutexWaitMilliseconds);
}

void LogFile::FlushAtUnload() {
  try {
    if (instance && instance->buffer && instance->buffer[0]) {
      instance->FlushWaiting(kUnloadWaitMilliseconds);
    }
  } catch (...) {
  }
}

void LogFile::FlushWaiting(unsigned milliseconds) {
  const platform::OsServices& os = platform::Os();
  platform::WaitResult waited = os.waitMutex(logMutex.handle, milliseconds);
  // A holder that never lets go must not hang this host: the text waits for
  // the next flush. Without a mutex at all the write goes ahead unguarded.
  mutexStalled = waited == platform::WaitResult::TimedOut;
  if (mutexStalled) return;
  if (buffer && buffer[0]) WriteBuffer(milliseconds);
  if (waited == platform::WaitResult::Acquired) os.releaseMutex(logMutex.handle);
}

// The machine-wide mutex serialises one computer's writers; processes on
// other computers that share the log through a file server take this byte
// of the log itself as well. It lies far beyond any log's end, since the
// system keeps byte-range locks on Windows mandatory: a lock on bytes that
// are there would stop viewers and 1.0.0 writers.
constexpr uint64_t kFlushTokenOffset = uint64_t{1} << 62;

// Appends the buffer with every LF written as CR LF, then empties it. The
// file is only ever appended to (each write lands at the end as it is once
// the token is held), and made when it is missing.
void LogFile::WriteBuffer(unsigned milliseconds) {
  const platform::OsServices& os = platform::Os();
  platform::FileHandle file = platform::kNoFile;
  if (path.empty()) return;
  if (!folder.IsOpen() &&
      platform::OpenFolderOf(path.c_str(), folder, name) != platform::FileStatus::Ok) {
    return;
  }
  if (os.openAppend(folder.handle(), name.c_str(), &file) != platform::FileStatus::Ok) return;
  const platform::WaitResult token =
      os.lockByte(file, kFlushTokenOffset, mutexStalled ? 0 : milliseconds);
  // Held elsewhere too long: the text waits, as for the mutex. A file
  // system that keeps no byte-range locks is written as before.
  if (token == platform::WaitResult::TimedOut) {
    mutexStalled = true;
    os.close(file);
    return;
  }
  char chunk[4096];
  size_t used = 0;
  for (const char* p = buffer; *p; ++p) {
    if (used + 2 > sizeof chunk) {
      platform::WriteAll(file, reinterpret_cast<const uint8_t*>(chunk), used);
      used = 0;
    }
    if (*p == '\n') chunk[used++] = '\r';
    chunk[used++] = *p;
  }
  platform::WriteAll(file, reinterpret_cast<const uint8_t*>(chunk), used);
  if (token == platform::WaitResult::Acquired) os.unlockByte(file, kFlushTokenOffset);
  os.close(file);
  buffer[0] = 0;
}
