// The OS table on Windows. Wide text is UTF-16 there as here, so paths are
// handed to the system unchanged, with the long-path prefix where they would
// otherwise be cut at 260 units.
#include <windows.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>

#include "system.h"

namespace platform {
namespace {

const wchar_t* Wide(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }

// "C:\x" and "\\server\share\x" longer than the classic limit need the
// "\\?\" form; shorter paths are passed as they are.
std::wstring SystemPath(const char16_t* path) {
  std::wstring text(Wide(path));
  if (text.size() < MAX_PATH - 12 || text.compare(0, 4, L"\\\\?\\") == 0) return text;
  if (text.size() > 2 && text[1] == L':' && text[2] == L'\\') return L"\\\\?\\" + text;
  if (text.compare(0, 2, L"\\\\") == 0) return L"\\\\?\\UNC\\" + text.substr(2);
  return text;
}

std::atomic<HMODULE> libraryModule{nullptr};

bool ModuleFileName(HMODULE module, std::u16string& path) {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = GetModuleFileNameW(module, &buffer[0], static_cast<DWORD>(buffer.size()));
    if (length == 0) return false;
    if (length < buffer.size()) {
      path.assign(reinterpret_cast<const char16_t*>(buffer.data()), length);
      return true;
    }
    if (buffer.size() >= 0x10000) return false;
    buffer.resize(buffer.size() * 2);
  }
}

bool LibraryPath(std::u16string& path) {
  HMODULE module = libraryModule.load();
  return module != nullptr && ModuleFileName(module, path);
}

bool ExecutablePath(std::u16string& path) { return ModuleFileName(nullptr, path); }

void LocalTime(SystemTime* time) {
  static_assert(sizeof(SystemTime) == sizeof(SYSTEMTIME), "SystemTime mirrors SYSTEMTIME");
  SYSTEMTIME now;
  GetLocalTime(&now);
  time->wYear = now.wYear;
  time->wMonth = now.wMonth;
  time->wDayOfWeek = now.wDayOfWeek;
  time->wDay = now.wDay;
  time->wHour = now.wHour;
  time->wMinute = now.wMinute;
  time->wSecond = now.wSecond;
  time->wMilliseconds = now.wMilliseconds;
}

void SleepMilliseconds(unsigned milliseconds) { Sleep(milliseconds); }

FileStatus StatusFromError(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
      return FileStatus::NotFound;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return FileStatus::Exists;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return FileStatus::Busy;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_INVALID_OWNER:
    case ERROR_PRIVILEGE_NOT_HELD:
      return FileStatus::AccessDenied;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return FileStatus::DiskFull;
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_BUFFER_OVERFLOW:
      return FileStatus::PathTooLong;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return FileStatus::OutOfMemory;
    default:
      return FileStatus::Failed;
  }
}

