// The ways a save takes (see ReplaceFileContents in file_io.h): a new file
// put in place in one step, a rewrite in place behind a complete copy, and
// a bare rewrite in place where the folder lets no new file be made.
#include <new>

#include "file_failure.h"

namespace platform {
namespace {

// How long a replace refused by another process's hold is retried before
// the file is rewritten in place, and how long an open for that rewrite
// waits for a holder that shares no writing: together well under a second.
constexpr unsigned kReplaceRetryMilliseconds = 200;
constexpr unsigned kHeldRetryMilliseconds = 500;
constexpr int kTemporaryNameAttempts = 16;

// A temporary file of the save, removed when it goes out of scope unless it
// was handed on under another name.
class TemporaryFile {
 public:
  TemporaryFile() = default;
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  // Runs while an out-of-memory unwinds too, so nothing may escape: a
  // temporary file that cannot be removed now goes with the next sweep.
  ~TemporaryFile() {
    file.Close();
    try {
      if (!name.empty()) Os().remove(folder, name.c_str());
    } catch (...) {
    }
  }
  // Exclusively, so that no file of that name, ours or another's, is ever
  // written through.
  FileStatus Create(const Folder& where, const char16_t* beside, NewFileAccess access) {
    folder = where.handle();
    FileStatus status = FileStatus::Exists;
    for (int attempt = 0; attempt < kTemporaryNameAttempts && status == FileStatus::Exists;
         ++attempt) {
      name = TemporaryFileName(beside, Os().uniqueNumber());
      status = Os().createExclusive(folder, name.c_str(), access, file.Out());
    }
    if (status != FileStatus::Ok) name.clear();
    return status;
  }
  void HandedOn() { name.clear(); }

