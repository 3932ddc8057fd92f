// The ways a save takes (see ReplaceFileContents in file_io.h): a new file
// put in place in one step, a rewrite in place behind a complete copy, and
// a bare rewrite in place where the folder lets no new file be made.
#include <new>
#include <string>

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
  explicit TemporaryFile(const OsServices& os) : file(os) {}
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  // Runs while an out-of-memory unwinds too, so nothing may escape: a
  // temporary file that cannot be removed now goes with the next sweep.
  ~TemporaryFile() {
    file.Close();
    try {
      if (!name.empty()) file.os().remove(folder, name.c_str());
    } catch (...) {
    }
  }
  // Exclusively, so that no file of that name, ours or another's, is ever
  // written through.
  SystemError Create(const Folder& where, const char16_t* beside, NewFileAccess access) {
    const OsServices& os = where.os();
    folder = where.handle();
    SystemError status{FileStatus::Exists, 0};
    for (int attempt = 0; attempt < kTemporaryNameAttempts && status.kind == FileStatus::Exists;
         ++attempt) {
      name = TemporaryFileName(beside, os.uniqueNumber());
      file.Name(where.PathOf(name.c_str()));
      status = os.createExclusive(folder, name.c_str(), access, file.Out());
    }
    if (status.Failed()) name.clear();
    return status;
  }
  void HandedOn() { name.clear(); }

  ScopedFile file;
  FolderHandle folder = kNoFolder;
  std::u16string name;
};

// Cuts the file to `size` bytes and flushes it.
FileFailure CutAndFlush(const ScopedFile& file, size_t size) {
  const OsServices& os = file.os();
  if (const SystemError error = os.truncate(file.get(), size); error.Failed()) {
    return Failure("cut to length", error, file.path());
  }
  if (const SystemError error = os.flush(file.get()); error.Failed()) {
    return Failure("flush", error, file.path());
  }
  return {};
}

// Writes `data` over the file from its first byte, cuts it to that length
// (a shorter save leaves no old tail) and flushes it. Never truncates first:
// until the writes are done, the file keeps as much of its old bytes as the
// new ones have not covered. Only for a file that a complete copy stands in
// for meanwhile: a kill between the write and the cut leaves the new text
// with the old one's tail.
FileFailure WriteOver(const ScopedFile& file, const uint8_t* data, size_t size) {
  if (FileFailure failed = WriteAll(file, data, size)) return failed;
  return CutAndFlush(file, size);
}

// Opens the file for writing over it, and only if it is still the file
// that was judged (`judged`, its stamp by name): a file swapped in
// meanwhile, or a link, is never written through.
SystemError OpenForRewrite(const Folder& folder, const char16_t* name, const FileStamp& judged,
                           ScopedFile& file) {
  const OsServices& os = folder.os();
  FileHandle* out = file.Out();
  file.Name(folder.PathOf(name));
  const SystemError opened = RetryWhileBusy(
      os, kHeldRetryMilliseconds, [&] { return os.openExisting(folder.handle(), name, out); });
  if (opened.Failed()) return opened;
  FileStamp now;
  const SystemError looked = os.fileStamp(file.get(), &now);
  if (!looked.Failed() && now.index == judged.index && now.volume == judged.volume) {
    return kNoError;
  }
  file.Close();
  // Another file at the name: the one judged is gone from it, which is no
  // holder to wait for.
  return looked.Failed() ? SystemError{FileStatus::Failed, looked.code}
                         : SystemError{FileStatus::NotFound, 0};
}

// The loader takes white space after the last element as part of the
// text, so the bare rewrite pads with it: old text followed by blanks still
// reads as the old text, and new text followed by blanks as the new one.
constexpr uint8_t kBlank = ' ';
constexpr size_t kBlankBlockBytes = 64 * 1024;

