/*
 * Turns group names and paths into the short facts that the reports print, keeping no state
 * between calls. A group name becomes its index in the product table, and a path becomes a size
 * with a local write time or the form it is shown in. A file that cannot be examined comes back as
 * a partly filled stamp, so a report can go on without it.
 */
#include "file_facts.h"

#include <chrono>
#include <ctime>
#include <system_error>

#include "../../platform/os.h"
#include "arguments.h"

namespace cli {
namespace fs = std::filesystem;

namespace {

// Where the file's own name starts in `path`: after the last separator
// (Windows takes both slashes).
size_t NameStart(const std::u16string& path) {
  const std::u16string separators{u'/', platform::SystemOs().pathSeparator};
  const size_t separator = path.find_last_of(separators);
  return separator == std::u16string::npos ? 0 : separator + 1;
}

}  // namespace

int32_t RowOfGroup(const char16_t* group) {
  for (int32_t row = 0; row < kProductRows; ++row) {
    if (std::u16string_view(group) == kProductCodes[row]) return row;
  }
  return -1;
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

std::u16string ShownName(const std::u16string& parameterFile, const std::u16string& path) {
  const size_t nameStart = NameStart(parameterFile);
  // Both tests are needed: beside /d/Quelbrand.xml, /d/Quelbrand.xml.bak is shown bare, while
  // /e/Quelbrand.xml has the same name offset, 3, but another folder, and stays whole.
  const bool beside = NameStart(path) == nameStart &&
                      path.compare(0, nameStart, parameterFile, 0, nameStart) == 0;
  return beside ? path.substr(nameStart) : path;
}

}  // namespace cli
