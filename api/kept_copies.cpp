/*
 * Looks through a fixed row of names beside the file for a copy with the same bytes, and writes
 * one at the first free name if there is none.
 */
#include "kept_copies.h"

#include <cstring>

#include "../platform/file_io.h"

namespace paramstore {
namespace {

bool HoldsBytes(const std::u16string& name, const std::vector<uint8_t>& bytes) {
  platform::RawBuffer kept;
  // A copy that cannot be read counts as different, so its name stays taken and another copy is
  // made.
  return platform::ReadWholeFile(name.c_str(), kept) == platform::ReadResult::Ok &&
         kept.size() == bytes.size() &&
         (bytes.empty() || std::memcmp(kept.data(), bytes.data(), bytes.size()) == 0);
}

// The name of copy `index` (0 to 9) of the file at `path`.
std::u16string KeptCopyName(const std::u16string& path, int index) {
  if (index == 0) return path + u".bak";
  return path + u"." + static_cast<char16_t>(u'0' + index) + u".bak";
}

}  // namespace

KeepResult KeepCopy(const std::u16string& path, const std::vector<uint8_t>& bytes,
                    std::u16string& made) {
  const platform::OsServices& os = platform::Os();
  // All names are searched before one is taken: with ".bak" gone and the bytes in ".1.bak", a
  // single pass would make a second copy.
  for (int index = 0; index < kKeptCopyNames; ++index) {
    const std::u16string name = KeptCopyName(path, index);
    if (os.pathKind(name.c_str()) != platform::PathKind::Missing && HoldsBytes(name, bytes)) {
      return KeepResult::AlreadyKept;
    }
  }
  for (int index = 0; index < kKeptCopyNames; ++index) {
    const std::u16string name = KeptCopyName(path, index);
    if (os.pathKind(name.c_str()) != platform::PathKind::Missing) continue;
    platform::FileStatus status = platform::WriteNewFile(name.c_str(), bytes.data(), bytes.size());
    if (status == platform::FileStatus::Exists) continue;  // another process took the name meanwhile
    if (status != platform::FileStatus::Ok) return KeepResult::Failed;
    // Set only for a copy made here, so a caller whose save fails removes no older one.
    made = name;
    return KeepResult::Made;
  }
  return KeepResult::NoNameLeft;
}

}  // namespace paramstore
