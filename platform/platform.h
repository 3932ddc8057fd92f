// The few operating-system services the library needs, behind one table.
//
// Every call the rest of the library makes to the system goes through the
// table returned by platform::Os(). Each platform fills it in its own file
// (win32.cpp, posix.cpp); tests swap in a copy with some entries replaced, so
// that any file operation can be made to fail without touching the disk.
// Wide text is UTF-16 in char16_t units on every platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Same layout as the Windows SYSTEMTIME record.
struct SystemTime {
  uint16_t wYear;
  uint16_t wMonth;
  uint16_t wDayOfWeek;
  uint16_t wDay;
  uint16_t wHour;
  uint16_t wMinute;
  uint16_t wSecond;
  uint16_t wMilliseconds;
};

using FileHandle = intptr_t;
constexpr FileHandle kNoFile = -1;
using MutexHandle = intptr_t;
constexpr MutexHandle kNoMutex = 0;

enum class FileStatus {
  Ok,
  NotFound,      // no such file, or no such folder on the way
  Exists,        // an exclusive create met a file of that name
  Busy,          // another process holds the file, or the target is in the way; worth a retry
  AccessDenied,  // no right to do this
  Failed,        // anything else
};

enum class PathKind { Missing, Regular, Directory, Other };

enum class WaitResult { Acquired, TimedOut, Failed };

struct OsServices {
  // Where things lie. Both give the whole path, however long.
  bool (*libraryPath)(std::u16string& path);
  bool (*executablePath)(std::u16string& path);
  char16_t pathSeparator;

  void (*localTime)(SystemTime* time);
  void (*sleepMilliseconds)(unsigned milliseconds);
  // A number that differs between calls and between processes.
  uint32_t (*uniqueNumber)();

  // Files, by UTF-16 path. Every open shares reading, writing and deleting
  // with other processes. `read` and `write` may move fewer bytes than asked;
  // the caller loops and checks.
  FileStatus (*openRead)(const char16_t* path, FileHandle* file);
  FileStatus (*createExclusive)(const char16_t* path, FileHandle* file);
  FileStatus (*openWrite)(const char16_t* path, bool append, FileHandle* file);
  bool (*fileSize)(FileHandle file, uint64_t* size);
  bool (*read)(FileHandle file, void* buffer, uint32_t count, uint32_t* done);
  bool (*write)(FileHandle file, const void* data, uint32_t count, uint32_t* done);
  bool (*flush)(FileHandle file);  // to the disk, not just to the system
  bool (*close)(FileHandle file);
  // Puts `source` in place of `target` in one step and makes that durable.
  FileStatus (*replace)(const char16_t* source, const char16_t* target);
  bool (*remove)(const char16_t* path);
  PathKind (*pathKind)(const char16_t* path);

  // A mutex shared by every process on the machine. A holder that dies
  // releases it.
  MutexHandle (*createMutex)(const char16_t* name);
  WaitResult (*waitMutex)(MutexHandle mutex, unsigned milliseconds);
  void (*releaseMutex)(MutexHandle mutex);
  void (*closeMutex)(MutexHandle mutex);
};

// The table in force: the system's own unless a test swapped it.
const OsServices& Os();
const OsServices& SystemOs();
// Tests only: put `services` in force (null puts the system's back).
void SetOsForTesting(const OsServices* services);

// Remembers the module handle the loader passed to the library's entry point.
void RememberLibraryModule(void* moduleHandle);

// Narrow text for the log. Conversion starts in the classic form (each unit
// below 0x100 is the byte of that value) and switches for good to the user's
// ANSI code page at the first document load.
void SwitchToUserCodePage();
// Tests only: back to the classic form.
void ResetCodePageForTesting();
// Appends the narrow form of `text` to `out`, unit by unit, and stops at the
// first unit that cannot be converted exactly: false then, with what came
// before it kept.
bool AppendNarrow(const char16_t* text, std::string& out);

// --- For host programs (tools and tests), not linked into the library ---
// (posix_host.cpp, win32_host.cpp)

// The file name of the library as this platform builds it.
const char16_t* LibraryFileName();
// Loads a library by path; null when it cannot be loaded.
void* LoadLibraryAt(const std::u16string& path);
void* FindFunction(void* library, const char* name);
void* FindFunctionByOrdinal(void* library, unsigned ordinal);  // null where there are none
void UnloadLibrary(void* library);
// The program's arguments as UTF-16, the program's name first.
std::vector<std::u16string> CommandLineArguments(int argc, char** argv);
// UTF-16 to and from the narrow text of the console.
std::string ToConsoleText(const std::u16string& text);

// --- Portable helpers (utf.cpp, file_io.cpp) ---

// False for a lone surrogate, which has no UTF-8 form.
bool ToUtf8(const char16_t* text, std::string& out);
// Bytes that are not UTF-8 come through as U+FFFD.
std::u16string FromUtf8(const std::string& text);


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

enum class ReadResult {
  Ok,
  OpenFailed,  // nothing was read; the file may be missing, locked or forbidden
  ReadFailed,  // opened, but its bytes could not all be had (short read, too large, no memory)
};

// Reads a whole file of at most 4 GiB - 1 bytes. Retries the open for about
// 100 ms while another process holds the file.
ReadResult ReadWholeFile(const char16_t* path, RawBuffer& bytes);

// Replaces the file at `path` with `data` so that a crash at any moment
// leaves the old or the new file whole. Writes a temporary file beside it and
// puts it in place in one step; falls back to checked writing in place only
// where the folder does not let a new file be made. On failure the old file
// is left as it was and no temporary file stays behind.
bool ReplaceFileContents(const char16_t* path, const uint8_t* data, size_t size);

// Writes every byte of `data` to an open file; false if any is missing.
bool WriteAll(FileHandle file, const uint8_t* data, size_t size);

}  // namespace platform
