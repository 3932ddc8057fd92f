// The OS table on Windows. Wide text is UTF-16 there as here, so paths are
// handed to the system unchanged, with the long-path prefix where they would
// otherwise be cut at 260 units.
#include <windows.h>
#include <winternl.h>

#include <cstring>
#include <cwchar>
#include <memory>
#include <string>

#include "../files/security_descriptor.h"
#include "path_name.h"
#include "system.h"

// The kernel's own security calls, which ntdll (loaded in every process)
// exports: the library then needs no other system DLL loaded for them.
extern "C" {
NTSTATUS NTAPI NtQuerySecurityObject(HANDLE handle, SECURITY_INFORMATION information,
                                     PSECURITY_DESCRIPTOR descriptor, ULONG length, PULONG needed);
NTSTATUS NTAPI NtSetSecurityObject(HANDLE handle, SECURITY_INFORMATION information,
                                   PSECURITY_DESCRIPTOR descriptor);
ULONG NTAPI RtlLengthSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor);
NTSTATUS NTAPI RtlGetOwnerSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor, PSID* owner,
                                             PBOOLEAN defaulted);
ULONG NTAPI RtlLengthSid(PSID sid);
BOOLEAN NTAPI RtlEqualSid(PSID first, PSID second);
NTSTATUS NTAPI NtOpenProcessToken(HANDLE process, ACCESS_MASK access, PHANDLE token);
NTSTATUS NTAPI NtQueryInformationToken(HANDLE token, TOKEN_INFORMATION_CLASS information,
                                       PVOID buffer, ULONG length, PULONG needed);
}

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

// The module that holds this code, found from an address in it, as POSIX
// finds its shared object: nothing has to be noted at load, under the
// loader's lock, and kept in a variable of the process's.
HMODULE ThisModule() {
  HMODULE module = nullptr;
  return GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&ThisModule), &module)
             ? module
             : nullptr;
}

