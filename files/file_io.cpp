// Whole-file reading, new files, and the small file tools the saves share.
#include <cstring>
#include <utility>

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

FileFailure Failure(const char* step, SystemError error, std::u16string path) {
  return FileFailure{step, error, std::move(path)};
}

FileFailure FailureBecause(const char* step, FileStatus kind, std::u16string path) {
  return FileFailure{step, SystemError{kind, 0}, std::move(path)};
}

// A refusal that Windows gives a folder as it gives a held file, told apart
// by a look at the name where it happened.
FileFailure RefusedAt(const Folder& folder, const char16_t* name, const char* step,
                      SystemError error) {
  const OsServices& os = folder.os();
  FileFailure failed = Failure(step, error, folder.PathOf(name));
  if ((error.kind == FileStatus::AccessDenied || error.kind == FileStatus::Busy) &&
      os.pathKind(folder.handle(), name) == PathKind::Directory) {
    failed.error.kind = FileStatus::IsFolder;
  }
  return failed;
}

FileFailure WriteAndFlush(const ScopedFile& file, const uint8_t* data, size_t size) {
  if (FileFailure failed = WriteAll(file, data, size)) return failed;
  if (const SystemError error = file.os().flush(file.get()); error.Failed()) {
    return Failure("flush", error, file.path());
  }
  return {};
}

