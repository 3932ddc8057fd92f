// The diagnostic log: timestamped lines beside the host executable. A
// record is written when it is made, except while a LogHold is alive: a
// call that takes the file lock holds one, so that no record waits for the
// log under that lock, and its records wait in the buffer until it ends.
// Records are written under a mutex that the processes of the machine
// share and a flush token, a byte-range lock on the log's own lock file
// beside it ("Lumo.log.lock"), that every writer of the log shares.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>

#include "../files/file_io.h"
#include "../platform/text.h"

class LogFile {
 public:
  // Characters the buffer holds, not counting its terminator.
  static constexpr size_t kCapacity = 0x80000;
  // How long a flush waits for another process to finish its write.
  static constexpr unsigned kMutexWaitMilliseconds = 1000;
  // How long the unload flush waits for another process's write.
  static constexpr unsigned kUnloadWaitMilliseconds = 100;

  // The log beside the executable that `os` names, reached through `os`.
  // Nothing is written until the first record; without a buffer (out of
  // memory) records are dropped.
  explicit LogFile(const platform::OsServices& os);
  ~LogFile();
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  // Writes one record: the local time, `routine`, ": ", the message made
  // from `format` and a line end. The format knows %s (narrow text), %S
  // (wide text, converted in the log's narrow form; the message ends at the
  // first unit that cannot be converted) and %%. Never fails a caller: a
  // record that cannot be made is dropped.
  void Record(const char* routine, const char* format, ...);
  void RecordList(const char* routine, const char* format, va_list arguments);
  // Later wide text follows the user's ANSI code page, for good (the
  // classic form until then: each unit below 0x100 is that byte).
  void SwitchToUserCodePage() { narrowForm = platform::NarrowForm::UserCodePage; }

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
  void FlushAtUnload();

  const char* BufferedText() const { return buffer ? buffer : ""; }

 private:
  friend class LogHold;
  enum class Token { Held, Stalled, Unusable };
  Token TakeToken(unsigned milliseconds);
  void WriteBuffer(unsigned milliseconds);
  void FlushWaiting(unsigned milliseconds);
  // Whether a LogHold lives: then Flush leaves the text in the buffer.
  bool FlushesHeld() const { return holds > 0; }

  const platform::OsServices& os;
  std::u16string path;  // empty: the executable's place is unknown, so nothing is written
  // The log's folder, opened at the first write and kept, and the log's
  // name in it: a write then names the file relative to the folder.
  platform::Folder folder;
  std::u16string name;
  platform::MutexHandle mutex;
  // The log's lock file, opened at the first write and kept, by the process
  // that opened it.
  platform::FileHandle token = platform::kNoFile;
  uint64_t tokenProcess = 0;
  // That lines may interleave where no token can be used: said once per
  // process, by the record after the write that found it so.
  enum class Note { NotDue, Due, Said };
  Note interleaveNote = Note::NotDue;
  char* buffer;  // kCapacity + 1 bytes, NUL-terminated text; null when it could not be had
  int holds = 0;  // LogHolds alive; the calls that make records run one at a time
  // The last wait for the mutex timed out and it has not been had since.
  bool mutexStalled = false;
  platform::NarrowForm narrowForm = platform::NarrowForm::Classic;
};

// While one lives, records wait in the buffer instead of going to the file:
// a caller that holds another machine-wide lock must not wait for the log's
// meanwhile. The last to go writes what waited, in the order it was made.
class LogHold {
 public:
  explicit LogHold(LogFile& log);
  ~LogHold();
  LogHold(const LogHold&) = delete;
  LogHold& operator=(const LogHold&) = delete;

 private:
  LogFile& log;
};
