// Whether a folder takes new files, found by making one, as a save would
// make its temporary file, and removing it at once: what the system lets
// this user do, whatever the folder's attributes say. The file has the
// name of a save's temporary file, so that one left by a kill is removed
// by a later set as any other.
#pragma once

#include <string>

namespace cli {

// "takes new files", "refuses new files: <step> failed, <reason> (code N)"
// or "is missing", to follow "its folder".
std::string FolderNewFiles(const std::u16string& parameterFile);

}  // namespace cli
