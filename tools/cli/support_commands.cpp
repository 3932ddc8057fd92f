/*
 * Turns the lock's state and the result of a restore into printed lines and exit statuses. Both
 * commands leave the work to other functions and only choose the wording, the stream and the
 * status; a restore reports success on stdout and everything else on stderr.
 */
#include "support_commands.h"

#include <memory>

#include "../../log/log_file.h"
#include "../../xml/xml.h"
#include "console_text.h"
#include "file_verdict.h"
#include "lock_look.h"
#include "restore.h"

namespace cli {

int ShowLockStatus(const Places& places) {
  auto document = std::make_unique<XMLDocument>();
  // The document is needed only for judging whether the file loads, and is dropped on return.
  const int fileStatus = StatusOf(JudgeParameterFile(places.parameterFile, *document));
  const LockLook lock = LookAtLock(places.parameterFile);
  Print(stdout, "lock of %s: %s\n", Utf8(places.parameterFile).c_str(), LockWords(lock).c_str());
  // The lock line is printed either way, but trouble with the file outranks the lock: a free lock
  // beside a file that does not load still returns the file's status.
  if (fileStatus != kOk) return fileStatus;
  return lock.state == LockNow::Free || lock.state == LockNow::NoLockFile ? kOk : kNo;
}

int RestoreFile(const Places& places, const std::u16string& copyName) {
  LogFile log(platform::SystemOs());
  const RestoreOutcome outcome =
      RestoreKeptCopy(platform::SystemOs(), log, places.parameterFile, copyName);
  switch (outcome.kind) {
    case RestoreOutcome::Restored:
      Print(stdout, "restored %s from %s (%s bytes)\n", Utf8(places.parameterFile).c_str(),
            Utf8(copyName).c_str(), std::to_string(outcome.bytes).c_str());
      // An empty keptAs means no new copy was made, so there is no name to tell.
      if (!outcome.keptAs.empty()) {
        Print(stdout, "the file it replaced is kept as %s\n", Utf8(outcome.keptAs).c_str());
      }
      return kOk;
    case RestoreOutcome::NotAKeptCopy:
      Print(stderr, "quelbrand: %s is not the name of a kept copy (Quelbrand.xml.bak, "
            "Quelbrand.xml.1.bak to Quelbrand.xml.9.bak)\n", Utf8(copyName).c_str());
      return kUsage;
    case RestoreOutcome::NoCopy:
      Print(stderr, "quelbrand: no kept copy %s: %s\n", Utf8(copyName).c_str(), outcome.why.c_str());
      return kNoFile;
    // Leaves the switch for the shared refusal message below, which carries the reason
    // RestoreKeptCopy gave.
    case RestoreOutcome::Refused:
      break;
  }
  Print(stderr, "quelbrand: not restored: %s\n", outcome.why.c_str());
  return kNo;
}

}  // namespace cli
