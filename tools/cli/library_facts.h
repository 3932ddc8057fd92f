// What `quelbrand path` says of a library file, so that a support person
// sees at once whether it is the build a host can load: its width, read
// from the file's own header, and on Windows its version resource.
#pragma once

#include <string>

namespace cli {

// "x86, for 32-bit hosts, version 1.0.0", "x86-64", "missing", "not a
// library: ..." and the like.
std::string DescribeLibrary(const std::u16string& path);

}  // namespace cli
