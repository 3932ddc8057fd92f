// Why one of the tool's own calls through the library failed, in the
// library's words: the library explains every failure in the log beside the
// host's executable, here the tool's Lumo.log. The tool notes where that log
// ends before the call and reads back the reasons the call added, so that no
// export is needed for them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cli {

class CallLog {
 public:
  // Notes where the log at `path` ends now (nothing yet when it is missing).
  explicit CallLog(const std::u16string& path);
  // The reasons logged since, each as the library wrote it after "Reason: ",
  // "<step> failed, <reason> (code N)", without the full stop.
  std::vector<std::string> Reasons() const;

 private:
  std::u16string path_;
  uintmax_t start_ = 0;
};

}  // namespace cli