namespace {

constexpr unsigned kOpenRetryMilliseconds = 100;

SystemError OpenWithRetries(const Folder& folder, const char16_t* name, ScopedFile& file,
                            unsigned busyRetryMilliseconds = kOpenRetryMilliseconds,
                            FileFacts* facts = nullptr) {
  const OsServices& os = folder.os();
  FileHandle* out = file.Out();
  file.Name(folder.PathOf(name));
  return RetryWhileBusy(os, busyRetryMilliseconds,
                        [&] { return os.openRead(folder.handle(), name, out, facts); });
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

SystemError Folder::Open(const OsServices& os, const std::u16string& path) {
  std::u16string named = path.empty() ? std::u16string(u".") : path;
  // "C:" alone names the drive's current folder, not its root.
  if (named.back() == u':') named += os.pathSeparator;
  FolderHandle opened = kNoFolder;
  if (const SystemError error = os.openFolder(named.c_str(), &opened); error.Failed()) {
    return error;
  }
  if (handle_ != kNoFolder) os_->closeFolder(handle_);
  os_ = &os;
  handle_ = opened;
  if (named.back() != u'/' && named.back() != os.pathSeparator) named += os.pathSeparator;
  path_ = std::move(named);
  return kNoError;
}

SystemError OpenFolderOf(const OsServices& os, const char16_t* path, Folder& folder,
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
  return !os.fileFacts(folder.handle(), name, &fileFacts).Failed() &&
         fileFacts.kind == PathKind::Regular && fileFacts.owner == side.owner;
}

bool MayLeadASave(const LinkFacts& link) {
  return link.ownerTrusted || (!link.owner.empty() && link.owner == link.endOwner) ||
         link.folderPrivate;
}

SystemError ResolveTrustedLinks(const Folder& folder, const char16_t* name,
                                std::u16string& target) {
  target.clear();
  // As many hops as the system itself follows before it calls it a loop.
  constexpr int kMostHops = 40;
  FolderHandle at = folder.handle();
  std::u16string current = name;
  for (int hop = 0;; ++hop) {
    LinkFacts link;
    const SystemError seen = folder.os().linkAt(at, folder.path().c_str(), current.c_str(), &link);
    if (seen.Failed()) return seen;
    if (!link.isLink) {
      if (hop > 0) target = std::move(current);
      return kNoError;
    }
    // The library's own refusals: no call failed.
    if (hop == kMostHops) return SystemError{FileStatus::Failed, 0};
    if (!MayLeadASave(link)) return SystemError{FileStatus::AccessDenied, 0};
    if (link.endError.Failed()) return link.endError;
    current = std::move(link.leadsTo);
    at = kNoFolder;
  }
}

SystemError FollowTrustedLink(const Folder& folder, const char16_t* name, LinkedFile& file) {
  std::u16string target;
  if (const SystemError resolved = ResolveTrustedLinks(folder, name, target); resolved.Failed()) {
    return resolved;
  }
  if (target.empty()) {
    file.folder = &folder;
    file.name = name;
    return kNoError;
  }
  const SystemError opened = OpenFolderOf(folder.os(), target.c_str(), file.ownFolder, file.name);
  if (opened.Failed()) return opened;
  file.folder = &file.ownFolder;
  return kNoError;
}

FileStatus ReadFileKeepings(const Folder& folder, const char16_t* name, std::string& keepings) {
  LinkedFile linked;
  if (const SystemError followed = FollowTrustedLink(folder, name, linked); followed.Failed()) {
    return followed.kind;
  }
  FileFacts facts;
  const SystemError known =
      folder.os().fileFacts(linked.folder->handle(), linked.name.c_str(), &facts);
  if (known.Failed()) return known.kind;
  if (facts.kind != PathKind::Regular) {
    return facts.kind == PathKind::Missing ? FileStatus::NotFound : FileStatus::NotAFile;
  }
  if (facts.keepings.empty()) return FileStatus::Failed;
  keepings = std::move(facts.keepings);
  return FileStatus::Ok;
}

SystemError OpenOwnCompleteCopy(const Folder& folder, const char16_t* name, ScopedFile& copy,
                                unsigned busyRetryMilliseconds) {
  constexpr SystemError kNotOurs{FileStatus::NotAFile, 0};
  const std::u16string copyName = CompleteCopyName(name);
  const PathKind kind = folder.os().pathKind(folder.handle(), copyName.c_str());
  if (kind == PathKind::Missing) return SystemError{FileStatus::NotFound, 0};
  // A folder is never a copy of ours, whatever refusal its open would
  // bring (Windows refuses a folder as it refuses a forbidden file).
  if (kind == PathKind::Directory) return kNotOurs;
  const SystemError opened = OpenWithRetries(folder, copyName.c_str(), copy, busyRetryMilliseconds);
  if (opened.kind == FileStatus::IsFolder) return kNotOurs;
  if (opened.Failed()) return opened;
  FileFacts copyFacts;
  if (!folder.os().openFileFacts(copy.get(), &copyFacts).Failed() &&
      IsOwnSideFile(folder, name, copyFacts)) {
    return kNoError;
  }
  copy.Close();
  return kNotOurs;
}

ScopedFile::~ScopedFile() { Close(); }

SystemError ScopedFile::Close() {
  if (handle == kNoFile) return kNoError;
  return os_->close(std::exchange(handle, kNoFile));
}

FileFailure WriteAll(const ScopedFile& file, const uint8_t* data, size_t size) {
  while (size > 0) {
    uint32_t chunk = size > 0x40000000u ? 0x40000000u : static_cast<uint32_t>(size);
    uint32_t done = 0;
    if (const SystemError error = file.os().write(file.get(), data, chunk, &done); error.Failed()) {
      return Failure("write", error, file.path());
    }
    // Nothing more goes in, and the system says no more: the disk is full.
    if (done == 0 || done > chunk) return FailureBecause("write", FileStatus::DiskFull, file.path());
    data += done;
    size -= done;
  }
  return {};
}

void FileAtName::CloseOpened() {
  if (opened != kNoFile) os->close(opened);
  opened = kNoFile;
}

void ResolveFileAtName(const Folder& folder, const char16_t* name, FileAtName& file,
                       OpenAtName open) {
  const OsServices& os = folder.os();
  file.CloseOpened();
  file.os = &os;
  file.path = folder.PathOf(name);
  file.linked = LinkedFile{};
  file.copyKind = PathKind::Missing;
  file.readsCopy = false;
  file.factsTaken = false;
  file.facts = FileFacts{};
  file.opening = open;
  file.openFailure = FileFailure{};
  if (open != OpenAtName::Nothing) {
    ScopedFile itself(os);
    const SystemError status = OpenWithRetries(folder, name, itself, kOpenRetryMilliseconds,
                                               open == OpenAtName::WithFacts ? &file.facts : nullptr);
    if (!status.Failed()) {
      // A regular file, opened at the name without following anything: no
      // link stands there, which is all the look for one would tell.
      file.followed = kNoError;
      file.linked.folder = &folder;
      file.linked.name = name;
      file.opened = itself.Release();
    } else {
      // A link, or anything else the open refuses: the look tells which.
      file.openFailure = RefusedAt(folder, name, "open for reading", status);
    }
  }
  if (file.opened == kNoFile) {
    file.followed = FollowTrustedLink(folder, name, file.linked);
    if (file.followed.Failed()) return;
    // A link followed: its end is opened by the read.
    if (file.linked.folder != &folder) file.openFailure = FileFailure{};
  }
  file.copyKind =
      os.pathKind(file.linked.folder->handle(), CompleteCopyName(file.linked.name.c_str()).c_str());
}

FileFailure LinkFailure(const FileAtName& at) {
  if (!at.followed.Failed()) return {};
  if (at.followed.kind == FileStatus::AccessDenied) {
    return FailureBecause("follow a link another user could have made", FileStatus::AccessDenied,
                          at.path);
  }
  return FileFailure{"follow links", at.followed, at.path};
}

FileFailure OpenForReading(const Folder& folder, const char16_t* name, ScopedFile& file,
                           bool* foreignCopy) {
  FileAtName at;
  ResolveFileAtName(folder, name, at, OpenAtName::ForReading);
  return OpenForReading(at, file, foreignCopy);
}

FileFailure OpenForReading(FileAtName& at, ScopedFile& file, bool* foreignCopy) {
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
    const SystemError copyOpened = OpenOwnCompleteCopy(folder, name, file, kOpenRetryMilliseconds);
    if (!copyOpened.Failed()) {
      at.CloseOpened();
      at.readsCopy = true;
      return {};
    }
    if (copyOpened.kind == FileStatus::NotAFile) {
      if (foreignCopy) *foreignCopy = true;
    } else if (copyOpened.kind != FileStatus::NotFound) {
      // A copy that is there and cannot be read leaves the file
      // untrustworthy; gone meanwhile, the rewrite ended and the file is whole.
      return Failure("open the complete copy", copyOpened, file.path());
    }
  }
  FileFacts* facts = at.opening == OpenAtName::WithFacts ? &at.facts : nullptr;
  // Opened already by the look at the name, or refused there: once. A read
  // that starts again opens the file anew.
  if (at.opened != kNoFile) {
    *file.Out() = std::exchange(at.opened, kNoFile);
    file.Name(folder.PathOf(name));
  } else if (at.openFailure) {
    return std::exchange(at.openFailure, FileFailure{});
  } else {
    const SystemError opened = OpenWithRetries(folder, name, file, kOpenRetryMilliseconds, facts);
    if (opened.Failed()) return RefusedAt(folder, name, "open for reading", opened);
  }
  at.factsTaken = facts && at.facts.kind != PathKind::Missing;
  return {};
}

FileFailure ReadOpenFile(const ScopedFile& file, RawBuffer& bytes, const uint64_t* knownSize,
                         bool roomInFront) {
  const OsServices& os = file.os();
  uint64_t size = 0;
  if (knownSize) {
    size = *knownSize;
  } else if (const SystemError error = os.fileSize(file.get(), &size); error.Failed()) {
    return Failure("size", error, file.path());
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
    if (const SystemError error = os.read(file.get(), cursor, ask, &done); error.Failed()) {
      return Failure("read", error, file.path());
    }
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
  if (const SystemError error = OpenFolderOf(os, path, folder, name); error.Failed()) {
    return Failure("open the folder", error, path);
  }
  return ReadWholeFile(folder, name.c_str(), bytes, roomInFront);
}

}  // namespace platform