// Makes the room a longer file needs before any old byte is touched: blanks
// from the old end up to `size`, flushed. Only a write makes sure of the
// room: giving the file a greater length reserves no blocks (ftruncate and
// SetEndOfFile succeed on a full disk), and Wine knows no
// FileAllocationInfo. Should the disk not take it, the file is cut back to
// its old length, whole.
FileFailure MakeRoom(const ScopedFile& file, uint64_t oldSize, size_t size) {
  const OsServices& os = file.os();
  if (const SystemError error = os.seek(file.get(), oldSize); error.Failed()) {
    return Failure("seek", error, file.path());
  }
  const std::string blanks(size - oldSize < kBlankBlockBytes ? size - oldSize : kBlankBlockBytes,
                           kBlank);
  FileFailure failed;
  for (uint64_t left = size - oldSize; left > 0 && !failed;) {
    const size_t chunk = left < blanks.size() ? static_cast<size_t>(left) : blanks.size();
    failed = WriteAll(file, reinterpret_cast<const uint8_t*>(blanks.data()), chunk);
    left -= chunk;
  }
  if (!failed) {
    if (const SystemError error = os.flush(file.get()); error.Failed()) {
      failed = Failure("flush", error, file.path());
    }
  }
  // The failure answered is the write's; this only takes back what it added.
  if (failed && !os.truncate(file.get(), oldSize).Failed()) os.flush(file.get());
  if (!failed) {
    if (const SystemError error = os.seek(file.get(), 0); error.Failed()) {
      failed = Failure("seek", error, file.path());
    }
  }
  return failed;
}

// The folder lets no new file be made: the file itself is written over,
// with no copy beside it. Every state between two of its system calls reads
// as the old text or the new one: the room comes first, as blanks; the new
// text then goes over the old in one write, padded with blanks to the old
// length where it is shorter, and only once that is flushed is the file cut
// to its new length. A kill inside that one write leaves the file whole
// only where the system writes it in one piece (a file of one page); a
// power cut may tear it, as only a rename is atomic on disk.
FileFailure RewriteBare(const Folder& folder, const char16_t* name, const FileStamp& judged,
                        const uint8_t* data, size_t size) {
  const OsServices& os = folder.os();
  ScopedFile file(os);
  if (const SystemError error = OpenForRewrite(folder, name, judged, file); error.Failed()) {
    return Failure("open for rewriting", error, file.path());
  }
  uint64_t oldSize = 0;
  if (const SystemError error = os.fileSize(file.get(), &oldSize); error.Failed()) {
    return Failure("size", error, file.path());
  }
  // Padded in memory before anything is written: out of memory touches
  // nothing. An old file longer than this process can hold in memory (a
  // planted one, on a 32-bit host) is refused the same way.
  std::string padded;
  if (size < oldSize) {
    if (oldSize > padded.max_size()) {
      return FailureBecause("pad the new text", FileStatus::OutOfMemory, file.path());
    }
    padded.reserve(static_cast<size_t>(oldSize));
    padded.assign(reinterpret_cast<const char*>(data), size);
    padded.append(static_cast<size_t>(oldSize) - size, static_cast<char>(kBlank));
  }
  FileFailure failed;
  if (size > oldSize) failed = MakeRoom(file, oldSize, size);
  if (!failed) {
    if (padded.empty()) {
      failed = WriteAndFlush(file, data, size);
    } else {
      failed = WriteAndFlush(file, reinterpret_cast<const uint8_t*>(padded.data()), padded.size());
      if (!failed) failed = CutAndFlush(file, size);
    }
  }
  if (const SystemError error = file.Close(); error.Failed() && !failed) {
    failed = Failure("close", error, file.path());
  }
  return failed;
}

// `temporary` holds `data`, flushed and closed. It becomes the complete
// copy, which readers take in the file's stead while it lies there, and
// the file is written over; the copy goes once the file is whole again.
FileFailure RewriteBehindCopy(const Folder& folder, const char16_t* name, const FileStamp& judged,
                              TemporaryFile& temporary, const uint8_t* data, size_t size) {
  const OsServices& os = folder.os();
  const FolderHandle at = folder.handle();
  const std::u16string copy = CompleteCopyName(name);
  // A copy there already is another save midway, or one cut short that
  // waits to be finished: either way not to be overwritten.
  const SystemError moved = RetryWhile(
      os, kReplaceRetryMilliseconds,
      [&] { return os.renameNew(at, temporary.name.c_str(), copy.c_str()); },
      [](FileStatus kind) { return kind == FileStatus::Busy || kind == FileStatus::Exists; });
  if (moved.Failed()) return Failure("make the complete copy", moved, folder.PathOf(copy.c_str()));
  temporary.HandedOn();

  ScopedFile file(os);
  if (const SystemError opened = OpenForRewrite(folder, name, judged, file); opened.Failed()) {
    // The file is untouched and stays the truth: the copy must not outlive
    // this save, or readers would take it.
    FileFailure failed = Failure("open for rewriting", opened, file.path());
    os.remove(at, copy.c_str());
    return failed;
  }
  FileFailure failed = WriteOver(file, data, size);
  if (const SystemError error = file.Close(); error.Failed() && !failed) {
    failed = Failure("close", error, file.path());
  }
  // The file may be torn now; the copy stays, whole, for readers and for
  // the next save to finish from.
  if (failed) return failed;
  // Should the removal fail, the copy holds the file's own bytes: harmless.
  os.remove(at, copy.c_str());
  return {};
}

