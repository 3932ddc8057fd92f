// The tool's exit statuses, the same for every command, so that scripts
// can tell a "no" from a broken installation.
#pragma once

namespace cli {

enum Status : int {
  kOk = 0,
  kNo = 1,         // the answer was no: not stored, not found
  kUsage = 2,      // the command line is wrong
  kNoLibrary = 3,  // the library cannot be loaded, or lacks the function
  kNoFile = 4,     // the parameter file is missing, does not load or cannot be read
  kHeld = 5,       // another process holds the parameter file now: worth a try later
};

}  // namespace cli
