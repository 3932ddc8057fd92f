// What the tool finds out about the parameter file and the files beside it,
// once, for both of `show`'s forms (text for people, JSON for scripts).
// Reads only: nothing here writes or creates a file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

class XMLDocument;

namespace cli {

enum class FileState { Loaded, Missing, NotAFile, CannotRead, DoesNotLoad };

// The row (0 to 3) that selects the group of this name, or -1 for a group
// the library has no row for.
int32_t RowOfGroup(const char16_t* group);

// Loads the parameter file into `document` when it can, and says why not.
FileState LoadParameterFile(const std::u16string& parameterFile, XMLDocument& document);

// A file's size and last write time in local time ("2016-12-05 18:22:22");
// `known` is false when the size cannot be read, `written` empty when the
// time cannot.
struct FileStamp {
  bool known = false;
  uintmax_t size = 0;
  std::string written;
};
FileStamp StampOf(const std::filesystem::path& path);

// A file beside the parameter file that the library made, or that carries
// the file's name: `kind` for scripts, `description` for people.
struct SideFile {
  std::filesystem::path path;
  const char* kind;
  const char* description;
};
// In name order. The lock file is not among them: it stays for good and
// holds nothing.
std::vector<SideFile> ListSideFiles(const std::u16string& parameterFile);

}  // namespace cli