bool LibraryPath(std::u16string& path) {
  HMODULE module = ThisModule();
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

uint64_t MonotonicMilliseconds() { return GetTickCount64(); }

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

HANDLE AsHandle(FileHandle file) { return reinterpret_cast<HANDLE>(file); }

// The final path of an open file or folder, as the system names it after
// every link, or empty.
std::wstring FinalPath(HANDLE handle) {
  std::wstring name(MAX_PATH, L'\0');
  DWORD length = GetFinalPathNameByHandleW(handle, &name[0], static_cast<DWORD>(name.size()), 0);
  if (length >= name.size()) {
    name.assign(length + 1, L'\0');
    length = GetFinalPathNameByHandleW(handle, &name[0], static_cast<DWORD>(name.size()), 0);
  }
  if (length == 0 || length >= name.size()) return std::wstring();
  name.resize(length);
  return name;
}

// An open folder: its handle, by which files in it are opened, and its
// final path, against which every file opened there is checked.
struct OpenFolderState {
  HANDLE handle;
  std::wstring finalPath;
};

OpenFolderState* AsFolder(FolderHandle folder) {
  return reinterpret_cast<OpenFolderState*>(folder);
}

// The final path of `name` in an open folder (a root's final path ends in
// its separator already).
std::wstring InFolder(FolderHandle folder, const wchar_t* name) {
  std::wstring path = AsFolder(folder)->finalPath;
  if (path.back() != L'\\') path += L'\\';
  return path + name;
}

bool SameText(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// Whether the open `file` is the file `name` of `folder` itself: where the
// system shows a symbolic link as a plain file (Wine shows a Unix link so),
// the final path of what was opened names the link's target instead.
bool IsItself(HANDLE file, FolderHandle folder, const char16_t* name) {
  std::wstring folderPath;
  std::wstring bare(Wide(name));
  if (folder != kNoFolder) {
    folderPath = AsFolder(folder)->finalPath;
  } else {
    const size_t start = NameStart(bare);
    std::wstring parent = bare.substr(0, start);
    bare = bare.substr(start);
    if (parent.empty()) parent = L".";
    HANDLE opened = CreateFileW(SystemPath(reinterpret_cast<const char16_t*>(parent.c_str())).c_str(),
                                FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (opened == INVALID_HANDLE_VALUE) return false;
    folderPath = FinalPath(opened);
    CloseHandle(opened);
  }
  const std::wstring final = FinalPath(file);
  if (folderPath.empty() || final.empty()) return false;
  if (folderPath.back() != L'\\') folderPath += L'\\';
  return SameText(final, folderPath + bare);
}

constexpr ULONG kFileOpen = FILE_OPEN;
constexpr ULONG kFileCreate = FILE_CREATE;

// Opens `name` relative to `folder` (or, with kNoFolder, by path) without
// following a reparse point at it. The system's error is left for
// LastError.
HANDLE OpenAt(FolderHandle folder, const char16_t* name, ACCESS_MASK access, ULONG disposition,
              bool directoryAllowed) {
  if (folder == kNoFolder) {
    const DWORD creation = disposition == kFileCreate ? CREATE_NEW : OPEN_EXISTING;
    return CreateFileW(SystemPath(name).c_str(), access, kShareAll, nullptr, creation,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT |
                           (directoryAllowed ? FILE_FLAG_BACKUP_SEMANTICS : 0),
                       nullptr);
  }
  UNICODE_STRING text;
  text.Buffer = const_cast<PWSTR>(Wide(name));
  text.Length = static_cast<USHORT>(std::wcslen(Wide(name)) * sizeof(wchar_t));
  text.MaximumLength = text.Length;
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, AsFolder(folder)->handle,
                             nullptr);
  IO_STATUS_BLOCK io{};
  HANDLE handle = nullptr;
  const ULONG options = FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_REPARSE_POINT |
                        (directoryAllowed ? 0 : FILE_NON_DIRECTORY_FILE);
  NTSTATUS status = NtCreateFile(&handle, access | SYNCHRONIZE, &attributes, &io, nullptr,
                                 FILE_ATTRIBUTE_NORMAL, kShareAll, disposition, options, nullptr, 0);
  if (status < 0) {
    SetLastError(RtlNtStatusToDosError(status));
    return INVALID_HANDLE_VALUE;
  }
  return handle;
}

// What stands at an open name: a folder, a link or reparse point (a link
// also where the file is not itself, see IsItself), or a file.
PathKind KindOfOpen(HANDLE handle, FolderHandle folder, const char16_t* name) {
  FILE_BASIC_INFO basic;
  if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) {
    return PathKind::Other;
  }
  if (basic.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return PathKind::Other;
  if (basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) return PathKind::Directory;
  if (basic.FileAttributes & FILE_ATTRIBUTE_DEVICE) return PathKind::Other;
  return IsItself(handle, folder, name) ? PathKind::Regular : PathKind::Other;
}

SystemError OpenFile(FolderHandle folder, const char16_t* name, ACCESS_MASK access,
                     ULONG disposition, FileHandle* file) {
  *file = kNoFile;
  HANDLE handle = OpenAt(folder, name, access, disposition, false);
  if (handle == INVALID_HANDLE_VALUE) {
    const SystemError error = LastError();
    return error.code == ERROR_CANT_ACCESS_FILE ? SystemError{FileStatus::NotAFile, error.code}
                                                : error;
  }
  // A file made by this very open in an open folder is a new file there,
  // not a link nor anything else: the open fails on whatever stood at the
  // name. By path, a link on the way could have led it elsewhere.
  if (disposition == kFileCreate && folder != kNoFolder) {
    *file = reinterpret_cast<FileHandle>(handle);
    return kNoError;
  }
  const PathKind kind = KindOfOpen(handle, folder, name);
  if (kind != PathKind::Regular) {
    CloseHandle(handle);
    // The table's own finding, for which the system gave no error.
    return SystemError{kind == PathKind::Directory ? FileStatus::IsFolder : FileStatus::NotAFile, 0};
  }
  *file = reinterpret_cast<FileHandle>(handle);
  return kNoError;
}

SystemError OpenFolder(const char16_t* path, FolderHandle* folder) {
  *folder = kNoFolder;
  HANDLE handle = CreateFileW(SystemPath(path).c_str(),
                              FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                              kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return LastError();
  std::wstring final = FinalPath(handle);
  if (final.empty()) {
    const SystemError error = LastError();
    CloseHandle(handle);
    return SystemError{FileStatus::Failed, error.code};
  }
  *folder = reinterpret_cast<FolderHandle>(new OpenFolderState{handle, std::move(final)});
  return kNoError;
}

// Every open checks that the file is the one at the folder's path (see
// IsItself), so a folder renamed since it was opened leads to no file. What
// lies at that path now tells: nothing, or another folder. (The handle's own
// final path cannot: Wine keeps the one it was opened by.)
bool FolderMoved(FolderHandle folder) {
  if (folder == kNoFolder) return false;
  HANDLE atPath = CreateFileW(SystemPath(reinterpret_cast<const char16_t*>(
                                             AsFolder(folder)->finalPath.c_str()))
                                  .c_str(),
                              FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (atPath == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
  }
  BY_HANDLE_FILE_INFORMATION there{}, opened{};
  const bool looked = GetFileInformationByHandle(atPath, &there) &&
                      GetFileInformationByHandle(AsFolder(folder)->handle, &opened);
  CloseHandle(atPath);
  return looked && (there.dwVolumeSerialNumber != opened.dwVolumeSerialNumber ||
                    there.nFileIndexHigh != opened.nFileIndexHigh ||
                    there.nFileIndexLow != opened.nFileIndexLow);
}

void CloseFolder(FolderHandle folder) {
  if (folder == kNoFolder) return;
  CloseHandle(AsFolder(folder)->handle);
  delete AsFolder(folder);
}

SystemError OpenFileFacts(FileHandle file, FileFacts* facts);

// The facts come from queries of their own: the open tells none.
SystemError OpenRead(FolderHandle folder, const char16_t* name, FileHandle* file,
                     FileFacts* facts) {
  const SystemError status = OpenFile(folder, name, GENERIC_READ, kFileOpen, file);
  if (!status.Failed() && facts && OpenFileFacts(*file, facts).Failed()) {
    *facts = FileFacts{};
  }
  return status;
}

// The new file's security comes from its folder, as every new file's does;
// a copy is given its source's before a byte goes in (applyKeepings), so
// `access` asks nothing more here.
SystemError CreateExclusive(FolderHandle folder, const char16_t* name, NewFileAccess,
                            FileHandle* file) {
  // With the right to give it another owner and access list where the
  // folder grants that; without, where it grants only the making of files
  // (the save then rewrites the old file rather than give its security away).
  // Deleting either way, which the rename asks of the handle it goes
  // through (replace), and which a rename by name needed before as well.
  const SystemError status =
      OpenFile(folder, name, GENERIC_WRITE | READ_CONTROL | WRITE_DAC | WRITE_OWNER | DELETE,
               kFileCreate, file);
  if (status.kind != FileStatus::AccessDenied) return status;
  return OpenFile(folder, name, GENERIC_WRITE | READ_CONTROL | DELETE, kFileCreate, file);
}

// Append data only: every write lands at the end, even with other writers.
// Opened if there, else made exclusively: a create that may also open
// would make the file a dangling link names, wherever it points.
SystemError OpenAppend(FolderHandle folder, const char16_t* name, FileHandle* file) {
  // Reading too, for the byte-range lock a flush takes (the system takes
  // none on a handle that may neither read nor write its data).
  constexpr ACCESS_MASK kAppend = FILE_APPEND_DATA | FILE_READ_DATA | FILE_READ_ATTRIBUTES;
  SystemError status;
  for (int attempt = 0; attempt < 2; ++attempt) {
    status = OpenFile(folder, name, kAppend, kFileOpen, file);
    if (status.kind != FileStatus::NotFound) return status;
    status = OpenFile(folder, name, kAppend, kFileCreate, file);
    if (status.kind != FileStatus::Exists) return status;
  }
  return status;
}

// FILE_OPEN, never a create: the system refuses an overwrite of a hidden
// or system file, and it would take the file's attributes away.
SystemError OpenExisting(FolderHandle folder, const char16_t* name, FileHandle* file) {
  return OpenFile(folder, name, GENERIC_WRITE, kFileOpen, file);
}

// Why the call just made failed, or kNoError where it did not.
SystemError ErrorOf(bool succeeded) { return succeeded ? kNoError : LastError(); }

// Past what an offset can say: the error the system gives such a length.
constexpr SystemError kTooLarge{FileStatus::Failed, ERROR_INVALID_PARAMETER};

SystemError Truncate(FileHandle file, uint64_t size) {
  if (size > static_cast<uint64_t>(INT64_MAX)) return kTooLarge;
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(size);
  return ErrorOf(SetFilePointerEx(AsHandle(file), at, nullptr, FILE_BEGIN) &&
                 SetEndOfFile(AsHandle(file)));
}

SystemError FileSize(FileHandle file, uint64_t* size) {
  LARGE_INTEGER length;
  if (!GetFileSizeEx(AsHandle(file), &length)) return LastError();
  if (length.QuadPart < 0) return kTooLarge;
  *size = static_cast<uint64_t>(length.QuadPart);
  return kNoError;
}

SystemError Read(FileHandle file, void* buffer, uint32_t count, uint32_t* done) {
  DWORD got = 0;
  const SystemError error = ErrorOf(ReadFile(AsHandle(file), buffer, count, &got, nullptr) != FALSE);
  *done = got;
  return error;
}

SystemError Write(FileHandle file, const void* data, uint32_t count, uint32_t* done) {
  DWORD put = 0;
  const SystemError error = ErrorOf(WriteFile(AsHandle(file), data, count, &put, nullptr) != FALSE);
  *done = put;
  return error;
}

SystemError Seek(FileHandle file, uint64_t offset) {
  if (offset > static_cast<uint64_t>(INT64_MAX)) return kTooLarge;
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(offset);
  return ErrorOf(SetFilePointerEx(AsHandle(file), at, nullptr, FILE_BEGIN));
}

SystemError Flush(FileHandle file) { return ErrorOf(FlushFileBuffers(AsHandle(file)) != FALSE); }

SystemError Close(FileHandle file) { return ErrorOf(CloseHandle(AsHandle(file)) != FALSE); }

// Renames `source` in `folder` to `target` there, through the source's own
// handle, so that neither name is ever resolved by path: `file` where the
// caller has it open for writing (and may delete it, see CreateExclusive),
// else one opened here for this alone.
DWORD RenameAt(FileHandle file, FolderHandle folder, const char16_t* source, const char16_t* target,
               bool replace) {
  if (folder == kNoFolder) {
    return MoveFileExW(SystemPath(source).c_str(), SystemPath(target).c_str(),
                       MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0))
               ? ERROR_SUCCESS
               : GetLastError();
  }
  // Writing too, so that the rename can be flushed through the same handle,
  // as a write-through move would be: the files renamed are the library's own.
  const bool ownHandle = file == kNoFile;
  HANDLE handle =
      ownHandle ? OpenAt(folder, source, DELETE | GENERIC_WRITE, kFileOpen, false) : AsHandle(file);
  if (handle == INVALID_HANDLE_VALUE) return GetLastError();
  const size_t bytes = std::wcslen(Wide(target)) * sizeof(wchar_t);
  std::string block(sizeof(FILE_RENAME_INFORMATION) + bytes, '\0');
  auto* info = reinterpret_cast<FILE_RENAME_INFORMATION*>(&block[0]);
  info->ReplaceIfExists = replace;
  info->RootDirectory = AsFolder(folder)->handle;
  info->FileNameLength = static_cast<ULONG>(bytes);
  std::memcpy(info->FileName, target, bytes);
  IO_STATUS_BLOCK io{};
  NTSTATUS status = NtSetInformationFile(handle, &io, info, static_cast<ULONG>(block.size()),
                                         FileRenameInformation);
  const bool flushed = status >= 0 && FlushFileBuffers(handle);
  const DWORD flushError = flushed ? ERROR_SUCCESS : GetLastError();
  if (ownHandle) CloseHandle(handle);
  if (status < 0) return RtlNtStatusToDosError(status);
  // Renamed but perhaps not durably: the caller's step failed all the same.
  return flushed ? ERROR_SUCCESS : flushError;
}

SystemError ErrorFrom(DWORD error) {
  return error == ERROR_SUCCESS ? kNoError : SystemError{StatusFromError(error), error};
}

SystemError Replace(FileHandle file, FolderHandle folder, const char16_t* source,
                    const char16_t* target) {
  const DWORD error = RenameAt(file, folder, source, target, true);
  // Refused while another process holds the file, or while a folder stands in
  // the way: the caller retries a little.
  if (error == ERROR_ACCESS_DENIED) return SystemError{FileStatus::Busy, error};
  return ErrorFrom(error);
}

SystemError RenameNew(FolderHandle folder, const char16_t* source, const char16_t* target) {
  return ErrorFrom(RenameAt(kNoFile, folder, source, target, false));
}

SystemError Remove(FolderHandle folder, const char16_t* name) {
  if (folder == kNoFolder) return ErrorOf(DeleteFileW(SystemPath(name).c_str()) != FALSE);
  HANDLE handle = OpenAt(folder, name, DELETE, kFileOpen, false);
  if (handle == INVALID_HANDLE_VALUE) return LastError();
  FILE_DISPOSITION_INFO disposition{TRUE};
  const SystemError error = ErrorOf(
      SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition));
  CloseHandle(handle);
  return error;
}

// Attributes only: no sharing mode stands in the way of that.
HANDLE OpenForAttributes(FolderHandle folder, const char16_t* name) {
  return OpenAt(folder, name, FILE_READ_ATTRIBUTES | READ_CONTROL, kFileOpen, true);
}

bool IsMissing(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

bool SecurityOf(HANDLE handle, SECURITY_INFORMATION information, std::string& descriptor);
bool StampOf(FileHandle file, FileStamp* stamp);
void FillOwner(const std::string& descriptor, FileFacts* facts);
bool FileIndex(HANDLE file, uint64_t* index);
constexpr SECURITY_INFORMATION kKeptSecurity =
    OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;

// The stamp and the keepings of a regular file (its attributes as four
// bytes, then its security descriptor, self-relative) through its handle.
void FillStampAndKeepings(HANDLE handle, DWORD attributes, FileFacts* facts) {
  StampOf(reinterpret_cast<FileHandle>(handle), &facts->stamp);
  std::string descriptor;
  if (!SecurityOf(handle, kKeptSecurity, descriptor)) return;
  FillOwner(descriptor, facts);
  facts->keepings.assign(reinterpret_cast<const char*>(&attributes), sizeof attributes);
  facts->keepings += descriptor;
}

SystemError FactsOf(HANDLE handle, FolderHandle folder, const char16_t* name, FileFacts* facts) {
  *facts = FileFacts{};
  facts->kind = KindOfOpen(handle, folder, name);
  FILE_BASIC_INFO basic;
  FILE_STANDARD_INFO standard;
  if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) ||
      !GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard)) {
    return LastError();
  }
  // The read-only mark is the file's own refusal of writes; the system lets
  // some callers (Wine running as root) write such a file anyway.
  facts->writable = !(basic.FileAttributes & FILE_ATTRIBUTE_READONLY);
  facts->links = standard.NumberOfLinks;
  if (facts->kind == PathKind::Regular) FillStampAndKeepings(handle, basic.FileAttributes, facts);
  return kNoError;
}

