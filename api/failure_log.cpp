/*
 * Turns a failed step and its cause into one line of text and logs it only when it differs from
 * the line logged last. Both LogReason forms end in the same comparison, and EndFailureEpisode
 * empties the remembered text. That text is shared by the whole process and has no lock of its
 * own, so callers must take turns.
 */
#include "failure_log.h"

#include <string>

#include "../log/log_file.h"

namespace paramstore {
namespace {

std::string lastReason;

// The reason for `failure` at `path`, as the record words it.
const char* ReasonText(const platform::FileFailure& failure, const char16_t* path) {
  // Windows refuses to replace a folder as it refuses a held file: the
  // folder itself tells the two apart.
  if (platform::Os().pathKind(platform::kNoFolder, path) == platform::PathKind::Directory) return "a folder at that name";
  // Without a default, a compiler can point out a status that has no words yet; Failed leaves the
  // switch for the general answer.
  switch (failure.error.kind) {
    case platform::FileStatus::Ok:
      return "no reason given";
    case platform::FileStatus::NotFound:
      return "not found";
    case platform::FileStatus::Exists:
      return "a file of that name is in the way";
    case platform::FileStatus::Busy:
      return "held by another process";
    case platform::FileStatus::AccessDenied:
      return "access denied";
    case platform::FileStatus::DiskFull:
      return "disk full";
    case platform::FileStatus::PathTooLong:
      return "path too long";
    case platform::FileStatus::IsFolder:
      return "a folder at that name";
    case platform::FileStatus::NotAFile:
      return "a link or something else that is no regular file at that name";
    case platform::FileStatus::OutOfMemory:
      return "out of memory";
    case platform::FileStatus::Failed:
      break;
  }
  return "the system refused";
}

}  // namespace

void LogReason(const char* routine, const char* step, const char* reason) {
  const std::string text = std::string(step) + " failed, " + reason;
  // The routine is not compared, so a reason logged for OpenXMLFile is not repeated for SetTime.
  // Only one text is remembered: reasons that alternate are written every time.
  if (text == lastReason) return;
  lastReason = text;
  LogRecord(routine, "Reason: %s.", text.c_str());
}

void LogReason(const char* routine, const platform::FileFailure& failure, const char16_t* path) {
  // The code is part of the compared text, so the same words with another code make a new record.
  const std::string reason =
      std::string(ReasonText(failure, path)) + " (code " + std::to_string(failure.error.code) + ")";
  LogReason(routine, failure.step, reason.c_str());
}

void EndFailureEpisode() { lastReason.clear(); }

}  // namespace paramstore
