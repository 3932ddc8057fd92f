// What this process last saw of the parameter file on disk, and the sets it
// made that the file does not hold yet. With these a set or a lookup tells
// whether another process changed the file since, and a set writes on top
// of what the others saved instead of over it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "../files/file_io.h"
#include "../xml/xml.h"
#include "content_hash.h"
#include "product_groups.h"

namespace paramstore {

// A stamp taken sooner after the write it shows than the file system's
// tick may be shared by a later write of the same size, so only the bytes
// can tell those apart. A write time with a part below the second comes
// from a clock that ticks every 4 to 16 ms (50 ms covers them all); one
// with none may have been rounded to the second or two (FAT, some file
// servers).
constexpr int64_t kFineStampTrustTicks = 50 * 10000;
constexpr int64_t kCoarseStampTrustTicks = 2 * 10000000;
int64_t StampTrustTicks(int64_t writeTime);

struct FileView {
  bool known = false;    // this process has read or written the file
  bool present = false;  // and the file was there
  platform::FileStamp stamp;
  bool stampTrusted = false;  // taken long enough after its write to tell writes apart
  // The bytes seen, by their length and either the bytes themselves, where
  // this process saved them and the store keeps them for its next save (a
  // compare costs a quarter of a hash), or their keyed hash: a second copy
  // of a large file beside its document would cost as much memory again.
  // Neither (a save wrote over the kept bytes and failed, or a set read
  // the file and did not save): no bytes pass for them, and the file is
  // read whole again unless its trusted stamp tells.
  uint64_t size = 0;
  const uint8_t* savedBytes = nullptr;
  std::optional<Hash128> hash;

  // Remembers `data` as the file's bytes, by their hash under `key`, and
  // `current` as its stamp, taken before the bytes were read (or after they
  // were written), so that a write in between shows as a change next time
  // rather than hiding one. Whether the stamp may be trusted is told by
  // `os`'s file clock.
  void Remember(const platform::OsServices& os, const HashKey& key,
                const platform::FileStamp* current, const uint8_t* data, size_t size);
  // The same without the bytes, for a set whose save follows and remembers
  // the bytes it writes: a hash of bytes about to be written over is never
  // compared, and at 1 MiB it costs as much as the load. Where the save
  // fails, the file is read whole again unless its stamp tells.
  void RememberStamp(const platform::OsServices& os, const platform::FileStamp* current,
                     size_t size);
  // Remembers the bytes a save just wrote, which `saved` keeps until the
  // next save: ForgetSavedBytes first.
  void RememberSaved(const XMLBytes& saved);
  // Before a save writes over the bytes RememberSaved pointed at.
  void ForgetSavedBytes();
  // The same bytes seen again: only the stamp is new.
  void Restamp(const platform::OsServices& os, const platform::FileStamp* current);
  // Whether `stamp` is the one remembered, and may be taken at its word.
  bool SameTrustedStamp(const platform::FileStamp& current) const;
  // The same for a look by name (platform's lookAt), which may not know the
  // file's index: whether the file is as this process last saw it.
  bool LooksUnchanged(platform::FileStatus looked, const platform::FileStamp& look) const;
  // Whether such a look may find the file unchanged at all.
  bool LookMayTell() const;
  // Whether a file of `length` bytes may hold the bytes seen: worth reading
  // to tell.
  bool MayHold(uint64_t length) const;
  bool SameBytes(const HashKey& key, const uint8_t* data, size_t size) const;
};

// Whether the open file, read from where it stands, holds exactly the bytes
// `seen` remembers (hashed under `key`). Reads in small chunks, so that the
// usual answer for a file nobody changed costs no block of the file's size.
// Unsure (a read failed) counts as not.
bool FileHolds(const platform::ScopedFile& file, const FileView& seen, const HashKey& key);

// Whether the bytes hold nothing but white space and declarations (in any
// of the accepted encodings): an empty document, with nothing in it to keep.
// A declaration is read as the parser reads a processing instruction (it
// ends at the first ">"), so that a file that does not load, or loads as
// less than it holds, never passes for one that holds nothing.
bool HoldsNothing(const uint8_t* bytes, size_t size);

// A set this process made whose value the file does not hold yet, with what
// the file held in that place when the set was made.
struct PendingSet {
  int32_t productIndex;
  std::u16string key;
  std::u16string text;
  bool keyWasThere;
  std::u16string textThere;
};

// The key element in the product's group, or null; allocates nothing.
const XMLNode* FindKey(ProductGroups& groups, int32_t productIndex, const char16_t* key);
// Finds or makes the group and the key, and gives the key `text`.
void StoreText(ProductGroups& groups, int32_t productIndex, const char16_t* key,
               const char16_t* text);

// After a reload into `document`: puts back each pending set whose place
// still holds what this process saw there, and answers the sets still
// pending; the others are dropped, since another process set their place
// later (the later set wins).
std::vector<PendingSet> ReapplyPending(XMLDocument& document,
                                       const std::vector<PendingSet>& pending);
// Adds a set before it is stored; a later set of the same place keeps the
// earlier one's view of the file.
void AddPending(ProductGroups& groups, std::vector<PendingSet>& pending,
                int32_t productIndex, const char16_t* key, const char16_t* text);

}  // namespace paramstore