SystemError Facts(FolderHandle folder, const char16_t* name, FileFacts* facts) {
  *facts = FileFacts{};
  HANDLE handle = OpenForAttributes(folder, name);
  if (handle == INVALID_HANDLE_VALUE) {
    const SystemError error = LastError();
    return IsMissing(error.code) ? kNoError : error;
  }
  const SystemError status = FactsOf(handle, folder, name, facts);
  CloseHandle(handle);
  return status;
}

// An open file was checked to be itself when it was opened.
SystemError OpenFileFacts(FileHandle file, FileFacts* facts) {
  *facts = FileFacts{};
  FILE_BASIC_INFO basic;
  FILE_STANDARD_INFO standard;
  HANDLE handle = AsHandle(file);
  if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) ||
      !GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard)) {
    return LastError();
  }
  facts->kind = basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY       ? PathKind::Directory
                : basic.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT ? PathKind::Other
                                                                      : PathKind::Regular;
  facts->writable = !(basic.FileAttributes & FILE_ATTRIBUTE_READONLY);
  facts->links = standard.NumberOfLinks;
  if (facts->kind == PathKind::Regular) FillStampAndKeepings(handle, basic.FileAttributes, facts);
  return kNoError;
}

// The token's user, as a copy of its SID.
std::string UserId() {
  HANDLE token = nullptr;
  if (NtOpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token) < 0) return {};
  alignas(TOKEN_USER) char buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
  ULONG needed = 0;
  const NTSTATUS status = NtQueryInformationToken(token, TokenUser, buffer, sizeof buffer, &needed);
  CloseHandle(token);
  if (status < 0) return {};
  PSID sid = reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid;
  return std::string(static_cast<const char*>(sid), RtlLengthSid(sid));
}

