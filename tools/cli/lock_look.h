// Whether the lock that saves take turns by is held right now: the lock
// file opened as a writer opens it and its byte tried once, never waited
// for, and let go at once, so that a look never holds a set up.
#pragma once

#include <string>

#include "../../files/file_io.h"

namespace cli {

enum class LockNow {
  NoLockFile,  // no set has been made here yet
  Free,
  Held,        // another process is inside a save or a lookup
  CannotTry,   // `failure` says why (this user may not open it, ...)
};

struct LockLook {
  LockNow state = LockNow::NoLockFile;
  platform::FileFailure failure;
};

LockLook LookAtLock(const std::u16string& parameterFile);

// "free now", "held now by another process", ... to follow the lock's name.
std::string LockWords(const LockLook& look);
// The same for scripts: "none", "free", "held", "cannot-try".
const char* LockStateName(LockNow state);

}  // namespace cli
