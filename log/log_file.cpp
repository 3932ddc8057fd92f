// The log object: a fixed buffer, its file and the machine-wide mutex.
#include "log_file.h"

#include <cstring>
#include <new>

#include "../platform/file_io.h"
#include "../platform/text.h"

namespace {

constexpr char16_t kLogFileName[] = u"Lumo.log";
constexpr char16_t kMutexName[] = u"Global\\XXX_LOG_H_XXX_1";

// The executable's folder and the log's name; empty when the system cannot
// say where the executable lies, so that no file is written in a guessed place.
std::u16string ComposeLogPath(const platform::OsServices& os) {
  std::u16string executable;
  if (!os.executablePath(executable)) return std::u16string();
  size_t separator = executable.rfind(os.pathSeparator);
  if (separator == std::u16string::npos) return std::u16string();
  executable.resize(separator + 1);
  return executable + kLogFileName;
}

}  // namespace

LogFile::LogFile(const platform::OsServices& os)
    : os(os),
      path(ComposeLogPath(os)),
      mutex(os.createMutex(kMutexName)),
      buffer(new (std::nothrow) char[kCapacity + 1]) {
  if (buffer) buffer[0] = 0;
}

LogFile::~LogFile() {
  delete[] buffer;
  os.closeMutex(mutex);
}

LogHold::LogHold(LogFile& log) : log(log) { ++log.holds; }

LogHold::~LogHold() {
  if (--log.holds > 0) return;
  // Nothing waiting: no need to take the log's mutex at all.
  try {
    if (log.BufferedText()[0]) log.Flush();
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
    if (buffer && buffer[0]) FlushWaiting(kUnloadWaitMilliseconds);
  } catch (...) {
  }
}

void LogFile::FlushWaiting(unsigned milliseconds) {
  platform::WaitResult waited = os.waitMutex(mutex, milliseconds);
  // A holder that never lets go must not hang this host: the text waits for
  // the next flush. Without a mutex at all the write goes ahead unguarded.
  mutexStalled = waited == platform::WaitResult::TimedOut;
  if (mutexStalled) return;
  if (buffer && buffer[0]) WriteBuffer(milliseconds);
  if (waited == platform::WaitResult::Acquired) os.releaseMutex(mutex);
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
  if (path.empty()) return;
  if (!folder.IsOpen() &&
      platform::OpenFolderOf(os, path.c_str(), folder, name) != platform::FileStatus::Ok) {
    return;
  }
  platform::ScopedFile file(os);
  file.Name(path);
  if (os.openAppend(folder.handle(), name.c_str(), file.Out()) != platform::FileStatus::Ok) return;
  const platform::WaitResult token =
      os.lockByte(file.get(), kFlushTokenOffset, mutexStalled ? 0 : milliseconds);
  // Held elsewhere too long: the text waits, as for the mutex. A file
  // system that keeps no byte-range locks is written as before.
  if (token == platform::WaitResult::TimedOut) {
    mutexStalled = true;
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
  if (token == platform::WaitResult::Acquired) os.unlockByte(file.get(), kFlushTokenOffset);
  file.Close();
  buffer[0] = 0;
}
