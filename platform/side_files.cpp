// The files a save makes beside the file it saves: their names, and the
// removal of temporary files that a killed process left behind.
#include <vector>

#include "file_io.h"

namespace platform {
namespace {

constexpr char16_t kPrefix[] = u"~qb-";
constexpr char16_t kTemporarySuffix[] = u".tmp";
constexpr char16_t kCopySuffix[] = u".new";
constexpr char16_t kHex[] = u"0123456789abcdef";

// Where the file's own name starts: after the last separator. Windows takes
// both slashes.
size_t NameStart(const std::u16string& path) {
  size_t separator = path.find_last_of(Os().pathSeparator == u'\\' ? u"\\/" : u"/");
  return separator == std::u16string::npos ? 0 : separator + 1;
}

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

// The folder part of `path` (separator included) and the fixed part of
// every side name of it, "~qb-HHHHHHHH".
std::u16string SideStem(const char16_t* path, bool withFolder) {
  const std::u16string full(path);
  const size_t start = NameStart(full);
  std::u16string stem = withFolder ? full.substr(0, start) : std::u16string();
  stem += kPrefix;
  AppendHex(stem, NameHash(full, start));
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

std::u16string TemporaryFileName(const char16_t* path, uint32_t number) {
  std::u16string name = SideStem(path, true);
  name += u'-';
  AppendHex(name, number);
  name += kTemporarySuffix;
  return name;
}

std::u16string CompleteCopyName(const char16_t* path) {
  return SideStem(path, true) + kCopySuffix;
}

bool IsTemporaryFileName(const char16_t* path, const std::u16string& name) {
  const std::u16string stem = SideStem(path, false) + u'-';
  const size_t suffixAt = stem.size() + 8;
  return name.size() == suffixAt + 4 && name.compare(0, stem.size(), stem) == 0 &&
         IsHexDigits(name, stem.size(), 8) && name.compare(suffixAt, 4, kTemporarySuffix) == 0;
}

void RemoveStaleTemporaryFiles(const char16_t* path, unsigned olderThanMilliseconds) {
  const OsServices& os = Os();
  std::u16string target;
  if (os.resolveLinks(path, target) != FileStatus::Ok) return;
  const std::u16string folderWithSeparator = target.substr(0, NameStart(target));
  std::u16string folder = folderWithSeparator.empty() ? std::u16string(u".") : folderWithSeparator;
  // "/" and "C:\" stay roots.
  if (!folderWithSeparator.empty() && folder.size() > 1 && folder[folder.size() - 2] != u':') {
    folder.pop_back();
  }
  std::vector<FolderEntry> entries;
  if (!os.listFolder(folder.c_str(), entries)) return;
  for (const FolderEntry& entry : entries) {
    if (entry.ageMilliseconds > olderThanMilliseconds &&
        IsTemporaryFileName(target.c_str(), entry.name)) {
      os.remove((folderWithSeparator + entry.name).c_str());
    }
  }
}

}  // namespace platform