PathKind KindAt(FolderHandle folder, const char16_t* name) {
  FileFacts facts;
  return Facts(folder, name, &facts).Failed() ? PathKind::Other : facts.kind;
}

// The attributes a deployment sets on a file, kept across saves; archive is
// set on every save, as the system does for a written file.
constexpr DWORD kKeptAttributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// The parts `information` names of an open handle's security descriptor,
// self-relative. The system's error is left for LastError.
bool SecurityOf(HANDLE handle, SECURITY_INFORMATION information, std::string& descriptor) {
  constexpr NTSTATUS kBufferTooSmall = static_cast<NTSTATUS>(0xC0000023);
  // Most descriptors fit the first guess, which spares a call to measure.
  descriptor.assign(512, '\0');
  ULONG needed = 0;
  NTSTATUS status;
  while ((status = NtQuerySecurityObject(handle, information, &descriptor[0],
                                         static_cast<ULONG>(descriptor.size()), &needed)) < 0) {
    if (status != kBufferTooSmall || needed <= descriptor.size()) {
      SetLastError(RtlNtStatusToDosError(status));
      return false;
    }
    descriptor.resize(needed);
  }
  descriptor.resize(RtlLengthSecurityDescriptor(&descriptor[0]));
  return true;
}

bool SetSecurity(HANDLE handle, const std::string& descriptor,
                 SECURITY_INFORMATION information = kKeptSecurity) {
  std::string copy = descriptor;  // the call takes it by a non-const pointer
  const NTSTATUS status = NtSetSecurityObject(handle, information, &copy[0]);
  if (status < 0) SetLastError(RtlNtStatusToDosError(status));
  return status >= 0;
}

