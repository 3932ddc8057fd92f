// The diagnostic log: timestamped lines beside the host executable, each
// written to the file as soon as it is made, under a mutex that every
// process on the machine shares.
#pragma once

#include <cstddef>
#include <string>

#include "../platform/file_io.h"

class LogFile {
 public:
  // Characters the buffer holds, not counting its terminator.
  static constexpr size_t kCapacity = 0x80000;
  // How long a flush waits for another process to finish its write.
  static constexpr unsigned kMutexWaitMilliseconds = 1000;

  // The process's one log, made at the first call; kept until the library
  // is unloaded.
  static LogFile* GetInstance();

  // Adds `text` to the buffer; drops an empty text or one that could never
  // fit, and, while a LogHold lives, one that does not fit beside what waits.
  void Append(const char* text);
  // Writes the buffer to the file and empties it; keeps the text when the
  // file cannot be opened or another process holds the mutex too long.
  // After one wait that timed out, later flushes only try the mutex until
  // it has been had again: a stalled holder costs a host one wait, not one
  // per record.
  void Flush();
  // At unload by the host (not at process exit): writes what still waits,
  // with a short wait for the mutex. Takes no other lock, since the loader's
  // is held then.
  static void FlushAtUnload();
  // How long the unload flush waits for another process's write.
  static constexpr unsigned kUnloadWaitMilliseconds = 100;
  // At unload by the host, after the flush: deletes the log and its buffer,
  // so that the next load starts afresh and a host that loads and unloads
  // the library again and again loses nothing. Never at process exit, when
  // another thread may have been stopped in the middle of a record.
  static void ReleaseAtUnload();

  const char* BufferedText() const { return buffer ? buffer : ""; }
#ifdef QUELBRAND_TEST_SEAMS
  // Only in the test build: forget the instance, so the next call makes a
  // new one.
  static void ResetForTesting();
#endif

 private:
  explicit LogFile(std::u16string logPath);
  ~LogFile();
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;
  void WriteBuffer(unsigned milliseconds);
  void FlushWaiting(unsigned milliseconds);
  // Whether a LogHold lives: then Flush leaves the text in the buffer.
  static bool FlushesHeld();

  std::u16string path;
  // The log's folder, opened at the first write and kept, and the log's
  // name in it: a write then names the file relative to the folder.
  platform::Folder folder;
  std::u16string name;
  char* buffer;  // kCapacity + 1 bytes, NUL-terminated text; null when it could not be had
};

// While one lives, records wait in the buffer instead of going to the file:
// a caller that holds another machine-wide lock must not wait for the log's
// meanwhile. The last to go writes what waited, in the order it was made.
class LogHold {
 public:
  LogHold();
  ~LogHold();
  LogHold(const LogHold&) = delete;
  LogHold& operator=(const LogHold&) = delete;
};

// Writes one record: the local time, `routine`, ": ", the message made from
// `format` and a line end. The format knows %s (narrow text), %S (wide
// text, converted as the library's conversion state says; the message ends
// at the first unit that cannot be converted) and %%.
void LogRecord(const char* routine, const char* format, ...);
