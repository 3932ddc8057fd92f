/*
 * Picks out the failure reasons that were appended to a log after a CallLog was made. Make the
 * object before the call to be explained and ask for Reasons after it. Each request reads the file
 * again from the same offset.
 */
#include "call_log.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include "fs_paths.h"

namespace cli {

CallLog::CallLog(const std::u16string& path) : path_(path) {
  std::error_code error;
  start_ = std::filesystem::file_size(ToPath(path_), error);
  // On an error file_size gives the largest value, not 0.
  if (error) start_ = 0;
}

std::vector<std::string> CallLog::Reasons() const {
  std::vector<std::string> reasons;
  // Binary mode keeps offsets in bytes, matching file_size.
  std::ifstream log(ToPath(path_), std::ios::binary);
  if (!log || !log.seekg(static_cast<std::streamoff>(start_))) return reasons;
  const std::string added((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  // One record a line: the time, the routine, then "Reason: TEXT." for a reason.
  static const std::string kMarker = ": Reason: ";
  size_t lineStart = 0;
  while (lineStart < added.size()) {
    size_t lineEnd = added.find('\n', lineStart);
    // A last line without a newline still counts.
    if (lineEnd == std::string::npos) lineEnd = added.size();
    std::string line = added.substr(lineStart, lineEnd - lineStart);
    lineStart = lineEnd + 1;
    size_t marker = line.find(kMarker);
    if (marker == std::string::npos) continue;
    std::string reason = line.substr(marker + kMarker.size());
    while (!reason.empty() && (reason.back() == '\r' || reason.back() == '.')) reason.pop_back();
    reasons.push_back(reason);
  }
  return reasons;
}

}  // namespace cli