// A descriptor as the library gives it to a file it makes: no entry with
// an execute right (Wine would make it a Unix execute bit). One it cannot
// read stays as it is.
std::string Executeless(const std::string& descriptor) {
  SecurityParts parts;
  return ReadSecurity(descriptor, parts) ? SelfRelative(WithoutExecute(parts)) : descriptor;
}

// The owner a security descriptor names, as a copy of its SID.
bool OwnerIn(const std::string& descriptor, std::string& owner) {
  PSID sid = nullptr;
  BOOLEAN defaulted = FALSE;
  if (RtlGetOwnerSecurityDescriptor(const_cast<char*>(descriptor.data()), &sid, &defaulted) < 0 ||
      !sid) {
    return false;
  }
  owner.assign(static_cast<const char*>(sid), RtlLengthSid(sid));
  return true;
}

// The owner of an open file or link.
bool OwnerOf(HANDLE handle, std::string& owner) {
  std::string descriptor;
  return SecurityOf(handle, OWNER_SECURITY_INFORMATION, descriptor) && OwnerIn(descriptor, owner);
}

// Whether `sid` is the local Administrators group (S-1-5-32-544) or the
// system (S-1-5-18).
bool IsAdministratorOrSystem(PSID sid) {
  std::string administrators = AdministratorsSid(), system = SystemSid();
  return RtlEqualSid(sid, &administrators[0]) || RtlEqualSid(sid, &system[0]);
}

