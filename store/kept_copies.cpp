#include "kept_copies.h"

#include "../files/file_io.h"
#include "bytes_equal.h"

namespace paramstore {
namespace {

bool HoldsBytes(const platform::Folder& folder, const std::u16string& name,
                const std::vector<uint8_t>& bytes) {
  platform::RawBuffer kept;
  return !platform::ReadWholeFile(folder, name.c_str(), kept) &&
         kept.size() == bytes.size() && BytesEqual(kept.data(), bytes.data(), bytes.size());
}

}  // namespace

std::u16string KeptCopyName(const std::u16string& path, int index) {
  if (index == 0) return path + u".bak";
  return path + u"." + static_cast<char16_t>(u'0' + index) + u".bak";
}

KeepResult KeepCopy(const platform::Folder& folder, const std::u16string& path,
                    const std::vector<uint8_t>& bytes, const std::string& keepings,
                    std::u16string& made, platform::FileFailure& failure) {
  const platform::OsServices& os = folder.os();
  const platform::FolderHandle at = folder.handle();
  // A link at a copy's name is not a copy: it is passed over (and, being
  // there, its name is taken), never read or written through.
  for (int index = 0; index < kKeptCopyNames; ++index) {
    const std::u16string name = KeptCopyName(path, index);
    if (os.pathKind(at, name.c_str()) == platform::PathKind::Regular &&
        HoldsBytes(folder, name, bytes)) {
      return KeepResult::AlreadyKept;
    }
  }
  for (int index = 0; index < kKeptCopyNames; ++index) {
    const std::u16string name = KeptCopyName(path, index);
    if (os.pathKind(at, name.c_str()) != platform::PathKind::Missing) continue;
    failure = platform::WriteNewFile(folder, path.c_str(), name.c_str(), bytes.data(), bytes.size(),
                                     &keepings);
    // Another process took the name meanwhile.
    if (failure.Is(platform::FileStatus::Exists)) continue;
    if (failure) return KeepResult::Failed;
    made = name;
    return KeepResult::Made;
  }
  return KeepResult::NoNameLeft;
}

}  // namespace paramstore
