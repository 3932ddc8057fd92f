#include "folder_access.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#endif

#include "../../platform/text.h"

namespace cli {

#ifdef _WIN32
// The folder opened for FILE_ADD_FILE alone and closed at once: the system
// checks the right to add a file as a save would need it, and nothing is
// made. (Wine grants the open wherever the folder exists; it refuses only
// the file itself.)
std::string FolderNewFiles(const std::u16string& folder) {
  HANDLE handle = CreateFileW(reinterpret_cast<const wchar_t*>(folder.c_str()), FILE_ADD_FILE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle != INVALID_HANDLE_VALUE) {
    CloseHandle(handle);
    return "takes new files";
  }
  const DWORD code = GetLastError();
  if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return "is missing";
  const char* reason = code == ERROR_ACCESS_DENIED    ? "access denied"
                       : code == ERROR_WRITE_PROTECT  ? "the disk is write-protected"
                       : code == ERROR_SHARING_VIOLATION ? "held by another program"
                                                        : "refused";
  return std::string("refuses new files (") + reason + ", code " + std::to_string(code) + ")";
}
#else
// The effective user's right to add a name (write and search), as the
// kernel would check it at a create; a read-only mount and an immutable
// folder answer no even to root.
std::string FolderNewFiles(const std::u16string& folder) {
  std::string path;
  platform::ToUtf8(folder.c_str(), path);
  const char* where = path.empty() ? "." : path.c_str();
  if (faccessat(AT_FDCWD, where, W_OK | X_OK, AT_EACCESS) == 0) return "takes new files";
  const int code = errno;
  if (code == ENOENT || code == ENOTDIR) return "is missing";
  return std::string("refuses new files (") + std::strerror(code) + ", code " + std::to_string(code) +
         ")";
}
#endif

}  // namespace cli
