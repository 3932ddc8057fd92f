// Copies of a parameter file that could not be loaded, kept beside it
// before a save replaces it: "<file>.bak", then "<file>.1.bak" up to
// "<file>.9.bak". A copy is never overwritten, and none is made twice of
// the same bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace paramstore {

constexpr int kKeptCopyNames = 10;

enum class KeepResult {
  AlreadyKept,  // a copy holds these bytes already
  Made,         // a new copy was made: `made` names it
  NoNameLeft,   // every name holds another copy
  Failed,       // the copy could not be written (platform::LastFileFailure says why)
};

KeepResult KeepCopy(const std::u16string& path, const std::vector<uint8_t>& bytes,
                    std::u16string& made);

}  // namespace paramstore