// Removes a complete copy that a replace has made stale, but only one this
// library made: anything else at that name is left as it is.
void RemoveStaleCompleteCopy(const Folder& folder, const char16_t* name) {
  ScopedFile copy(folder.os());
  if (OpenOwnCompleteCopy(folder, name, copy).Failed()) return;
  copy.Close();
  folder.os().remove(folder.handle(), CompleteCopyName(name).c_str());
}

FileFailure Save(const FileAtName& file, const uint8_t* data, size_t size, SaveWay& way) {
  if (FileFailure unfollowed = LinkFailure(file)) return unfollowed;
  const Folder& where = *file.linked.folder;
  const OsServices& os = where.os();
  const FolderHandle at = where.handle();
  const char16_t* target = file.linked.name.c_str();
  const std::u16string targetPath = where.PathOf(target);
  // The read's look through its handle where it opened the file itself;
  // one by name otherwise (no file there, a complete copy read instead).
  FileFacts looked;
  if (!file.factsTaken) {
    if (const SystemError known = os.fileFacts(at, target, &looked); known.Failed()) {
      return Failure("look at the file", known, targetPath);
    }
  }
  const FileFacts& facts = file.factsTaken ? file.facts : looked;
  if (facts.kind == PathKind::Directory) {
    return FailureBecause("save", FileStatus::IsFolder, targetPath);
  }
  // A link put there since it was looked at, or no file at all: never
  // saved through.
  if (facts.kind == PathKind::Other) return FailureBecause("save", FileStatus::NotAFile, targetPath);
  const bool exists = facts.kind != PathKind::Missing;
  if (exists && !facts.writable) {
    return FailureBecause("write a read-only file", FileStatus::AccessDenied, targetPath);
  }
  // Judged by the one look: a file swapped in after it is never written
  // through (see OpenForRewrite).
  const FileStamp judged = facts.stamp;
  // A new file in the old one's place would lose its other names, and
  // whatever of its attributes and security could not be read.
  const std::string& keepings = facts.keepings;
  bool inPlace = exists && (facts.links > 1 || keepings.empty());

  // Private until it has the old file's access: its bytes are the old
  // file's groups, which may be for fewer eyes than a new file's default.
  TemporaryFile temporary(os);
  const SystemError created =
      temporary.Create(where, target, exists ? NewFileAccess::Private : NewFileAccess::Default);
  if (created.kind == FileStatus::AccessDenied && exists) {
    way = SaveWay::RewrittenBare;
    return RewriteBare(where, target, judged, data, size);
  }
  if (created.Failed()) return Failure("create temporary file", created, temporary.file.path());
  // Given the old file's access before a byte goes in. Where the new file
  // cannot be given what the old one has (its owner is another user's), the
  // old file is rewritten rather than given away.
  if (exists && !inPlace &&
      os.applyKeepings(temporary.file.get(), at, temporary.name.c_str(), keepings).Failed()) {
    inPlace = true;
  }
  if (FileFailure failed = WriteAndFlush(temporary.file, data, size)) return failed;
  if (!inPlace) {
    // Through the handle it was written with, still open: no second open
    // of its name.
    const SystemError replaced = RetryWhileBusy(os, kReplaceRetryMilliseconds, [&] {
      return os.replace(temporary.file.get(), at, temporary.name.c_str(), target);
    });
    if (!replaced.Failed()) {
      temporary.HandedOn();
      // Its bytes were flushed before the rename: a failed close loses none.
      temporary.file.Close();
      // A copy left by a rewrite cut short is older than this save. Once
      // the new file is in place nothing may fail the save: should removing
      // the copy run out of memory, the save has still succeeded, and the
      // next one removes it.
      try {
        if (file.copyKind != PathKind::Missing) RemoveStaleCompleteCopy(where, target);
      } catch (const std::bad_alloc&) {
      }
      return {};
    }
    // Held open by another process without delete sharing: the file may
    // still be written.
    if (replaced.kind != FileStatus::Busy || !exists) {
      return RefusedAt(where, target, "replace", replaced);
    }
  }
  if (const SystemError error = temporary.file.Close(); error.Failed()) {
    return Failure("close", error, temporary.file.path());
  }
  way = SaveWay::RewrittenBehindCopy;
  return RewriteBehindCopy(where, target, judged, temporary, data, size);
}

}  // namespace

