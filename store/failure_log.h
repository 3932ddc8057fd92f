// The records that say why a call failed: after a failure record, one more
// with the step and the system's reason, once per episode, so that a host
// that polls does not grow the log without end.
#pragma once

#include <string>

#include "../log/log_file.h"

namespace paramstore {

// `failure` in the words of the failure records: "<step> failed, <reason>
// (code N)". The tool words what it finds the same way.
std::string FailureText(const platform::FileFailure& failure);

class FailureLog {
 public:
  explicit FailureLog(LogFile& log) : log(log) {}

  // Writes "<routine>: Reason: <step> failed, <reason> (code N)." for
  // `failure`, as it was met where it happened, unless the same reason was
  // the last one written and no success came in between.
  void Say(const char* routine, const platform::FileFailure& failure);
  // The same, for a reason of the library's own (the file's content).
  void Say(const char* routine, const char* step, const char* reason);
  // A success ends the episode: the next failure is said again.
  void EndEpisode() { lastReason.clear(); }

 private:
  void Record(const char* routine, const std::string& text);

  LogFile& log;
  std::string lastReason;
};

}  // namespace paramstore
