// Where the file tools note why they failed, for LastFileFailure(). Private
// to platform/.
#pragma once

#include "file_io.h"

namespace platform {

// Notes why `step` failed, from the system's own word, and answers false.
bool Fail(const char* step);
// The same, where the call answered a status of its own.
bool Fail(const char* step, FileStatus status);
// Where the system reported no error, but the outcome says what went wrong.
bool FailBecause(const char* step, FileStatus kind);


// Where the file's own name starts in `path`: after the last separator.
// Windows takes both slashes.
size_t NameStart(const std::u16string& path);

}  // namespace platform
