// The log object: a fixed buffer, its file and the machine-wide mutex.
#include "log_file.h"

#include <cstring>
#include <new>

#include "../files/file_io.h"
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
  if (token != platform::kNoFile) os.close(token);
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
  const platform::WaitResult waited =
      platform::WaitFor(os, milliseconds, [&] { return os.tryMutex(mutex); });
  // A holder that never lets go must not hang this host: the text waits for
  // the next flush. Without a mutex at all the write goes ahead unguarded.
  mutexStalled = waited == platform::WaitResult::TimedOut;
  if (mutexStalled) return;
  if (buffer && buffer[0]) WriteBuffer(milliseconds);
  if (waited == platform::WaitResult::Acquired) os.releaseMutex(mutex);
}

// The flush token: byte 0 of the log's own lock file beside it. The mutex
// serialises the writers of one user (POSIX) or one machine (Windows); the
// token serialises every writer of the log, other users and, through a
// file server, other computers too. It lies in a file of its own, open
// only to those who may write the log, since any reader of the log itself
// could lock any byte of it and so hold every writer up.
LogFile::Token LogFile::TakeToken(unsigned milliseconds) {
  if (token != platform::kNoFile && tokenProcess != os.processId()) {
    // A forked child's inherited lock file shares its parent's locks.
    os.close(token);
    token = platform::kNoFile;
  }
  if (token == platform::kNoFile) {
    if (platform::OpenOwnLockFile(folder, name.c_str(), true, &token) !=
        platform::FileStatus::Ok) {
      token = platform::kNoFile;
      return Token::Unusable;
    }
    tokenProcess = os.processId();
  }
  switch (platform::WaitFor(os, milliseconds, [&] { return os.tryLockByte(token, 0); })) {
    case platform::WaitResult::Acquired:
      return Token::Held;
    case platform::WaitResult::TimedOut:
      return Token::Stalled;
    case platform::WaitResult::Failed:  // a file system that keeps no byte-range locks
      break;
  }
  return Token::Unusable;
}

// Appends the buffer with every LF written as CR LF, then empties it. The
// file is only ever appended to (each write lands at the end as it is once
// the token is held), and made when it is missing.
void LogFile::WriteBuffer(unsigned milliseconds) {
  if (path.empty()) return;
  if (!folder.IsOpen() &&
      platform::OpenFolderOf(os, path.c_str(), folder, name).Failed()) {
    return;
  }
  platform::ScopedFile file(os);
  file.Name(path);
  if (os.openAppend(folder.handle(), name.c_str(), file.Out()).Failed()) return;
  const Token taken = TakeToken(mutexStalled ? 0 : milliseconds);
  // Held elsewhere too long: the text waits, as for the mutex. Without a
  // token the text goes under the mutex alone, and the log says so once.
  if (taken == Token::Stalled) {
    mutexStalled = true;
    return;
  }
  if (taken == Token::Unusable && interleaveNote == Note::NotDue) interleaveNote = Note::Due;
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
  if (taken == Token::Held) os.unlockByte(token, 0);
  file.Close();
  buffer[0] = 0;
}
