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
      if (!path.empty()) Os().remove(path.c_str());
    } catch (...) {
    }
  }
  // Exclusively, so that no file of that name, ours or another's, is ever
  // written through.
  FileStatus Create(const char16_t* beside) {
    FileStatus status = FileStatus::Exists;
    for (int attempt = 0; attempt < kTemporaryNameAttempts && status == FileStatus::Exists;
         ++attempt) {
      path = TemporaryFileName(beside, Os().uniqueNumber());
      status = Os().createExclusive(path.c_str(), file.Out());
    }
    if (status != FileStatus::Ok) path.clear();
    return status;
  }
  void HandedOn() { path.clear(); }

  ScopedFile file;
  std::u16string path;
};

// Writes `data` over the file from its first byte, cuts it to that length
// (a shorter save leaves no old tail) and flushes it. Never truncates first:
// until the writes are done, the file keeps as much of its old bytes as the
// new ones have not covered.
bool WriteOver(FileHandle file, const uint8_t* data, size_t size) {
  return WriteAll(file, data, size) && (Os().truncate(file, size) || Fail("cut to length")) &&
         (Os().flush(file) || Fail("flush"));
}

FileStatus OpenForRewrite(const char16_t* path, ScopedFile& file) {
  FileHandle* out = file.Out();
  return RetryWhileBusy(kHeldRetryMilliseconds, [&] { return Os().openExisting(path, out); });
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
bool RewriteBare(const char16_t* path, const uint8_t* data, size_t size) {
  const OsServices& os = Os();
  ScopedFile file;
  FileStatus opened = OpenForRewrite(path, file);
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
bool RewriteBehindCopy(const char16_t* path, TemporaryFile& temporary, const uint8_t* data,
                       size_t size) {
  const OsServices& os = Os();
  const std::u16string copy = CompleteCopyName(path);
  // A copy there already is another save midway, or one cut short that
  // waits to be finished: either way not to be overwritten.
  FileStatus moved = RetryWhile(
      kReplaceRetryMilliseconds, [&] { return os.renameNew(temporary.path.c_str(), copy.c_str()); },
      [](FileStatus status) { return status == FileStatus::Busy || status == FileStatus::Exists; });
  if (moved != FileStatus::Ok) return Fail("make the complete copy", moved);
  temporary.HandedOn();

  ScopedFile file;
  FileStatus opened = OpenForRewrite(path, file);
  if (opened != FileStatus::Ok) {
    // The file is untouched and stays the truth: the copy must not outlive
    // this save, or readers would take it.
    Fail("open for rewriting", opened);
    os.remove(copy.c_str());
    return false;
  }
  bool written = WriteOver(file.get(), data, size);
  bool closed = file.Close() || (written && Fail("close"));
  // The file may be torn now; the copy stays, whole, for readers and for
  // the next save to finish from.
  if (!written || !closed) return false;
  // Should the removal fail, the copy holds the file's own bytes: harmless.
  os.remove(copy.c_str());
  return true;
}

bool Save(const char16_t* path, const uint8_t* data, size_t size, SaveWay& way) {
  const OsServices& os = Os();
  std::u16string target;
  FileStatus resolved = os.resolveLinks(path, target);
  if (resolved == FileStatus::AccessDenied) {
    return FailBecause("follow a link another user could have made", FileStatus::AccessDenied);
  }
  if (resolved != FileStatus::Ok) return Fail("follow links", resolved);
  FileFacts facts;
  FileStatus known = os.fileFacts(target.c_str(), &facts);
  if (known != FileStatus::Ok) return Fail("look at the file", known);
  if (facts.kind == PathKind::Directory) return FailBecause("save", FileStatus::IsFolder);
  const bool exists = facts.kind != PathKind::Missing;
  if (exists && !facts.writable) {
    return FailBecause("write a read-only file", FileStatus::AccessDenied);
  }
  // A new file in the old one's place would lose its other names, and
  // whatever of its attributes and security could not be read.
  std::string keepings;
  bool inPlace = exists && (facts.links > 1 ||
                            os.readKeepings(target.c_str(), keepings) != FileStatus::Ok);

  TemporaryFile temporary;
  FileStatus created = temporary.Create(target.c_str());
  if (created == FileStatus::AccessDenied && exists) {
    way = SaveWay::RewrittenBare;
    return RewriteBare(target.c_str(), data, size);
  }
  if (created != FileStatus::Ok) return Fail("create temporary file", created);
  if (!WriteAll(temporary.file.get(), data, size)) return false;
  // Where the new file cannot be given what the old one has (its owner is
  // another user's), the old file is rewritten rather than given away.
  if (exists && !inPlace &&
      os.applyKeepings(temporary.file.get(), temporary.path.c_str(), keepings) != FileStatus::Ok) {
    inPlace = true;
  }
  if (!os.flush(temporary.file.get())) return Fail("flush");
  if (!temporary.file.Close()) return Fail("close");
  if (!inPlace) {
    // Named first: once the new file is in place, nothing may fail for want
    // of memory, or the save would answer false with its bytes in the file.
    const std::u16string staleCopy = CompleteCopyName(target.c_str());
    FileStatus replaced = RetryWhileBusy(kReplaceRetryMilliseconds, [&] {
      return os.replace(temporary.path.c_str(), target.c_str());
    });
    if (replaced == FileStatus::Ok) {
      temporary.HandedOn();
      // A copy left by a rewrite cut short is older than this save. Should
      // removing it run out of memory, the save has still succeeded, and
      // the next one removes it.
      try {
        os.remove(staleCopy.c_str());
      } catch (const std::bad_alloc&) {
      }
      return true;
    }
    // Held open by another process without delete sharing: the file may
    // still be written.
    if (replaced != FileStatus::Busy || !exists) return Fail("replace", replaced);
  }
  way = SaveWay::RewrittenBehindCopy;
  return RewriteBehindCopy(target.c_str(), temporary, data, size);
}

}  // namespace

bool ReplaceFileContents(const char16_t* path, const uint8_t* data, size_t size, SaveWay* way) {
  SaveWay taken = SaveWay::Replaced;
  bool saved = false;
  try {
    saved = Save(path, data, size, taken);
  } catch (const std::bad_alloc&) {
    FailBecause("save", FileStatus::OutOfMemory);
  }
  if (way) *way = taken;
  return saved;
}

bool FinishInterruptedRewrite(const char16_t* path) {
  const OsServices& os = Os();
  try {
    std::u16string target;
    if (os.resolveLinks(path, target) != FileStatus::Ok) return false;
    const std::u16string copy = CompleteCopyName(target.c_str());
    if (os.pathKind(copy.c_str()) == PathKind::Missing) return true;
    // The file is gone: the copy takes its place whole.
    if (os.pathKind(target.c_str()) == PathKind::Missing) {
      return os.replace(copy.c_str(), target.c_str()) == FileStatus::Ok;
    }
    RawBuffer bytes;
    if (ReadWholeFile(copy.c_str(), bytes) != ReadResult::Ok) return false;
    ScopedFile file;
    if (OpenForRewrite(target.c_str(), file) != FileStatus::Ok) return false;
    bool written = WriteOver(file.get(), bytes.data(), bytes.size());
    if (!file.Close() || !written) return false;
    os.remove(copy.c_str());
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace platform
