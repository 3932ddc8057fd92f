/*
 * Turns a failed file operation into one line of text: the step, the reason in words and the
 * system's code. For example, step "open" with AccessDenied and code 5 gives "open failed, access
 * denied (code 5)".
 */
#include "failure_text.h"

namespace cli {
namespace {

// The reasons in the words of the library's failure records.
const char* ReasonText(platform::FileStatus kind) {
  // There is no default case, so a compiler can warn when a new status lacks its text; Failed and
  // unlisted values share the last return.
  switch (kind) {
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

std::string DescribeFailure(const platform::FileFailure& failure) {
  // A null step becomes empty text, since a std::string cannot be built from null.
  return std::string(failure.step ? failure.step : "") + " failed, " +
         ReasonText(failure.error.kind) + " (code " + std::to_string(failure.error.code) + ")";
}

}  // namespace cli