FileFailure ReplaceFileContents(const Folder& folder, const char16_t* name, const uint8_t* data,
                                size_t size, SaveWay* way) {
  try {
    FileAtName file;
    ResolveFileAtName(folder, name, file);
    return ReplaceFileContents(file, data, size, way);
  } catch (const std::bad_alloc&) {
    if (way) *way = SaveWay::Replaced;
    return FailureBecause("save", FileStatus::OutOfMemory, std::u16string());
  }
}

FileFailure ReplaceFileContents(const FileAtName& file, const uint8_t* data, size_t size,
                                SaveWay* way) {
  SaveWay taken = SaveWay::Replaced;
  FileFailure failed;
  try {
    failed = Save(file, data, size, taken);
  } catch (const std::bad_alloc&) {
    failed = FailureBecause("save", FileStatus::OutOfMemory, std::u16string());
  }
  if (way) *way = taken;
  return failed;
}

FileFailure ReplaceFileContents(const OsServices& os, const char16_t* path, const uint8_t* data,
                                size_t size, SaveWay* way) {
  // A failure before the folder is open took the first way.
  if (way) *way = SaveWay::Replaced;
  try {
    Folder folder;
    std::u16string name;
    if (const SystemError error = OpenFolderOf(os, path, folder, name); error.Failed()) {
      return Failure("open the folder", error, path);
    }
    return ReplaceFileContents(folder, name.c_str(), data, size, way);
  } catch (const std::bad_alloc&) {
    return FailureBecause("save", FileStatus::OutOfMemory, std::u16string());
  }
}

FileFailure WriteNewFile(const Folder& folder, const char16_t* beside, const char16_t* name,
                         const uint8_t* data, size_t size, const std::string* keepings) {
  const OsServices& os = folder.os();
  TemporaryFile temporary(os);
  const SystemError created = temporary.Create(
      folder, beside, keepings ? NewFileAccess::Private : NewFileAccess::Default);
  if (created.Failed()) return Failure("create temporary file", created, temporary.file.path());
  // Where the source's owner cannot be given, the copy stays private: never
  // wider than the source.
  if (keepings) {
    os.applyKeepings(temporary.file.get(), folder.handle(), temporary.name.c_str(), *keepings);
  }
  if (FileFailure failed = WriteAndFlush(temporary.file, data, size)) return failed;
  if (const SystemError error = temporary.file.Close(); error.Failed()) {
    return Failure("close", error, temporary.file.path());
  }
  // Whole before it has its name: a kill leaves a temporary file, which a
  // later save sweeps, never a part of a copy under the copy's name.
  if (const SystemError moved = os.renameNew(folder.handle(), temporary.name.c_str(), name);
      moved.Failed()) {
    return Failure("create", moved, folder.PathOf(name));
  }
  temporary.HandedOn();
  return {};
}

bool FinishInterruptedRewrite(const Folder& folder, const char16_t* name, FileAtName& at) {
  if (at.followed.Failed()) return false;
  if (at.copyKind == PathKind::Missing) return true;
  const bool finished = FinishInterruptedRewrite(folder, name);
  ResolveFileAtName(folder, name, at, at.opening);
  return finished;
}

bool FinishInterruptedRewrite(const Folder& folder, const char16_t* name) {
  const OsServices& os = folder.os();
  try {
    LinkedFile linked;
    if (FollowTrustedLink(folder, name, linked).Failed()) return false;
    const Folder& where = *linked.folder;
    const FolderHandle at = where.handle();
    const char16_t* target = linked.name.c_str();
    ScopedFile copyFile(os);
    const SystemError opened = OpenOwnCompleteCopy(where, target, copyFile);
    // No copy, or not one this library made: no rewrite of ours to finish.
    if (opened.kind == FileStatus::NotFound || opened.kind == FileStatus::NotAFile) return true;
    if (opened.Failed()) return false;
    const std::u16string copy = CompleteCopyName(target);
    // The file is gone: the copy takes its place whole.
    if (os.pathKind(at, target) == PathKind::Missing) {
      copyFile.Close();
      return !os.replace(kNoFile, at, copy.c_str(), target).Failed();
    }
    RawBuffer bytes;
    if (ReadOpenFile(copyFile, bytes, nullptr)) return false;
    copyFile.Close();
    FileStamp judged;
    if (os.pathStamp(at, target, &judged).Failed()) return false;
    ScopedFile file(os);
    if (OpenForRewrite(where, target, judged, file).Failed()) return false;
    const bool written = !WriteOver(file, bytes.data(), bytes.size());
    if (file.Close().Failed() || !written) return false;
    os.remove(at, copy.c_str());
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace platform
