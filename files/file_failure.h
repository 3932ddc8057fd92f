// How the file tools word a failure where it happens, as a value handed
// back to the caller. Private to platform/.
#pragma once

#include "../platform/path_name.h"
#include "file_io.h"

namespace platform {

// `step` failed on `path` for `error`, as the failed call answered it.
FileFailure Failure(const char* step, SystemError error, std::u16string path);
// Where the system reported no error, but the outcome says what went wrong
// (a short write on a full disk, a check of the library's own).
FileFailure FailureBecause(const char* step, FileStatus kind, std::u16string path);

// `step` on `name` in `folder` refused for `error`: a refusal that Windows
// gives a folder as it gives a held file is told apart by one look at the
// name, where it happened.
FileFailure RefusedAt(const Folder& folder, const char16_t* name, const char* step,
                      SystemError error);

// Writes all of `data` to `file` and flushes it to the disk.
FileFailure WriteAndFlush(const ScopedFile& file, const uint8_t* data, size_t size);

}  // namespace platform
