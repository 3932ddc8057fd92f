#include "file_facts.h"

#include <chrono>
#include <ctime>
#include <system_error>

#include "../../platform/path_name.h"
#include "arguments.h"

namespace cli {
namespace fs = std::filesystem;

int32_t RowOfGroup(const char16_t* group) {
  for (int32_t row = 0; row < paramstore::kProductCount; ++row) {
    if (std::u16string_view(group) == paramstore::ProductCodes[row]) return row;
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
  const size_t nameStart = platform::NameStart(parameterFile);
  const bool beside = platform::NameStart(path) == nameStart &&
                      path.compare(0, nameStart, parameterFile, 0, nameStart) == 0;
  return beside ? path.substr(nameStart) : path;
}

}  // namespace cli
