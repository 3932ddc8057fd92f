/*
 * Puts a kept copy back in stages: check its name, read it into memory, take the write lock, keep
 * the current file, replace it. A stage that fails returns at once, so the replacement is reached
 * only when everything before it has succeeded. The lock object lives until the function returns,
 * which puts the keeping and the replacing under one lock.
 */
#include "restore.h"

#include <vector>

#include "../../store/failure_log.h"
#include "../../store/file_lock.h"
#include "../../store/kept_copies.h"

namespace cli {
namespace {

// The kind stays at its default, Refused; a caller that needs another kind sets it afterwards.
RestoreOutcome Refused(std::string why) {
  RestoreOutcome outcome;
  outcome.why = std::move(why);
  return outcome;
}

}  // namespace

RestoreOutcome RestoreKeptCopy(const platform::OsServices& os, LogFile& log,
                               const std::u16string& parameterFile, const std::u16string& copyName) {
  platform::Folder folder;
  std::u16string name;
  const platform::SystemError opened = platform::OpenFolderOf(os, parameterFile.c_str(), folder, name);
  // The name must equal one of the names derived from the parameter file's own, so a path or an
  // unrelated file in the folder is turned down before it is read.
  bool known = false;
  for (int index = 0; index < paramstore::kKeptCopyNames; ++index) {
    known = known || copyName == paramstore::KeptCopyName(name, index);
  }
  if (!known) {
    RestoreOutcome outcome;
    outcome.kind = RestoreOutcome::NotAKeptCopy;
    return outcome;
  }
  if (opened.Failed()) return Refused(paramstore::FailureText({"open the folder", opened, parameterFile}));
  // The copy is read whole before the parameter file is touched, so a missing or unreadable copy
  // leaves that file as it was.
  platform::RawBuffer copy;
  if (platform::FileFailure unread = platform::ReadWholeFile(folder, copyName.c_str(), copy)) {
    RestoreOutcome outcome = Refused(paramstore::FailureText(unread));
    if (unread.Is(platform::FileStatus::NotFound)) outcome.kind = RestoreOutcome::NoCopy;
    return outcome;
  }

  paramstore::FileLockState lockState(os);
  paramstore::FileLock lock(lockState, log, folder, name.c_str(), parameterFile,
                            paramstore::FileLock::Purpose::Write, "Restore");
  if (!lock.MayWrite()) {
    return Refused(std::string(lock.WhyNotStep()) + " failed, " + lock.WhyNotReason());
  }
  // This has to come before the read below, or a half-written file could be what gets kept as the
  // current one.
  if (!platform::FinishInterruptedRewrite(folder, name.c_str())) {
    return Refused("finishing the interrupted save failed; a set finishes it when it can");
  }
  RestoreOutcome outcome;
  platform::RawBuffer current;
  platform::FileFailure unread = platform::ReadWholeFile(folder, name.c_str(), current);
  // A missing parameter file is no obstacle: there is nothing to keep, keptAs stays empty and the
  // copy is still put in place.
  if (unread && !unread.Is(platform::FileStatus::NotFound)) {
    return Refused(paramstore::FailureText(unread));
  }
  if (!unread) {
    std::string keepings;
    platform::ReadFileKeepings(folder, name.c_str(), keepings);
    const std::vector<uint8_t> bytes(current.data(), current.data() + current.size());
    platform::FileFailure failure;
    // Without a kept copy of these bytes the replacement would lose them, so both failing results
    // stop here.
    switch (paramstore::KeepCopy(folder, name, bytes, keepings, outcome.keptAs, failure)) {
      case paramstore::KeepResult::Made:
      case paramstore::KeepResult::AlreadyKept:
        break;
      case paramstore::KeepResult::NoNameLeft:
        return Refused("every name for a kept copy is taken, so the current file could not be "
                       "kept; remove old copies");
      case paramstore::KeepResult::Failed:
        return Refused(paramstore::FailureText(failure));
    }
  }
  if (platform::FileFailure failed =
          platform::ReplaceFileContents(folder, name.c_str(), copy.data(), copy.size())) {
    return Refused(paramstore::FailureText(failed));
  }
  outcome.kind = RestoreOutcome::Restored;
  outcome.bytes = copy.size();
  return outcome;
}

}  // namespace cli
