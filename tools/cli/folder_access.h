// Whether a folder takes new files, asked of the system without making one,
// so that `path` can tell a support person why the library rewrites the
// file in place there (no temporary file, no kept copy can be made).
#pragma once

#include <string>

namespace cli {

// "takes new files", "refuses new files (...)" or "is missing", to follow
// "its folder".
std::string FolderNewFiles(const std::u16string& folder);

}  // namespace cli
