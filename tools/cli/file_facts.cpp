#include "file_facts.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>
#include <system_error>

#include "../../platform/file_io.h"
#include "../../xml/xml.h"
#include "arguments.h"
#include "fs_paths.h"

namespace cli {
namespace fs = std::filesystem;

namespace {

struct Kind {
  const char* kind;
  const char* description;
};

// What a file beside the parameter file is to the library, or null when it
// is none of its side files: the copies kept of a file that did not load
// ("Quelbrand.xml.bak", ".N.bak"), the temporary files of saves that were
// cut short and the complete copy of a rewrite in place (both named by the
// library's rule, "~qb-<hash>-<n>.tmp" and "~qb-<hash>.new"). Other names
// that begin with the file's own are listed too, as not the library's.
const Kind* SideFileKind(const std::u16string& parameterFile, const std::u16string& name) {
  static const Kind kKeptCopy{"kept-copy", "kept copy of a file that did not load"};
  static const Kind kForeign{"foreign", "not made by this library"};
  static const Kind kTemporary{
      "temporary", "temporary file of a save that was cut short; a later set removes it"};
  static const Kind kCompleteCopy{
      "complete-copy",
      "complete copy of a rewrite in place that was cut short; the library reads it until the "
      "next set finishes the rewrite"};
  const std::u16string prefix = FromPath(ToPath(parameterFile).filename()) + u".";
  if (name == platform::LockFileName(parameterFile.c_str())) return nullptr;
  if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0) {
    return name.ends_with(u".bak") ? &kKeptCopy : &kForeign;
  }
  if (platform::IsTemporaryFileName(parameterFile.c_str(), name)) return &kTemporary;
  if (FromPath(ToPath(platform::CompleteCopyName(parameterFile.c_str())).filename()) == name) {
    return &kCompleteCopy;
  }
  return nullptr;
}

}  // namespace

int32_t RowOfGroup(const char16_t* group) {
  for (int32_t row = 0; row < kProductRows; ++row) {
    if (std::u16string_view(group) == kProductCodes[row]) return row;
  }
  return -1;
}

FileState LoadParameterFile(const std::u16string& parameterFile, XMLDocument& document) {
  std::error_code error;
  fs::file_status status = fs::status(ToPath(parameterFile), error);
  if (!fs::exists(status)) return FileState::Missing;
  if (!fs::is_regular_file(status)) return FileState::NotAFile;
  if (document.LoadFile(parameterFile.c_str())) return FileState::Loaded;
  // A file the loader could not even open is a matter of rights or of
  // another program holding it, not of its contents.
  return std::ifstream(ToPath(parameterFile), std::ios::binary) ? FileState::DoesNotLoad
                                                                : FileState::CannotRead;
}

FileStamp StampOf(const fs::path& path) {
  FileStamp stamp;
  std::error_code error;
  stamp.size = fs::file_size(path, error);
  if (error) return stamp;
  stamp.known = true;
  auto written = fs::last_write_time(path, error);
  if (error) return stamp;
  std::time_t seconds =
      std::chrono::system_clock::to_time_t(std::chrono::file_clock::to_sys(written));
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &seconds);
#else
  localtime_r(&seconds, &local);
#endif
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  stamp.written = text;
  return stamp;
}

std::vector<SideFile> ListSideFiles(const std::u16string& parameterFile) {
  const fs::path file = ToPath(parameterFile);
  std::vector<SideFile> found;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(file.parent_path(), error)) {
    const Kind* kind = SideFileKind(parameterFile, FromPath(entry.path().filename()));
    if (kind) found.push_back({entry.path(), kind->kind, kind->description});
  }
  std::sort(found.begin(), found.end(),
            [](const SideFile& a, const SideFile& b) { return a.path < b.path; });
  return found;
}

}  // namespace cli
