// Copies of a parameter file that could not be loaded, kept beside it
// before a save replaces it: "<file>.bak", then "<file>.1.bak" up to
// "<file>.9.bak". A copy is never overwritten, and none is made twice of
// the same bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "../files/file_io.h"

namespace paramstore {

constexpr int kKeptCopyNames = 10;

enum class KeepResult {
  AlreadyKept,  // a copy holds these bytes already
  Made,         // a new copy was made: `made` names it
  NoNameLeft,   // every name holds another copy
  Failed,       // the copy could not be written: `failure` says why
};

// The name of kept copy `index` (0 to kKeptCopyNames - 1) of the file `name`.
std::u16string KeptCopyName(const std::u16string& name, int index);

// Keeps `bytes`, the content of the file `name` in `folder`, as a copy
// beside it, with no wider access than `keepings` (the file's own, from
// platform::ReadFileKeepings; empty: only this process's user may read it).
KeepResult KeepCopy(const platform::Folder& folder, const std::u16string& name,
                    const std::vector<uint8_t>& bytes, const std::string& keepings,
                    std::u16string& made, platform::FileFailure& failure);

}  // namespace paramstore
