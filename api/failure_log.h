// The records that say why a call failed: after a failure record, one more
// with the step and the system's reason, once per episode, so that a host
// that polls does not grow the log without end.
#pragma once

#include "../platform/file_io.h"

namespace paramstore {

// Writes "<routine>: Reason: <step> failed, <reason> (code N)." unless the
// same reason was the last one written and no success came in between.
void LogReason(const char* routine, const platform::FileFailure& failure, const char16_t* path);
// The same, for a reason of the library's own (the file's content).
void LogReason(const char* routine, const char* step, const char* reason);
// A success ends the episode: the next failure is said again.
void EndFailureEpisode();

}  // namespace paramstore
