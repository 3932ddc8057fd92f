#include "failure_log.h"

#include <string>

namespace paramstore {
namespace {

// The reason for `failure`, as the record words it.
const char* ReasonText(const platform::FileFailure& failure) {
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

void FailureLog::Say(const char* routine, const char* step, const char* reason) {
  Record(routine, std::string(step) + " failed, " + reason);
}

void FailureLog::Record(const char* routine, const std::string& text) {
  if (text == lastReason) return;
  lastReason = text;
  log.Record(routine, "Reason: %s.", text.c_str());
}

std::string FailureText(const platform::FileFailure& failure) {
  std::string text =
      std::string(failure.step ? failure.step : "") + " failed, " + ReasonText(failure);
  // A refusal of the library's own (a read-only mark seen before any write,
  // a write the disk took nothing of) has no system code, and 0 is no
  // failure's code on either system: such a reason names none.
  if (failure.error.code != 0) text += " (code " + std::to_string(failure.error.code) + ")";
  return text;
}

void FailureLog::Say(const char* routine, const platform::FileFailure& failure) {
  Record(routine, FailureText(failure));
}

}  // namespace paramstore
