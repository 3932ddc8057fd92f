// Why a set may have failed, found by the tool itself with the library's
// own file code, for where the library's reasons cannot reach the tool:
// the library logs them beside the host's executable, and a user who may
// not write that folder gets no log at all. Each fact is one the library
// would meet at a save: a file it cannot read or write, a lock another
// process holds or this user may not open, a folder that takes no new
// file where one is needed. Reads only, and makes nothing that stays.
#pragma once

#include <string>
#include <vector>

namespace cli {

std::vector<std::string> DiagnoseSave(const std::u16string& parameterFile);

}  // namespace cli
