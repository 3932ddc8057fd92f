// Small facts the tool tells of the files it reports on, the same for both
// of `show`'s forms (text for people, JSON for scripts). Reads only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace cli {

// The row (0 to 3) that selects the group of this name, or -1 for a group
// the library has no row for.
int32_t RowOfGroup(const char16_t* group);

// A file's size and last write time in local time ("2016-12-05 18:22:22");
// `known` is false when the size cannot be read, `written` empty when the
// time cannot.
struct FileStamp {
  bool known = false;
  uintmax_t size = 0;
  std::string written;
};
FileStamp StampOf(const std::filesystem::path& path);

// `path` as the tool names it: its bare name where it lies beside the
// parameter file, as nearly every side file does; its whole path where a
// link at the file's name led elsewhere.
std::u16string ShownName(const std::u16string& parameterFile, const std::u16string& path);

}  // namespace cli
