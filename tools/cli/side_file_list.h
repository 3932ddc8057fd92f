// The files the library makes beside the parameter file, found by the
// library's own names for them: the copies it keeps of a file that did
// not load, the temporary files and the complete copy that a save cut
// short leaves, and the lock file. Nothing else is listed, whatever its
// name looks like.
#pragma once

#include <string>
#include <vector>

namespace cli {

struct SideFile {
  std::u16string path;
  const char* kind;         // for scripts
  const char* description;  // for people
};

// In path order. `foreignCopy`: the read found a file at the complete
// copy's name that the library did not make (FileVerdict::foreignCopy).
std::vector<SideFile> ListSideFiles(const std::u16string& parameterFile, bool foreignCopy);

}  // namespace cli
