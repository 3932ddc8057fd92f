#include "file_view.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "bytes_equal.h"
#include "param_store.h"

namespace paramstore {

void FileView::Remember(const platform::OsServices& os, const HashKey& key,
                        const platform::FileStamp* current, const uint8_t* data, size_t length) {
  RememberStamp(os, current, length);
  hash = HashOf(key, data, length);
}

void FileView::RememberStamp(const platform::OsServices& os, const platform::FileStamp* current,
                             size_t length) {
  size = length;
  savedBytes = nullptr;
  hash.reset();
  known = true;
  present = true;
  Restamp(os, current);
}

void FileView::RememberSaved(const XMLBytes& saved) {
  size = saved.size;
  savedBytes = saved.data;
  hash.reset();
  known = true;
  present = true;
  // No stamp: one taken now is too recent to be trusted, so the next call
  // compares bytes anyway.
  stamp = platform::FileStamp{};
  stampTrusted = false;
}

void FileView::ForgetSavedBytes() {
  // The stamp stays: where it is trusted, it still tells the file this
  // process saved, whose content the document holds.
  savedBytes = nullptr;
}

int64_t StampTrustTicks(int64_t writeTime) {
  return writeTime % 10000000 != 0 ? kFineStampTrustTicks : kCoarseStampTrustTicks;
}

void FileView::Restamp(const platform::OsServices& os, const platform::FileStamp* current) {
  stamp = current ? *current : platform::FileStamp{};
  stampTrusted =
      current && os.fileClock() - current->writeTime > StampTrustTicks(current->writeTime);
}

bool FileView::SameTrustedStamp(const platform::FileStamp& current) const {
  return known && present && stampTrusted && current == stamp;
}

bool FileView::LooksUnchanged(platform::FileStatus looked,
                              const platform::FileStamp& look) const {
  if (!LookMayTell()) return false;
  if (!present) return looked == platform::FileStatus::NotFound;
  return looked == platform::FileStatus::Ok && look.size == stamp.size &&
         look.writeTime == stamp.writeTime && (look.index == 0 || look.index == stamp.index) &&
         (look.volume == 0 || look.volume == stamp.volume);
}

bool FileView::LookMayTell() const { return known && (!present || stampTrusted); }

bool FileView::MayHold(uint64_t length) const {
  return known && present && size == length && (savedBytes || hash);
}

bool FileView::SameBytes(const HashKey& key, const uint8_t* data, size_t length) const {
  if (!MayHold(length)) return false;
  if (savedBytes) return BytesEqual(data, savedBytes, length);
  return HashOf(key, data, length) == *hash;
}

bool FileHolds(const platform::ScopedFile& file, const FileView& seen, const HashKey& key) {
  if (!seen.savedBytes && !seen.hash) return false;
  // Small enough to stay in the processor's cache between the read that
  // fills it and the compare, and to be taken from the heap's free blocks
  // rather than from new pages: under Wine a larger block is given back to
  // the system when freed, and the next compare pays a fault for each of its
  // pages. A read of a file already open makes no request to the server.
  constexpr uint64_t kChunkBytes = 64 * 1024;
  const size_t chunkBytes = static_cast<size_t>(std::min(kChunkBytes, seen.size));
  std::unique_ptr<uint8_t[]> chunk = std::make_unique_for_overwrite<uint8_t[]>(chunkBytes);
  std::optional<ContentHasher> hasher;
  if (!seen.savedBytes) hasher.emplace(key);
  uint64_t compared = 0;
  while (compared < seen.size) {
    const uint32_t ask =
        static_cast<uint32_t>(std::min<uint64_t>(chunkBytes, seen.size - compared));
    uint32_t done = 0;
    if (file.os().read(file.get(), chunk.get(), ask, &done).Failed() || done == 0 || done > ask) {
      return false;
    }
    if (hasher) {
      hasher->Add(chunk.get(), done);
    } else if (!BytesEqual(chunk.get(), seen.savedBytes + compared, done)) {
      return false;
    }
    compared += done;
  }
  return !hasher || hasher->Finish() == *seen.hash;
}

bool HoldsNothing(const uint8_t* bytes, size_t size) {
  size_t step = 1;
  bool bigEndian = false;
  size_t at = 0;
  if (size >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF))) {
    step = 2;
    bigEndian = bytes[0] == 0xFE;
    at = 2;
  } else if (size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
    at = 3;
  }
  if ((size - at) % step != 0) return false;  // a byte left over is no whole text
  const uint8_t* const text = bytes + at;
  const size_t count = (size - at) / step;
  auto unitAt = [&](size_t i) -> unsigned {
    if (step == 1) return text[i];
    const uint8_t* pair = text + 2 * i;
    return bigEndian ? (pair[0] << 8) | pair[1] : pair[0] | (pair[1] << 8);
  };
  constexpr size_t kNone = SIZE_MAX;
  auto findUnit = [&](unsigned wanted, size_t from) {
    for (size_t i = from; i < count; ++i) {
      if (unitAt(i) == wanted) return i;
    }
    return kNone;
  };
  for (size_t i = 0; i < count; ++i) {
    const unsigned unit = unitAt(i);
    if (unit == '<' && i + 1 < count && unitAt(i + 1) == '?') {
      // Where the parser ends the instruction, or markup after it would
      // pass for part of the declaration.
      const size_t end = TagEnd(findUnit, i);
      if (end == kNone) return false;  // never closed
      // UTF-8 is read byte for byte, which is the loader's reading of ASCII
      // alone: a byte beyond it (a form the decoder may read otherwise, or
      // one it takes for the end of the text) counts as something to keep.
      if (step == 1 &&
          std::any_of(text + i, text + end, [](uint8_t byte) { return byte >= 0x80; })) {
        return false;
      }
      i = end;
    } else if (unit != ' ' && unit != '\t' && unit != '\r' && unit != '\n') {
      return false;
    }
  }
  return true;
}

// Elements only, the first of each name, as for the groups.
const XMLNode* FindKey(ProductGroups& groups, int32_t productIndex, const char16_t* key) {
  const XMLNode* group = groups.Find(productIndex);
  return group ? group->FindChildElement(key) : nullptr;
}

void StoreText(ProductGroups& groups, int32_t productIndex, const char16_t* key,
               const char16_t* text) {
  XMLNode* group = groups.FindOrAdd(productIndex);
  XMLNode* keyNode = group->FindChildElement(key);
  if (!keyNode) keyNode = group->AddChild(XMLNodeType::Element, key);
  keyNode->SetValue(text);
  // An element with children writes them instead of its value.
  keyNode->ClearChildren();
}

std::vector<PendingSet> ReapplyPending(XMLDocument& document,
                                       const std::vector<PendingSet>& pending) {
  std::vector<PendingSet> kept;
  ProductGroups groups(document);
  for (const PendingSet& set : pending) {
    const XMLNode* there = FindKey(groups, set.productIndex, set.key.c_str());
    if ((there != nullptr) != set.keyWasThere || (there && set.textThere != there->value)) continue;
    StoreText(groups, set.productIndex, set.key.c_str(), set.text.c_str());
    kept.push_back(set);
  }
  return kept;
}

void AddPending(ProductGroups& groups, std::vector<PendingSet>& pending,
                int32_t productIndex, const char16_t* key, const char16_t* text) {
  for (PendingSet& set : pending) {
    if (set.productIndex == productIndex && set.key == key) {
      set.text = text;
      return;
    }
  }
  const XMLNode* there = FindKey(groups, productIndex, key);
  pending.push_back(PendingSet{productIndex, key, text, there != nullptr,
                               there ? there->value : u""});
}

}  // namespace paramstore
