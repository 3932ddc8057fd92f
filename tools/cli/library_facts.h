// What `quelbrand path` says of a library file, so that a support person
// sees at once whether it is the build a host can load: its width, read
// from the file's own header, and on Windows its version resource.
#pragma once

#include <string>

namespace cli {

// "x86, for 32-bit hosts, version 1.1.0" (the FileVersion of the file
// looked at), "x86-64", "missing", "not a library: ..." and the like;
// `isLibrary` false for a path where no library of any processor lies.
struct LibraryFacts {
  std::string words;
  bool isLibrary = false;
};
LibraryFacts DescribeLibrary(const std::u16string& path);

}  // namespace cli