  ScopedFile file;
  FolderHandle folder = kNoFolder;
  std::u16string name;
};

// Writes `data` over the file from its first byte, cuts it to that length
// (a shorter save leaves no old tail) and flushes it. Never truncates first:
// until the writes are done, the file keeps as much of its old bytes as the
// new ones have not covered.
bool WriteOver(FileHandle file, const uint8_t* data, size_t size) {
  return WriteAll(file, data, size) && (Os().truncate(file, size) || Fail("cut to length")) &&
         (Os().flush(file) || Fail("flush"));
}

// Opens the file for writing over it, and only if it is still the file
// that was judged (`judged`, its stamp by name): a file swapped in
// meanwhile, or a link, is never written through.
FileStatus OpenForRewrite(const Folder& folder, const char16_t* name, const FileStamp& judged,
                          ScopedFile& file) {
  const OsServices& os = Os();
  FileHandle* out = file.Out();
  const FileStatus opened = RetryWhileBusy(
      kHeldRetryMilliseconds, [&] { return os.openExisting(folder.handle(), name, out); });
  if (opened != FileStatus::Ok) return opened;
  FileStamp now;
  if (!os.fileStamp(file.get(), &now) || now.index != judged.index || now.volume != judged.volume) {
    file.Close();
    return FileStatus::Busy;
  }
  return FileStatus::Ok;
}

// Writes the part of `data` that lies beyond the file's `oldSize` bytes, at
// its place, and flushes it: the room a longer file needs is then had before
// any old byte is touched. Only a write makes sure of it: giving the file a
// greater length reserves no blocks (ftruncate and SetEndOfFile succeed on a
// full disk), and Wine knows no FileAllocationInfo. Should the disk not take
// it, the file is cut back to its old length, whole.
bool WriteBeyondTheEnd(FileHandle file, uint64_t oldSize, const uint8_t* data, size_t size) {
  const OsServices& os = Os();
  if (!os.seek(file, oldSize)) return Fail("seek");
  if (WriteAll(file, data + oldSize, size - oldSize) && (os.flush(file) || Fail("flush"))) {
    return true;
  }
  // The failure noted is the write's; this only takes back what it added.
  if (os.truncate(file, oldSize)) os.flush(file);
  return false;
}

// The folder lets no new file be made: the file itself is written over,
// with no copy beside it, so nothing of it is written over before the disk
// is known to hold the new text.
bool RewriteBare(const Folder& folder, const char16_t* name, const FileStamp& judged,
                 const uint8_t* data, size_t size) {
  const OsServices& os = Os();
  ScopedFile file;
  FileStatus opened = OpenForRewrite(folder, name, judged, file);
  if (opened != FileStatus::Ok) return Fail("open for rewriting", opened);
  uint64_t oldSize = 0;
  bool written = (os.fileSize(file.get(), &oldSize) || Fail("size")) &&
                 (size <= oldSize || (WriteBeyondTheEnd(file.get(), oldSize, data, size) &&
                                      (os.seek(file.get(), 0) || Fail("seek")))) &&
                 WriteOver(file.get(), data, size);
  return (file.Close() || (written && Fail("close"))) && written;
}

// `temporary` holds `data`, flushed and closed. It becomes the complete
// copy, which readers take in the file's stead while it lies there, and
// the file is written over; the copy goes once the file is whole again.
bool RewriteBehindCopy(const Folder& folder, const char16_t* name, const FileStamp& judged,
                       TemporaryFile& temporary, const uint8_t* data, size_t size) {
  const OsServices& os = Os();
  const FolderHandle at = folder.handle();
  const std::u16string copy = CompleteCopyName(name);
  // A copy there already is another save midway, or one cut short that
  // waits to be finished: either way not to be overwritten.
  FileStatus moved = RetryWhile(
      kReplaceRetryMilliseconds,
      [&] { return os.renameNew(at, temporary.name.c_str(), copy.c_str()); },
      [](FileStatus status) { return status == FileStatus::Busy || status == FileStatus::Exists; });
  if (moved != FileStatus::Ok) return Fail("make the complete copy", moved);
  temporary.HandedOn();

  ScopedFile file;
  FileStatus opened = OpenForRewrite(folder, name, judged, file);
  if (opened != FileStatus::Ok) {
    // The file is untouched and stays the truth: the copy must not outlive
    // this save, or readers would take it.
    Fail("open for rewriting", opened);
    os.remove(at, copy.c_str());
    return false;
  }
  bool written = WriteOver(file.get(), data, size);
  bool closed = file.Close() || (written && Fail("close"));
  // The file may be torn now; the copy stays, whole, for readers and for
  // the next save to finish from.
  if (!written || !closed) return false;
  // Should the removal fail, the copy holds the file's own bytes: harmless.
  os.remove(at, copy.c_str());
  return true;
}

// Removes a complete copy that a replace has made stale, but only one this
// library made: anything else at that name is left as it is.
void RemoveStaleCompleteCopy(const Folder& folder, const char16_t* name) {
  ScopedFile copy;
  if (OpenOwnCompleteCopy(folder, name, copy) != FileStatus::Ok) return;
  copy.Close();
  Os().remove(folder.handle(), CompleteCopyName(name).c_str());
}

bool Save(const Folder& folder, const char16_t* name, const uint8_t* data, size_t size,
          SaveWay& way) {
  const OsServices& os = Os();
  LinkedFile linked;
  FileStatus followed = FollowTrustedLink(folder, name, linked);
  if (followed == FileStatus::AccessDenied) {
    return FailBecause("follow a link another user could have made", FileStatus::AccessDenied);
  }
  if (followed != FileStatus::Ok) return Fail("follow links", followed);
  const Folder& where = *linked.folder;
  const FolderHandle at = where.handle();
  const char16_t* target = linked.name.c_str();
  FileFacts facts;
  FileStatus known = os.fileFacts(at, target, &facts);
  if (known != FileStatus::Ok) return Fail("look at the file", known);
  if (facts.kind == PathKind::Directory) return FailBecause("save", FileStatus::IsFolder);
  // A link put there since it was looked at, or no file at all: never
  // saved through.
  if (facts.kind == PathKind::Other) {
    return FailBecause("save", FileStatus::NotAFile);
  }
  const bool exists = facts.kind != PathKind::Missing;
  if (exists && !facts.writable) {
    return FailBecause("write a read-only file", FileStatus::AccessDenied);
  }
  FileStamp judged;
  if (exists) {
    known = os.pathStamp(at, target, &judged);
    if (known != FileStatus::Ok) return Fail("look at the file", known);
  }
  // A new file in the old one's place would lose its other names, and
  // whatever of its attributes and security could not be read.
  std::string keepings;
  bool inPlace =
      exists && (facts.links > 1 || os.readKeepings(at, target, keepings) != FileStatus::Ok);

  // Private until it has the old file's access: its bytes are the old
  // file's groups, which may be for fewer eyes than a new file's default.
  TemporaryFile temporary;
  FileStatus created =
      temporary.Create(where, target, exists ? NewFileAccess::Private : NewFileAccess::Default);
  if (created == FileStatus::AccessDenied && exists) {
    way = SaveWay::RewrittenBare;
    return RewriteBare(where, target, judged, data, size);
  }
  if (created != FileStatus::Ok) return Fail("create temporary file", created);
  // Given the old file's access before a byte goes in. Where the new file
  // cannot be given what the old one has (its owner is another user's), the
  // old file is rewritten rather than given away.
  if (exists && !inPlace &&
      os.applyKeepings(temporary.file.get(), at, temporary.name.c_str(), keepings) !=
          FileStatus::Ok) {
    inPlace = true;
  }
  if (!WriteAll(temporary.file.get(), data, size)) return false;
  if (!os.flush(temporary.file.get())) return Fail("flush");
  if (!temporary.file.Close()) return Fail("close");
  if (!inPlace) {
    FileStatus replaced = RetryWhileBusy(kReplaceRetryMilliseconds, [&] {
      return os.replace(at, temporary.name.c_str(), target);
    });
    if (replaced == FileStatus::Ok) {
      temporary.HandedOn();
      // A copy left by a rewrite cut short is older than this save. Once
      // the new file is in place nothing may fail the save: should removing
      // the copy run out of memory, the save has still succeeded, and the
      // next one removes it.
      try {
        RemoveStaleCompleteCopy(where, target);
      } catch (const std::bad_alloc&) {
      }
      return true;
    }
    // Held open by another process without delete sharing: the file may
    // still be written.
    if (replaced != FileStatus::Busy || !exists) return Fail("replace", replaced);
  }
  way = SaveWay::RewrittenBehindCopy;
  return RewriteBehindCopy(where, target, judged, temporary, data, size);
}

}  // namespace

bool ReplaceFileContents(const Folder& folder, const char16_t* name, const uint8_t* data,
                         size_t size, SaveWay* way) {
  SaveWay taken = SaveWay::Replaced;
  bool saved = false;
  try {
    saved = Save(folder, name, data, size, taken);
  } catch (const std::bad_alloc&) {
    FailBecause("save", FileStatus::OutOfMemory);
  }
  if (way) *way = taken;
  return saved;
}

bool ReplaceFileContents(const char16_t* path, const uint8_t* data, size_t size, SaveWay* way) {
  try {
    Folder folder;
    std::u16string name;
    const FileStatus opened = OpenFolderOf(path, folder, name);
    if (opened != FileStatus::Ok) return Fail("open the folder", opened);
    return ReplaceFileContents(folder, name.c_str(), data, size, way);
  } catch (const std::bad_alloc&) {
    return FailBecause("save", FileStatus::OutOfMemory);
  }
}

bool FinishInterruptedRewrite(const Folder& folder, const char16_t* name) {
  const OsServices& os = Os();
  try {
    LinkedFile linked;
    if (FollowTrustedLink(folder, name, linked) != FileStatus::Ok) return false;
    const Folder& where = *linked.folder;
    const FolderHandle at = where.handle();
    const char16_t* target = linked.name.c_str();
    ScopedFile copyFile;
    const FileStatus opened = OpenOwnCompleteCopy(where, target, copyFile);
    // No copy, or not one this library made: no rewrite of ours to finish.
    if (opened == FileStatus::NotFound || opened == FileStatus::NotAFile) return true;
    if (opened != FileStatus::Ok) return false;
    const std::u16string copy = CompleteCopyName(target);
    // The file is gone: the copy takes its place whole.
    if (os.pathKind(at, target) == PathKind::Missing) {
      copyFile.Close();
      return os.replace(at, copy.c_str(), target) == FileStatus::Ok;
    }
    RawBuffer bytes;
    if (ReadOpenFile(copyFile.get(), bytes, nullptr) != ReadResult::Ok) return false;
    copyFile.Close();
    FileStamp judged;
    if (os.pathStamp(at, target, &judged) != FileStatus::Ok) return false;
    ScopedFile file;
    if (OpenForRewrite(where, target, judged, file) != FileStatus::Ok) return false;
    bool written = WriteOver(file.get(), bytes.data(), bytes.size());
    if (!file.Close() || !written) return false;
    os.remove(at, copy.c_str());
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace platform
