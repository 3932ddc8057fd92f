#include "side_file_list.h"

#include <algorithm>

#include "../../store/kept_copies.h"
#include "../../files/file_io.h"

namespace cli {
namespace {

struct Kind {
  const char* kind;
  const char* description;
};

const Kind kKeptCopy{"kept-copy", "kept copy of a file that did not load"};
const Kind kTemporary{"temporary",
                      "temporary file of a save that was cut short; a later set removes it"};
const Kind kCompleteCopy{"complete-copy",
                         "complete copy of a rewrite in place that was cut short; the library "
                         "reads it until the next set finishes the rewrite"};
const Kind kForeignCopy{"foreign",
                        "at the complete copy's name, but not made by this library, which "
                        "never reads it"};
const Kind kLock{"lock", "the lock saves take turns by; it stays in place, empty"};

bool IsKeptCopyName(const std::u16string& name, const std::u16string& entry) {
  for (int index = 0; index < paramstore::kKeptCopyNames; ++index) {
    if (entry == paramstore::KeptCopyName(name, index)) return true;
  }
  return false;
}

// What `entry` is to the library: a kept copy of `keptOf`, or one of the
// files that saves of `savedAs` make; null when neither is given or it is
// none of them.
const Kind* KindOf(const std::u16string& entry, const std::u16string* keptOf,
                   const std::u16string* savedAs, bool foreignCopy) {
  if (keptOf && IsKeptCopyName(*keptOf, entry)) return &kKeptCopy;
  if (!savedAs) return nullptr;
  const char16_t* name = savedAs->c_str();
  if (platform::IsTemporaryFileName(name, entry)) return &kTemporary;
  if (entry == platform::CompleteCopyName(name)) return foreignCopy ? &kForeignCopy : &kCompleteCopy;
  if (entry == platform::LockFileName(name)) return &kLock;
  return nullptr;
}

void AddFrom(const platform::Folder& folder, const std::u16string* keptOf,
             const std::u16string* savedAs, bool foreignCopy, std::vector<SideFile>& found) {
  std::vector<platform::FolderEntry> entries;
  if (!folder.os().listFolder(folder.handle(), entries)) return;
  for (const platform::FolderEntry& entry : entries) {
    if (const Kind* kind = KindOf(entry.name, keptOf, savedAs, foreignCopy)) {
      found.push_back({folder.PathOf(entry.name.c_str()), kind->kind, kind->description});
    }
  }
}

}  // namespace

std::vector<SideFile> ListSideFiles(const std::u16string& parameterFile, bool foreignCopy) {
  std::vector<SideFile> found;
  platform::Folder folder;
  std::u16string name;
  if (platform::OpenFolderOf(platform::SystemOs(), parameterFile.c_str(), folder, name).Failed()) {
    return found;
  }
  // Kept copies lie beside the name itself; a save's own files, the lock
  // among them, beside the file that a link at the name leads to.
  platform::LinkedFile linked;
  if (platform::FollowTrustedLink(folder, name.c_str(), linked).Failed()) {
    AddFrom(folder, &name, nullptr, foreignCopy, found);
  } else if (linked.folder == &folder) {
    AddFrom(folder, &name, &linked.name, foreignCopy, found);
  } else {
    AddFrom(folder, &name, nullptr, foreignCopy, found);
    AddFrom(*linked.folder, nullptr, &linked.name, foreignCopy, found);
  }
  std::sort(found.begin(), found.end(),
            [](const SideFile& a, const SideFile& b) { return a.path < b.path; });
  return found;
}

}  // namespace cli