SystemError LastError() {
  DWORD error = GetLastError();
  return SystemError{StatusFromError(error), static_cast<uint32_t>(error)};
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

FileStatus Open(const char16_t* path, DWORD access, DWORD disposition, FileHandle* file) {
  HANDLE handle = CreateFileW(SystemPath(path).c_str(), access, kShareAll, nullptr, disposition,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    *file = kNoFile;
    return StatusFromError(GetLastError());
  }
  *file = reinterpret_cast<FileHandle>(handle);
  return FileStatus::Ok;
}

FileStatus OpenRead(const char16_t* path, FileHandle* file) {
  return Open(path, GENERIC_READ, OPEN_EXISTING, file);
}

FileStatus CreateExclusive(const char16_t* path, FileHandle* file) {
  return Open(path, GENERIC_WRITE, CREATE_NEW, file);
}

FileStatus OpenWrite(const char16_t* path, bool append, FileHandle* file) {
  // Append data only: every write lands at the end, even with other writers.
  return append ? Open(path, FILE_APPEND_DATA | SYNCHRONIZE, OPEN_ALWAYS, file)
                : Open(path, GENERIC_WRITE, CREATE_ALWAYS, file);
}

// OPEN_EXISTING, never CREATE_ALWAYS: the system refuses that on a hidden
// or system file, and it would take the file's attributes away.
FileStatus OpenExisting(const char16_t* path, FileHandle* file) {
  return Open(path, GENERIC_WRITE, OPEN_EXISTING, file);
}

HANDLE AsHandle(FileHandle file) { return reinterpret_cast<HANDLE>(file); }

bool Truncate(FileHandle file, uint64_t size) {
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(size);
  return size <= static_cast<uint64_t>(INT64_MAX) &&
         SetFilePointerEx(AsHandle(file), at, nullptr, FILE_BEGIN) && SetEndOfFile(AsHandle(file));
}

bool FileSize(FileHandle file, uint64_t* size) {
  LARGE_INTEGER length;
  if (!GetFileSizeEx(AsHandle(file), &length) || length.QuadPart < 0) return false;
  *size = static_cast<uint64_t>(length.QuadPart);
  return true;
}

bool Read(FileHandle file, void* buffer, uint32_t count, uint32_t* done) {
  DWORD got = 0;
  BOOL ok = ReadFile(AsHandle(file), buffer, count, &got, nullptr);
  *done = got;
  return ok != FALSE;
}

bool Write(FileHandle file, const void* data, uint32_t count, uint32_t* done) {
  DWORD put = 0;
  BOOL ok = WriteFile(AsHandle(file), data, count, &put, nullptr);
  *done = put;
  return ok != FALSE;
}

bool Flush(FileHandle file) { return FlushFileBuffers(AsHandle(file)) != FALSE; }

bool Close(FileHandle file) { return CloseHandle(AsHandle(file)) != FALSE; }

FileStatus Replace(const char16_t* source, const char16_t* target) {
  if (MoveFileExW(SystemPath(source).c_str(), SystemPath(target).c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return FileStatus::Ok;
  }
  // Refused while another process holds the file, or while a folder stands in
  // the way: the caller retries a little.
  DWORD error = GetLastError();
  if (error == ERROR_ACCESS_DENIED) return FileStatus::Busy;
  return StatusFromError(error);
}

FileStatus RenameNew(const char16_t* source, const char16_t* target) {
  if (MoveFileExW(SystemPath(source).c_str(), SystemPath(target).c_str(), MOVEFILE_WRITE_THROUGH)) {
    return FileStatus::Ok;
  }
  return StatusFromError(GetLastError());
}

bool Remove(const char16_t* path) { return DeleteFileW(SystemPath(path).c_str()) != FALSE; }

// From the attributes alone, which the system keeps with the name: asking
// the file itself (for its number of hard links) would cost an open, and
// an open is many times dearer than the rest of a save under Wine.
FileStatus Facts(const char16_t* path, FileFacts* facts) {
  *facts = FileFacts{};
  DWORD attributes = GetFileAttributesW(SystemPath(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? FileStatus::Ok
                                                                          : StatusFromError(error);
  }
  facts->kind = attributes & FILE_ATTRIBUTE_DIRECTORY ? PathKind::Directory
                : attributes & FILE_ATTRIBUTE_DEVICE  ? PathKind::Other
                                                      : PathKind::Regular;
  // The read-only mark is the file's own refusal of writes; the system lets
  // some callers (Wine running as root) write such a file anyway.
  facts->writable = !(attributes & FILE_ATTRIBUTE_READONLY);
  return FileStatus::Ok;
}

FileStatus ResolveLinks(const char16_t* path, std::u16string& resolved) {
  resolved = path;
  return FileStatus::Ok;
}

// The attributes a deployment sets on a file, kept across saves; archive is
// set on every save, as the system does for a written file.
constexpr DWORD kKeptAttributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
constexpr SECURITY_INFORMATION kKeptSecurity =
    OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;

// The attributes as four bytes, then the security descriptor, self-relative.
FileStatus ReadKeepings(const char16_t* path, std::string& keepings) {
  const std::wstring systemPath = SystemPath(path);
  DWORD attributes = GetFileAttributesW(systemPath.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return StatusFromError(GetLastError());
  keepings.assign(reinterpret_cast<const char*>(&attributes), sizeof attributes);
  // Most descriptors fit the first guess, which spares a call to measure.
  std::string descriptor(512, '\0');
  DWORD needed = 0;
  while (!GetFileSecurityW(systemPath.c_str(), kKeptSecurity, &descriptor[0],
                           static_cast<DWORD>(descriptor.size()), &needed)) {
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed <= descriptor.size()) {
      return StatusFromError(GetLastError());
    }
    descriptor.resize(needed);
  }
  descriptor.resize(GetSecurityDescriptorLength(&descriptor[0]));
  keepings += descriptor;
  return FileStatus::Ok;
}

// Whether the new file open as `file` has `descriptor` already, as it has
// where both inherit all from the folder: asked of the open file, which
// costs a fraction of setting it by name.
bool HasSecurity(FileHandle file, const std::string& descriptor) {
  std::string own(descriptor.size(), '\0');
  DWORD needed = 0;
  return GetKernelObjectSecurity(AsHandle(file), kKeptSecurity, &own[0],
                                 static_cast<DWORD>(own.size()), &needed) &&
         needed == own.size() && own == descriptor;
}

FileStatus ApplyKeepings(FileHandle file, const char16_t* path, const std::string& keepings) {
  DWORD attributes = 0;
  if (keepings.size() <= sizeof attributes) return FileStatus::Failed;
  keepings.copy(reinterpret_cast<char*>(&attributes), sizeof attributes);
  const std::wstring systemPath = SystemPath(path);
  std::string descriptor = keepings.substr(sizeof attributes);
  if (!HasSecurity(file, descriptor) &&
      !SetFileSecurityW(systemPath.c_str(), kKeptSecurity, &descriptor[0])) {
    return StatusFromError(GetLastError());
  }
  // A new file has the archive mark already; only the others need a call.
  const DWORD kept = attributes & kKeptAttributes;
  if (kept && !SetFileAttributesW(systemPath.c_str(), kept | FILE_ATTRIBUTE_ARCHIVE)) {
    return StatusFromError(GetLastError());
  }
  return FileStatus::Ok;
}

// A file time in the system's 100 ns units.
int64_t Ticks(const FILETIME& time) {
  return static_cast<int64_t>((static_cast<uint64_t>(time.dwHighDateTime) << 32) |
                              time.dwLowDateTime);
}

uint64_t FileTimeMilliseconds(const FILETIME& time) {
  return static_cast<uint64_t>(Ticks(time)) / 10000;
}

bool ListNames(const char16_t* folder, std::vector<FolderEntry>& entries) {
  entries.clear();
  std::u16string pattern = folder;
  pattern += u"\\*";
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(SystemPath(pattern.c_str()).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
  // Closed however this ends: a name that runs out of memory throws.
  std::unique_ptr<void, BOOL(WINAPI*)(HANDLE)> searchHandle(search, &FindClose);
  FILETIME nowTime;
  GetSystemTimeAsFileTime(&nowTime);
  const uint64_t now = FileTimeMilliseconds(nowTime);
  do {
    std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    const uint64_t written = FileTimeMilliseconds(found.ftLastWriteTime);
    entries.push_back({std::u16string(reinterpret_cast<const char16_t*>(name.c_str())),
                       now > written ? now - written : 0});
  } while (FindNextFileW(search, &found));
  return true;
}

PathKind KindOf(const char16_t* path) {
  DWORD attributes = GetFileAttributesW(SystemPath(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? PathKind::Missing
                                                                          : PathKind::Other;
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return PathKind::Directory;
  if (attributes & FILE_ATTRIBUTE_DEVICE) return PathKind::Other;
  return PathKind::Regular;
}

// The file's index on its volume. The kernel's own query answers it alone;
// GetFileInformationByHandle also asks for the volume's serial number, which
// costs some systems (Wine) a hundred times more. The file is always named
// by one path, so the index tells its versions apart.
bool FileIndex(HANDLE file, uint64_t* index) {
  struct StatusBlock {
    void* status;
    ULONG_PTR information;
  };
  using Query = LONG(WINAPI*)(HANDLE, StatusBlock*, void*, ULONG, int);
  constexpr int kFileInternalInformation = 6;
  static const Query query = reinterpret_cast<Query>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationFile")));
  StatusBlock io{};
  LARGE_INTEGER id{};
  if (query && query(file, &io, &id, sizeof id, kFileInternalInformation) == 0) {
    *index = static_cast<uint64_t>(id.QuadPart);
    return true;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(file, &info)) return false;
  *index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return true;
}

bool StampOf(FileHandle file, FileStamp* stamp) {
  HANDLE handle = AsHandle(file);
  FILE_STANDARD_INFO standard;
  FILETIME written;
  if (!GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard) ||
      standard.Directory || !GetFileTime(handle, nullptr, nullptr, &written) ||
      !FileIndex(handle, &stamp->index)) {
    return false;
  }
  stamp->volume = 0;  // one path, one volume
  stamp->size = static_cast<uint64_t>(standard.EndOfFile.QuadPart);
  stamp->writeTime = Ticks(written);
  return true;
}

FileStatus StampAt(const char16_t* path, FileStamp* stamp) {
  // Attributes only: no sharing mode stands in the way of that.
  HANDLE handle = CreateFileW(SystemPath(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return StatusFromError(GetLastError());
  bool known = StampOf(reinterpret_cast<FileHandle>(handle), stamp);
  CloseHandle(handle);
  return known ? FileStatus::Ok : FileStatus::Failed;
}

int64_t FileClock() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  return Ticks(now);
}

MutexHandle OpenSystemMutex(const char16_t* name) {
  return reinterpret_cast<MutexHandle>(CreateMutexW(nullptr, FALSE, Wide(name)));
}

WaitResult WaitSystemMutex(MutexHandle mutex, unsigned milliseconds) {
  if (mutex == kNoMutex) return WaitResult::Failed;
  switch (WaitForSingleObject(reinterpret_cast<HANDLE>(mutex), milliseconds)) {
    case WAIT_OBJECT_0:
    case WAIT_ABANDONED:  // its holder died; the mutex is ours now
      return WaitResult::Acquired;
    case WAIT_TIMEOUT:
      return WaitResult::TimedOut;
    default:
      return WaitResult::Failed;
  }
}

void ReleaseSystemMutex(MutexHandle mutex) {
  if (mutex != kNoMutex) ReleaseMutex(reinterpret_cast<HANDLE>(mutex));
}

void CloseSystemMutex(MutexHandle mutex) {
  if (mutex != kNoMutex) CloseHandle(reinterpret_cast<HANDLE>(mutex));
}

// The folder's one name: the system's final path of the folder itself, so
// that short and long names, drive letters and links all come to one text.
bool FinalFolderName(const char16_t* path, std::wstring& name) {
  std::wstring folder(Wide(path));
  size_t separator = folder.find_last_of(L"\\/");
  folder.resize(separator == std::wstring::npos ? 0 : separator);
  if (folder.empty() || folder.back() == L':') folder += L'\\';
  HANDLE handle = CreateFileW(SystemPath(reinterpret_cast<const char16_t*>(folder.c_str())).c_str(),
                              FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  name.assign(MAX_PATH, L'\0');
  DWORD length = GetFinalPathNameByHandleW(handle, &name[0], static_cast<DWORD>(name.size()), 0);
  if (length >= name.size()) {
    name.assign(length + 1, L'\0');
    length = GetFinalPathNameByHandleW(handle, &name[0], static_cast<DWORD>(name.size()), 0);
  }
  CloseHandle(handle);
  if (length == 0 || length >= name.size()) return false;
  name.resize(length);
  // Upper case by the invariant rules, so every locale gives the same text.
  LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, &name[0], static_cast<int>(name.size()),
               &name[0], static_cast<int>(name.size()));
  return true;
}

// 64-bit FNV-1a over the units: fixed for good, since every process and
// every version of the library that shares the folder must reach one name.
uint64_t FixedHash(const std::wstring& text) {
  uint64_t hash = 0xCBF29CE484222325ull;
  for (wchar_t unit : text) {
    hash = (hash ^ (static_cast<uint16_t>(unit) & 0xFF)) * 0x100000001B3ull;
    hash = (hash ^ (static_cast<uint16_t>(unit) >> 8)) * 0x100000001B3ull;
  }
  return hash;
}

// Lets every local user wait on the lock and release it, and nothing more:
// one ACE for Everyone (S-1-1-0). Written out by hand so that the library
// keeps to the kernel's own exports.
struct EveryoneMayWait {
  SECURITY_DESCRIPTOR descriptor{};
  alignas(DWORD) BYTE acl[sizeof(ACL) + sizeof(ACE_HEADER) + sizeof(ACCESS_MASK) + 12]{};

  EveryoneMayWait() {
    ACL* list = reinterpret_cast<ACL*>(acl);
    list->AclRevision = ACL_REVISION;
    list->AclSize = sizeof acl;
    list->AceCount = 1;
    BYTE* ace = acl + sizeof(ACL);
    ace[0] = ACCESS_ALLOWED_ACE_TYPE;
    ace[1] = 0;  // no inheritance
    WORD aceSize = sizeof acl - sizeof(ACL);
    std::memcpy(ace + 2, &aceSize, sizeof aceSize);
    ACCESS_MASK mask = SYNCHRONIZE | MUTEX_MODIFY_STATE;
    std::memcpy(ace + 4, &mask, sizeof mask);
    static const BYTE kEveryone[12] = {1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0};
    std::memcpy(ace + 8, kEveryone, sizeof kEveryone);
    descriptor.Revision = SECURITY_DESCRIPTOR_REVISION;
    descriptor.Control = SE_DACL_PRESENT;
    descriptor.Dacl = list;
  }
};

// The lock's name for the folder of `path`, without its name space. The
// folder's final path is asked for once per path: it costs the system
// three calls, and a process keeps using one path. Called only under the
// library's own lock, which takes the exports one at a time.
bool LockName(const char16_t* path, std::wstring& name) {
  static std::wstring knownPath, knownName;
  bool named = true;
  if (knownName.empty() || knownPath != Wide(path)) {
    std::wstring folder;
    named = FinalFolderName(path, folder);
    if (named) {
      static const wchar_t kHex[] = L"0123456789ABCDEF";
      knownName = L"Quelbrand-file-lock-";
      uint64_t hash = FixedHash(folder);
      for (int shift = 60; shift >= 0; shift -= 4) knownName += kHex[(hash >> shift) & 0xF];
      knownPath = Wide(path);
    }
  }
  if (named) name = knownName;
  return named;
}

// The mutex is opened once and kept open until the library is unloaded
// (closing a kept lock does nothing), since every call of the library takes
// it: opening and closing it each time would cost the system two calls more.
// Child processes do not inherit the handle.
struct KeptFileLock {
  std::wstring name;
  HANDLE handle = nullptr;
} keptFileLock;

MutexHandle CreateFileLock(const char16_t* path, bool global) {
  std::wstring& keptName = keptFileLock.name;
  HANDLE& kept = keptFileLock.handle;
  std::wstring lockName;
  if (!LockName(path, lockName)) return kNoMutex;
  std::wstring name = (global ? L"Global\\" : L"Local\\") + lockName;
  if (kept && name == keptName) return reinterpret_cast<MutexHandle>(kept);
  static EveryoneMayWait access;
  SECURITY_ATTRIBUTES attributes{sizeof attributes, &access.descriptor, FALSE};
  HANDLE mutex =
      CreateMutexExW(&attributes, name.c_str(), 0, SYNCHRONIZE | MUTEX_MODIFY_STATE);
  if (!mutex) return kNoMutex;
  if (kept) CloseHandle(kept);
  kept = mutex;
  keptName = name;
  return reinterpret_cast<MutexHandle>(kept);
}

void KeepFileLock(MutexHandle) {}

// One unit (or, in UTF-8, one pair) in the ANSI code page, or false where it
// has no exact form there.
bool AppendAnsi(const char16_t* units, int count, bool utf8, std::string& out) {
  char bytes[16];
  BOOL usedDefault = FALSE;
  // UTF-8 refuses the best-fit and used-default arguments, and has an exact
  // form for everything but a lone surrogate.
  int length = WideCharToMultiByte(CP_ACP, utf8 ? 0 : WC_NO_BEST_FIT_CHARS, Wide(units), count,
                                   bytes, sizeof bytes, nullptr, utf8 ? nullptr : &usedDefault);
  if (length <= 0 || usedDefault) return false;
  if (utf8 && count == 1 && units[0] >= 0xD800 && units[0] <= 0xDFFF) return false;
  out.append(bytes, static_cast<size_t>(length));
  return true;
}

}  // namespace

void RememberLibraryModule(void* moduleHandle) {
  libraryModule.store(static_cast<HMODULE>(moduleHandle));
}

uint64_t system::ProcessId() { return GetCurrentProcessId(); }

uint64_t system::ClockTicks() {
  LARGE_INTEGER ticks;
  QueryPerformanceCounter(&ticks);
  return static_cast<uint64_t>(ticks.QuadPart);
}

const OsServices system::kServices = {
    .libraryPath = LibraryPath,
    .executablePath = ExecutablePath,
    .pathSeparator = u'\\',
    .localTime = LocalTime,
    .sleepMilliseconds = SleepMilliseconds,
    .lastError = LastError,
    .uniqueNumber = system::UniqueNumber,
    .processId = system::ProcessId,
    .openRead = OpenRead,
    .createExclusive = CreateExclusive,
    .openWrite = OpenWrite,
    .openExisting = OpenExisting,
    .fileSize = FileSize,
    .read = Read,
    .write = Write,
    .truncate = Truncate,
    .flush = Flush,
    .close = Close,
    .replace = Replace,
    .renameNew = RenameNew,
    .remove = Remove,
    .pathKind = KindOf,
    .fileFacts = Facts,
    .resolveLinks = ResolveLinks,
    .readKeepings = ReadKeepings,
    .applyKeepings = ApplyKeepings,
    .listFolder = ListNames,
    .fileStamp = StampOf,
    .pathStamp = StampAt,
    .fileClock = FileClock,
    .createMutex = OpenSystemMutex,
    .waitMutex = WaitSystemMutex,
    .releaseMutex = ReleaseSystemMutex,
    .closeMutex = CloseSystemMutex,
    .createFileLock = CreateFileLock,
    .waitFileLock = WaitSystemMutex,
    .releaseFileLock = ReleaseSystemMutex,
    .closeFileLock = KeepFileLock,
};

bool system::AppendInUserCodePage(const char16_t* text, std::string& out) {
  bool utf8 = false;
  bool utf8Known = false;
  for (const char16_t* p = text; *p; ++p) {
    // Every ANSI code page keeps ASCII as it is: no need to ask the system.
    if (*p < 0x80) {
      out += static_cast<char>(*p);
      continue;
    }
    if (!utf8Known) {
      utf8 = GetACP() == CP_UTF8;
      utf8Known = true;
    }
    int count = 1;
    if (utf8 && p[0] >= 0xD800 && p[0] <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) count = 2;
    if (!AppendAnsi(p, count, utf8, out)) return false;
    p += count - 1;
  }
  return true;
}

// The file lock's kept mutex, the one handle the table keeps between calls.
void ReleaseKeptHandles() {
  if (keptFileLock.handle) CloseHandle(keptFileLock.handle);
  keptFileLock.handle = nullptr;
  keptFileLock.name.clear();
}

}  // namespace platform
