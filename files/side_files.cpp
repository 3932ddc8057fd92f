// The files a save makes beside the file it saves: their names, and the
// removal of temporary files that a killed process left behind.
#include <vector>

#include "file_failure.h"

namespace platform {
namespace {

constexpr char16_t kPrefix[] = u"~qb-";
constexpr char16_t kTemporarySuffix[] = u".tmp";
constexpr char16_t kCopySuffix[] = u".new";
constexpr char16_t kLockSuffix[] = u".lock";
constexpr char16_t kHex[] = u"0123456789abcdef";

void AppendHex(std::u16string& out, uint32_t value) {
  for (int shift = 28; shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xF];
}

// FNV-1a over the units of the file's name: the same name always gives the
// same prefix, and two files of one folder almost never share one.
uint32_t NameHash(const std::u16string& path, size_t start) {
  uint32_t hash = 2166136261u;
  for (size_t i = start; i < path.size(); ++i) {
    hash = (hash ^ (path[i] & 0xFF)) * 16777619u;
    hash = (hash ^ (path[i] >> 8)) * 16777619u;
  }
  return hash;
}

// The fixed part of every side name of the file `name`, "~qb-HHHHHHHH",
// hashed from its bare name (a path gives the same as its last part).
std::u16string SideStem(const char16_t* name) {
  const std::u16string full(name);
  std::u16string stem = kPrefix;
  AppendHex(stem, NameHash(full, NameStart(full)));
  return stem;
}

bool IsHexDigits(const std::u16string& text, size_t from, size_t count) {
  if (text.size() < from + count) return false;
  for (size_t i = from; i < from + count; ++i) {
    char16_t c = text[i];
    if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'))) return false;
  }
  return true;
}

}  // namespace

std::u16string TemporaryFileName(const char16_t* name, uint32_t number) {
  std::u16string temporary = SideStem(name);
  temporary += u'-';
  AppendHex(temporary, number);
  temporary += kTemporarySuffix;
  return temporary;
}

std::u16string CompleteCopyName(const char16_t* name) { return SideStem(name) + kCopySuffix; }

std::u16string LockFileName(const char16_t* name) {
  const std::u16string full(name);
  return full.substr(NameStart(full)) + kLockSuffix;
}

bool IsTemporaryFileName(const char16_t* name, const std::u16string& entry) {
  const std::u16string stem = SideStem(name) + u'-';
  const size_t suffixAt = stem.size() + 8;
  return entry.size() == suffixAt + 4 && entry.compare(0, stem.size(), stem) == 0 &&
         IsHexDigits(entry, stem.size(), 8) && entry.compare(suffixAt, 4, kTemporarySuffix) == 0;
}

void RemoveStaleTemporaryFiles(const Folder& folder, const char16_t* name,
                               unsigned olderThanMilliseconds) {
  const OsServices& os = folder.os();
  // Saves through a link make their temporaries beside the file it leads to.
  LinkedFile file;
  if (FollowTrustedLink(folder, name, file).Failed()) return;
  const FolderHandle where = file.folder->handle();
  std::vector<FolderEntry> entries;
  if (!os.listFolder(where, entries)) return;
  for (const FolderEntry& entry : entries) {
    if (entry.ageMilliseconds > olderThanMilliseconds &&
        IsTemporaryFileName(file.name.c_str(), entry.name)) {
      os.remove(where, entry.name.c_str());
    }
  }
}

}  // namespace platform
