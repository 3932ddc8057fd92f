// Whole-file reading, new files, and the small file tools the saves share.
#include <cstring>

#include "file_failure.h"
#include "../platform/memory.h"

namespace platform {

RawBuffer::~RawBuffer() { ReleaseBlock(block); }

bool RawBuffer::Allocate(size_t size, bool roomInFront) {
  ReleaseBlock(block);
  start = block = nullptr;
  length = 0;
  const size_t room = roomInFront ? size : 0;
  if (roomInFront && size > (SIZE_MAX - 1) / 2) return false;
  // One byte more than asked, so that an empty file still gets a block.
  block = static_cast<uint8_t*>(TryAllocateBlock(room + size + 1));
  if (!block) return false;
  start = block + room;
  length = size;
  return true;
}

uint8_t* RawBuffer::Release() {
  uint8_t* handedOn = block;
  start = block = nullptr;
  length = 0;
  return handedOn;
}

FileFailure Failure(const OsServices& os, const char* step, std::u16string path) {
  return FileFailure{step, os.lastError(), std::move(path)};
}

FileFailure Failure(const OsServices& os, const char* step, FileStatus status,
                    std::u16string path) {
  return FileFailure{step, SystemError{status, os.lastError().code}, std::move(path)};
}

FileFailure FailureBecause(const char* step, FileStatus kind, std::u16string path) {
  return FileFailure{step, SystemError{kind, 0}, std::move(path)};
}

// A refusal that Windows gives a folder as it gives a held file, told apart
// by a look at the name where it happened.
FileFailure RefusedAt(const Folder& folder, const char16_t* name, const char* step,
                      FileStatus status) {
  const OsServices& os = folder.os();
  FileFailure failed = Failure(os, step, status, folder.PathOf(name));
  if ((status == FileStatus::AccessDenied || status == FileStatus::Busy) &&
      os.pathKind(folder.handle(), name) == PathKind::Directory) {
    failed.error.kind = FileStatus::IsFolder;
  }
  return failed;
}

FileFailure WriteAndFlush(const ScopedFile& file, const uint8_t* data, size_t size) {
  if (FileFailure failed = WriteAll(file, data, size)) return failed;
  if (!file.os().flush(file.get())) return Failure(file.os(), "flush", file.path());
  return {};
}

namespace {

constexpr unsigned kOpenRetryMilliseconds = 100;

FileStatus OpenWithRetries(const Folder& folder, const char16_t* name, ScopedFile& file,
                           unsigned busyRetryMilliseconds = kOpenRetryMilliseconds) {
  const OsServices& os = folder.os();
  FileHandle* out = file.Out();
  file.Name(folder.PathOf(name));
  return RetryWhileBusy(os, busyRetryMilliseconds,
                        [&] { return os.openRead(folder.handle(), name, out); });
}

}  // namespace

Folder::Folder(Folder&& other) noexcept
    : os_(other.os_), handle_(other.handle_), path_(std::move(other.path_)) {
  other.handle_ = kNoFolder;
}

Folder& Folder::operator=(Folder&& other) noexcept {
  if (this != &other) {
    if (handle_ != kNoFolder) os_->closeFolder(handle_);
    os_ = other.os_;
    handle_ = other.handle_;
    path_ = std::move(other.path_);
    other.handle_ = kNoFolder;
  }
  return *this;
}

Folder::~Folder() {
  if (handle_ != kNoFolder) os_->closeFolder(handle_);
}

FileStatus Folder::Open(const OsServices& os, const std::u16string& path) {
  std::u16string named = path.empty() ? std::u16string(u".") : path;
  // "C:" alone names the drive's current folder, not its root.
  if (named.back() == u':') named += os.pathSeparator;
  FolderHandle opened = kNoFolder;
  const FileStatus status = os.openFolder(named.c_str(), &opened);
  if (status != FileStatus::Ok) return status;
  if (handle_ != kNoFolder) os_->closeFolder(handle_);
  os_ = &os;
  handle_ = opened;
  if (named.back() != u'/' && named.back() != os.pathSeparator) named += os.pathSeparator;
  path_ = std::move(named);
  return FileStatus::Ok;
}

FileStatus OpenFolderOf(const OsServices& os, const char16_t* path, Folder& folder,
                        std::u16string& name) {
  const std::u16string full(path);
  const size_t start = NameStart(full);
  name = full.substr(start);
  std::u16string folderPath = full.substr(0, start);
  // "/x" and "C:\x" lie in a root, whose separator is part of its name.
  if (folderPath.size() > 1 && folderPath[folderPath.size() - 2] != u':') folderPath.pop_back();
  return folder.Open(os, folderPath);
}

bool IsOwnSideFile(const Folder& folder, const char16_t* name, const FileFacts& side) {
  if (side.kind != PathKind::Regular || side.links != 1 || side.owner.empty()) return false;
  const OsServices& os = folder.os();
  if (side.ownedBySystem || side.owner == os.userId()) return true;
  FileFacts fileFacts;
  return os.fileFacts(folder.handle(), name, &fileFacts) == FileStatus::Ok &&
         fileFacts.kind == PathKind::Regular && fileFacts.owner == side.owner;
}

bool MayLeadASave(const LinkFacts& link) {
  return link.ownerTrusted || (!link.owner.empty() && link.owner == link.endOwner) ||
         link.folderPrivate;
}

FileStatus ResolveTrustedLinks(const Folder& folder, const char16_t* name,
                               std::u16string& target) {
  target.clear();
  // As many hops as the system itself follows before it calls it a loop.
  constexpr int kMostHops = 40;
  FolderHandle at = folder.handle();
  std::u16string current = name;
  for (int hop = 0;; ++hop) {
    LinkFacts link;
    const FileStatus seen = folder.os().linkAt(at, folder.path().c_str(), current.c_str(), &link);
    if (seen != FileStatus::Ok) return seen;
    if (!link.isLink) {
      if (hop > 0) target = std::move(current);
      return FileStatus::Ok;
    }
    if (hop == kMostHops) return FileStatus::Failed;
    if (!MayLeadASave(link)) return FileStatus::AccessDenied;
    if (link.endStatus != FileStatus::Ok) return link.endStatus;
    current = std::move(link.leadsTo);
    at = kNoFolder;
  }
}

FileStatus FollowTrustedLink(const Folder& folder, const char16_t* name, LinkedFile& file) {
  std::u16string target;
  const FileStatus resolved = ResolveTrustedLinks(folder, name, target);
  if (resolved != FileStatus::Ok) return resolved;
  if (target.empty()) {
    file.folder = &folder;
    file.name = name;
    return FileStatus::Ok;
  }
  const FileStatus opened = OpenFolderOf(folder.os(), target.c_str(), file.ownFolder, file.name);
  if (opened != FileStatus::Ok) return opened;
  file.folder = &file.ownFolder;
  return FileStatus::Ok;
}

FileStatus ReadFileKeepings(const Folder& folder, const char16_t* name, std::string& keepings) {
  LinkedFile linked;
  const FileStatus followed = FollowTrustedLink(folder, name, linked);
  if (followed != FileStatus::Ok) return followed;
  FileFacts facts;
  const FileStatus known = folder.os().fileFacts(linked.folder->handle(), linked.name.c_str(), &facts);
  if (known != FileStatus::Ok) return known;
  if (facts.kind != PathKind::Regular) {
    return facts.kind == PathKind::Missing ? FileStatus::NotFound : FileStatus::NotAFile;
  }
  if (facts.keepings.empty()) return FileStatus::Failed;
  keepings = std::move(facts.keepings);
  return FileStatus::Ok;
}

FileStatus OpenOwnCompleteCopy(const Folder& folder, const char16_t* name, ScopedFile& copy,
                              unsigned busyRetryMilliseconds) {
  const std::u16string copyName = CompleteCopyName(name);
  const PathKind kind = folder.os().pathKind(folder.handle(), copyName.c_str());
  if (kind == PathKind::Missing) return FileStatus::NotFound;
  // A folder is never a copy of ours, whatever refusal its open would
  // bring (Windows refuses a folder as it refuses a forbidden file).
  if (kind == PathKind::Directory) return FileStatus::NotAFile;
  const FileStatus opened = OpenWithRetries(folder, copyName.c_str(), copy, busyRetryMilliseconds);
  if (opened == FileStatus::IsFolder) return FileStatus::NotAFile;
  if (opened != FileStatus::Ok) return opened;
  FileFacts copyFacts;
  if (folder.os().openFileFacts(copy.get(), &copyFacts) == FileStatus::Ok &&
      IsOwnSideFile(folder, name, copyFacts)) {
    return FileStatus::Ok;
  }
  copy.Close();
  return FileStatus::NotAFile;
}

ScopedFile::~ScopedFile() { Close(); }

bool ScopedFile::Close() {
  if (handle == kNoFile) return true;
  bool closed = os_->close(handle);
  handle = kNoFile;
  return closed;
}

FileFailure WriteAll(const ScopedFile& file, const uint8_t* data, size_t size) {
  while (size > 0) {
    uint32_t chunk = size > 0x40000000u ? 0x40000000u : static_cast<uint32_t>(size);
    uint32_t done = 0;
    if (!file.os().write(file.get(), data, chunk, &done)) {
      return Failure(file.os(), "write", file.path());
    }
    // Nothing more goes in, and the system says no more: the disk is full.
    if (done == 0 || done > chunk) return FailureBecause("write", FileStatus::DiskFull, file.path());
    data += done;
    size -= done;
  }
  return {};
}

void ResolveFileAtName(const Folder& folder, const char16_t* name, FileAtName& file) {
  file.path = folder.PathOf(name);
  file.linked = LinkedFile{};
  file.copyKind = PathKind::Missing;
  file.readsCopy = false;
  file.factsTaken = false;
  file.facts = FileFacts{};
  file.followed = FollowTrustedLink(folder, name, file.linked);
  if (file.followed != FileStatus::Ok) {
    file.followCode = folder.os().lastError().code;
    return;
  }
  file.copyKind = folder.os().pathKind(file.linked.folder->handle(),
                                       CompleteCopyName(file.linked.name.c_str()).c_str());
}

FileFailure LinkFailure(const FileAtName& at) {
  if (at.followed == FileStatus::Ok) return {};
  if (at.followed == FileStatus::AccessDenied) {
    return FailureBecause("follow a link another user could have made", FileStatus::AccessDenied,
                          at.path);
  }
  return FileFailure{"follow links", SystemError{at.followed, at.followCode}, at.path};
}

bool TakeFactsFrom(const ScopedFile& file, FileAtName& at) {
  at.factsTaken = !at.readsCopy && file.os().openFileFacts(file.get(), &at.facts) == FileStatus::Ok;
  return at.factsTaken;
}

FileFailure OpenForReading(const Folder& folder, const char16_t* name, ScopedFile& file,
                           bool* foreignCopy) {
  FileAtName at;
  ResolveFileAtName(folder, name, at);
  return OpenForReading(at, file, foreignCopy);
}

FileFailure OpenForReading(FileAtName& at, ScopedFile& file, bool* foreignCopy) {
  const OsServices& os = file.os();
  if (foreignCopy) *foreignCopy = false;
  at.readsCopy = false;
  at.factsTaken = false;
  if (FileFailure unfollowed = LinkFailure(at)) return unfollowed;
  const Folder& folder = *at.linked.folder;
  const char16_t* name = at.linked.name.c_str();
  // A complete copy lies beside the file only while a rewrite in place is
  // under way or was cut short: it holds the newest whole bytes, where the
  // file itself may be torn.
  if (at.copyKind != PathKind::Missing) {
    const FileStatus copyOpened = OpenOwnCompleteCopy(folder, name, file, kOpenRetryMilliseconds);
    if (copyOpened == FileStatus::Ok) {
      at.readsCopy = true;
      return {};
    }
    if (copyOpened == FileStatus::NotAFile) {
      if (foreignCopy) *foreignCopy = true;
    } else if (copyOpened != FileStatus::NotFound) {
      // A copy that is there and cannot be read leaves the file
      // untrustworthy; gone meanwhile, the rewrite ended and the file is whole.
      return Failure(os, "open the complete copy", copyOpened, file.path());
    }
  }
  const FileStatus opened = OpenWithRetries(folder, name, file);
  if (opened != FileStatus::Ok) return RefusedAt(folder, name, "open for reading", opened);
  return {};
}

FileFailure ReadOpenFile(const ScopedFile& file, RawBuffer& bytes, const uint64_t* knownSize,
                         bool roomInFront) {
  const OsServices& os = file.os();
  uint64_t size = 0;
  if (knownSize) {
    size = *knownSize;
  } else if (!os.fileSize(file.get(), &size)) {
    return Failure(os, "size", file.path());
  }
  // Larger than this cannot be held, whatever memory there is.
  if (size > 0xFFFFFFFFu || size > SIZE_MAX - 1 ||
      !bytes.Allocate(static_cast<size_t>(size), roomInFront)) {
    return FailureBecause("memory for the file", FileStatus::OutOfMemory, file.path());
  }
  uint8_t* cursor = bytes.data();
  uint64_t left = size;
  while (left > 0) {
    uint32_t done = 0;
    uint32_t ask = static_cast<uint32_t>(left);
    if (!os.read(file.get(), cursor, ask, &done)) return Failure(os, "read", file.path());
    // Shorter than its size said.
    if (done == 0 || done > ask) return FailureBecause("read", FileStatus::Failed, file.path());
    cursor += done;
    left -= done;
  }
  return {};
}

FileFailure ReadWholeFile(const Folder& folder, const char16_t* name, RawBuffer& bytes,
                          bool roomInFront) {
  ScopedFile file(folder.os());
  if (FileFailure failed = OpenForReading(folder, name, file)) return failed;
  // A failed close after a complete read loses nothing.
  return ReadOpenFile(file, bytes, nullptr, roomInFront);
}

FileFailure ReadWholeFile(const OsServices& os, const char16_t* path, RawBuffer& bytes,
                          bool roomInFront) {
  Folder folder;
  std::u16string name;
  const FileStatus opened = OpenFolderOf(os, path, folder, name);
  if (opened != FileStatus::Ok) return Failure(os, "open the folder", opened, path);
  return ReadWholeFile(folder, name.c_str(), bytes, roomInFront);
}

}  // namespace platform