// The owner of a file, from its security descriptor (under Wine a file of
// another Unix user's reads as owned by the anonymous logon, S-1-5-7).
void FillOwner(const std::string& descriptor, FileFacts* facts) {
  if (OwnerIn(descriptor, facts->owner)) {
    facts->ownedBySystem = IsAdministratorOrSystem(const_cast<char*>(facts->owner.data()));
  }
}

// A path as a save names it: the final path without the "\\?\" prefix.
std::wstring PlainPath(std::wstring final) {
  if (final.compare(0, 8, L"\\\\?\\UNC\\") == 0) return L"\\\\" + final.substr(8);
  if (final.compare(0, 4, L"\\\\?\\") == 0) return final.substr(4);
  return final;
}

// The system follows a chain of reparse points itself, so the facts are
// of the link at the name and of the chain's end. Where the system shows a
// link as a plain file (Wine), its maker cannot be told, and every open
// checks that the file is itself instead.
SystemError LinkAt(FolderHandle folder, const char16_t* folderPath, const char16_t* name,
                   LinkFacts* facts) {
  *facts = LinkFacts{};
  // The usual answer, no reparse point, from the directory entry alone.
  if (folder != kNoFolder) {
    const DWORD attributes =
        GetFileAttributesW(InFolder(folder, Wide(name)).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      return kNoError;
    }
  }
  HANDLE link = OpenAt(folder, name, FILE_READ_ATTRIBUTES | READ_CONTROL, kFileOpen, true);
  if (link == INVALID_HANDLE_VALUE) return kNoError;  // nothing there yet: no link
  FILE_BASIC_INFO basic;
  facts->isLink = GetFileInformationByHandleEx(link, FileBasicInfo, &basic, sizeof basic) &&
                  (basic.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
  if (facts->isLink && OwnerOf(link, facts->owner)) {
    facts->ownerTrusted = IsAdministratorOrSystem(const_cast<char*>(facts->owner.data()));
  }
  CloseHandle(link);
  if (!facts->isLink) return kNoError;
  const std::u16string path = folder == kNoFolder ? std::u16string(name)
                                                  : std::u16string(folderPath) + name;
  HANDLE end = CreateFileW(SystemPath(path.c_str()).c_str(), FILE_READ_ATTRIBUTES | READ_CONTROL,
                           kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (end == INVALID_HANDLE_VALUE) {
    facts->endError = LastError();
    return kNoError;
  }
  OwnerOf(end, facts->endOwner);
  const std::wstring final = FinalPath(end);
  const SystemError unnamed = LastError();
  CloseHandle(end);
  if (final.empty()) {
    facts->endError = SystemError{FileStatus::Failed, unnamed.code};
    return kNoError;
  }
  const std::wstring plain = PlainPath(final);
  facts->leadsTo.assign(reinterpret_cast<const char16_t*>(plain.c_str()), plain.size());
  return kNoError;
}

// Through the new file's own handle. Where both inherit all from the folder
// the descriptor is there already, which costs a fraction of setting it.
// Execute rights are never copied: Wine shows a file without execute bits
// with them, and would set the bits from them.
SystemError ApplyKeepings(FileHandle file, FolderHandle, const char16_t*,
                          const std::string& keepings) {
  DWORD attributes = 0;
  // Not the table's own keepings: nothing the system said.
  if (keepings.size() <= sizeof attributes) return SystemError{FileStatus::Failed, 0};
  keepings.copy(reinterpret_cast<char*>(&attributes), sizeof attributes);
  const std::string descriptor = Executeless(keepings.substr(sizeof attributes));
  std::string own;
  if ((!SecurityOf(AsHandle(file), kKeptSecurity, own) || Executeless(own) != descriptor) &&
      !SetSecurity(AsHandle(file), descriptor)) {
    return LastError();
  }
  // A new file has the archive mark already; only the others need a call.
  const DWORD kept = attributes & kKeptAttributes;
  if (kept) {
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = kept | FILE_ATTRIBUTE_ARCHIVE;
    if (!SetFileInformationByHandle(AsHandle(file), FileBasicInfo, &basic, sizeof basic)) {
      return LastError();
    }
  }
  return kNoError;
}

// Gives the lock file open as `lock` the security `wanted`. The handle the
// lock is taken through may not change it, so a second one is opened by
// name for that, and checked to be the same file.
SystemError GiveAccess(FileHandle lock, FolderHandle folder, const char16_t* lockName,
                       const SecurityParts& wanted) {
  HANDLE changer =
      OpenAt(folder, lockName, READ_CONTROL | WRITE_DAC | WRITE_OWNER, kFileOpen, false);
  if (changer == INVALID_HANDLE_VALUE) {
    changer = OpenAt(folder, lockName, READ_CONTROL | WRITE_DAC, kFileOpen, false);
  }
  if (changer == INVALID_HANDLE_VALUE) return LastError();
  uint64_t locked = 0, named = 0;
  const std::string given = SelfRelative(wanted);
  // The file's owner where this user may give it (an administrator), the
  // access list alone otherwise.
  const bool set = FileIndex(AsHandle(lock), &locked) && FileIndex(changer, &named) &&
                   locked == named &&
                   (SetSecurity(changer, given) ||
                    SetSecurity(changer, given, DACL_SECURITY_INFORMATION));
  const SystemError error = LastError();
  CloseHandle(changer);
  if (set) return kNoError;
  // Another file at the name than the one locked: nothing the system said.
  return locked != named ? SystemError{FileStatus::Failed, 0} : error;
}

// The lock file's access list is built from the parameter file's
// (WritersOnly), and checked at every open, as the file may have changed
// hands since. One this user may not change is still used where it opens
// to writers alone (Wine shows every list its own way, never as it was
// given). A missing file's writers are the lock file's owner alone, as its
// maker.
SystemError ShareWithWriters(FileHandle lock, FolderHandle folder, const char16_t* lockName,
                             const char16_t* name) {
  // A descriptor that does not read as one: nothing the system said.
  constexpr SystemError kUnread{FileStatus::Failed, 0};
  std::string descriptor;
  SecurityParts file, now;
  HANDLE handle = OpenForAttributes(folder, name);
  if (handle != INVALID_HANDLE_VALUE) {
    const bool known = SecurityOf(handle, kKeptSecurity, descriptor);
    const SystemError unknown = LastError();
    CloseHandle(handle);
    if (!known) return unknown;
    if (!ReadSecurity(descriptor, file)) return kUnread;
  } else if (const SystemError error = LastError(); !IsMissing(error.code)) {
    return error;
  }
  if (!SecurityOf(AsHandle(lock), kKeptSecurity, descriptor)) {
    return SystemError{FileStatus::Failed, LastError().code};
  }
  if (!ReadSecurity(descriptor, now)) return kUnread;
  if (handle == INVALID_HANDLE_VALUE) {
    file.owner = now.owner;
    file.daclPresent = true;
  }
  const SecurityParts wanted = WritersOnly(file);
  if (now.EveryoneMayDoAnything() == wanted.nullDacl &&
      AccessListBytes(now.dacl) == AccessListBytes(wanted.dacl)) {
    return kNoError;
  }
  const SystemError inLine = GiveAccess(lock, folder, lockName, wanted);
  return inLine.kind == FileStatus::AccessDenied && OpensOnlyTo(now, wanted) ? kNoError : inLine;
}

// A file time in the system's 100 ns units.
int64_t Ticks(const FILETIME& time) {
  return static_cast<int64_t>((static_cast<uint64_t>(time.dwHighDateTime) << 32) |
                              time.dwLowDateTime);
}

uint64_t FileTimeMilliseconds(const FILETIME& time) {
  return static_cast<uint64_t>(Ticks(time)) / 10000;
}

bool ListNames(FolderHandle folder, std::vector<FolderEntry>& entries) {
  entries.clear();
  if (folder == kNoFolder) return false;
  std::wstring pattern = InFolder(folder, L"*");
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(pattern.c_str(), &found);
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

// The file's index on its volume. The kernel's own query answers it alone;
// GetFileInformationByHandle also asks for the volume's serial number, which
// costs some systems (Wine) a hundred times more. The file is always named
// by one path, so the index tells its versions apart.
bool FileIndex(HANDLE file, uint64_t* index) {
  IO_STATUS_BLOCK io{};
  LARGE_INTEGER id{};
  constexpr int kFileInternalInformation = 6;
  if (NtQueryInformationFile(file, &io, &id, sizeof id,
                             static_cast<FILE_INFORMATION_CLASS>(kFileInternalInformation)) >= 0) {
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

// The slot's form of StampOf: why it failed, where it did (a folder fails
// no call, and is no regular file).
SystemError OpenFileStamp(FileHandle file, FileStamp* stamp) {
  SetLastError(ERROR_SUCCESS);
  if (StampOf(file, stamp)) return kNoError;
  return GetLastError() != ERROR_SUCCESS ? LastError() : SystemError{FileStatus::NotAFile, 0};
}

SystemError StampAt(FolderHandle folder, const char16_t* name, FileStamp* stamp) {
  HANDLE handle = OpenForAttributes(folder, name);
  if (handle == INVALID_HANDLE_VALUE) return LastError();
  // No regular file, or no stamp of it: the table's own finding, or why
  // the system gave none.
  SetLastError(ERROR_SUCCESS);
  const bool known = KindOfOpen(handle, folder, name) == PathKind::Regular &&
                     StampOf(reinterpret_cast<FileHandle>(handle), stamp);
  const SystemError unknown{FileStatus::Failed, static_cast<uint32_t>(GetLastError())};
  CloseHandle(handle);
  return known ? kNoError : unknown;
}

// One query by the folder's final path, which the system answers from its
// directory entry: no open, no index.
SystemError LookAt(FolderHandle folder, const char16_t* name, FileStamp* stamp) {
  if (folder == kNoFolder) return SystemError{FileStatus::Failed, 0};  // only an open folder is looked in
  const std::wstring path = InFolder(folder, Wide(name));
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return LastError();
  if (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) {
    return SystemError{FileStatus::NotAFile, 0};
  }
  *stamp = FileStamp{};
  stamp->size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  stamp->writeTime = Ticks(data.ftLastWriteTime);
  return kNoError;
}

int64_t FileClock() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  return Ticks(now);
}

// The system keeps byte-range locks for every process and, on a share,
// every computer; a holder's locks go with its handle or its death. A
// lock that waits is no use here: under Wine, LockFileEx on an OVERLAPPED
// event answers pending and the event is never signalled.
WaitResult TryLockByte(FileHandle file, uint64_t offset) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  if (LockFileEx(AsHandle(file), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                 &at)) {
    return WaitResult::Acquired;
  }
  const DWORD error = GetLastError();
  return error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? WaitResult::TimedOut
                                                                    : WaitResult::Failed;
}

void UnlockByte(FileHandle file, uint64_t offset) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  UnlockFileEx(AsHandle(file), 0, 1, 0, &at);
}

MutexHandle OpenSystemMutex(const char16_t* name) {
  return reinterpret_cast<MutexHandle>(CreateMutexW(nullptr, FALSE, Wide(name)));
}

WaitResult TrySystemMutex(MutexHandle mutex) {
  if (mutex == kNoMutex) return WaitResult::Failed;
  switch (WaitForSingleObject(reinterpret_cast<HANDLE>(mutex), 0)) {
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

// The lock's name for the folder of `path`, without its name space.
bool LockName(const char16_t* path, std::wstring& name) {
  std::wstring folder;
  if (!FinalFolderName(path, folder)) return false;
  static const wchar_t kHex[] = L"0123456789ABCDEF";
  name = L"Quelbrand-file-lock-";
  const uint64_t hash = FixedHash(folder);
  for (int shift = 60; shift >= 0; shift -= 4) name += kHex[(hash >> shift) & 0xF];
  return true;
}

// Child processes do not inherit the handle.
MutexHandle CreateOlderLock(const char16_t* path, bool global) {
  std::wstring lockName;
  if (!LockName(path, lockName)) return kNoMutex;
  const std::wstring name = (global ? L"Global\\" : L"Local\\") + lockName;
  EveryoneMayWait access;  // read by the call alone: the mutex keeps its own copy
  SECURITY_ATTRIBUTES attributes{sizeof attributes, &access.descriptor, FALSE};
  HANDLE mutex =
      CreateMutexExW(&attributes, name.c_str(), 0, SYNCHRONIZE | MUTEX_MODIFY_STATE);
  return mutex ? reinterpret_cast<MutexHandle>(mutex) : kNoMutex;
}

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
    .monotonicMilliseconds = MonotonicMilliseconds,
    .lastError = LastError,
    .uniqueNumber = system::UniqueNumber,
    .processId = system::ProcessId,
    .randomBytes = system::RandomBytes,
    .openFolder = OpenFolder,
    .closeFolder = CloseFolder,
    .folderMoved = FolderMoved,
    .openRead = OpenRead,
    .createExclusive = CreateExclusive,
    .openAppend = OpenAppend,
    .openExisting = OpenExisting,
    .fileSize = FileSize,
    .read = Read,
    .write = Write,
    .seek = Seek,
    .truncate = Truncate,
    .flush = Flush,
    .close = Close,
    .replace = Replace,
    .renameNew = RenameNew,
    .remove = Remove,
    .pathKind = KindAt,
    .fileFacts = Facts,
    .openFileFacts = OpenFileFacts,
    .userId = UserId,
    .linkAt = LinkAt,
    .applyKeepings = ApplyKeepings,
    .shareWithWriters = ShareWithWriters,
    .listFolder = ListNames,
    .fileStamp = OpenFileStamp,
    .pathStamp = StampAt,
    .lookAt = LookAt,
    .fileClock = FileClock,
    .tryLockByte = TryLockByte,
    .unlockByte = UnlockByte,
    .createMutex = OpenSystemMutex,
    .createOlderLock = CreateOlderLock,
    .tryMutex = TrySystemMutex,
    .releaseMutex = ReleaseSystemMutex,
    .closeMutex = CloseSystemMutex,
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

}  // namespace platform
