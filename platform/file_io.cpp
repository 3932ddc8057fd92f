// Whole-file reading, new files, and the small file tools the saves share.
#include <cstring>

#include "file_failure.h"
#include "memory.h"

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

size_t NameStart(const std::u16string& path) {
  size_t separator = path.find_last_of(Os().pathSeparator == u'\\' ? u"\\/" : u"/");
  return separator == std::u16string::npos ? 0 : separator + 1;
}

namespace {

FileFailure lastFailure;

constexpr unsigned kOpenRetryMilliseconds = 100;

bool WriteAndFlush(FileHandle file, const uint8_t* data, size_t size) {
  return WriteAll(file, data, size) && (Os().flush(file) || Fail("flush"));
}

FileStatus OpenWithRetries(const Folder& folder, const char16_t* name, ScopedFile& file,
                           unsigned busyRetryMilliseconds = kOpenRetryMilliseconds) {
  FileHandle* out = file.Out();
  return RetryWhileBusy(busyRetryMilliseconds,
                        [&] { return Os().openRead(folder.handle(), name, out); });
}

// Whether the file open as `copy` may be taken for the complete copy of
// `name` in `folder`: a regular file with one name, owned by a user who may
// write the file (its owner, or this process's user).
bool TrustedCompleteCopy(const Folder& folder, const char16_t* name, FileHandle copy) {
  const OsServices& os = Os();
  FileFacts copyFacts, fileFacts;
  if (os.openFileFacts(copy, &copyFacts) != FileStatus::Ok ||
      copyFacts.kind != PathKind::Regular || copyFacts.links != 1) {
    return false;
  }
  if (copyFacts.owner == os.userId()) return true;
  return os.fileFacts(folder.handle(), name, &fileFacts) == FileStatus::Ok &&
         fileFacts.kind == PathKind::Regular && fileFacts.owner == copyFacts.owner;
}

}  // namespace

bool Fail(const char* step) {
  lastFailure = FileFailure{step, Os().lastError()};
  return false;
}

bool Fail(const char* step, FileStatus status) {
  lastFailure = FileFailure{step, SystemError{status, Os().lastError().code}};
  return false;
}

bool FailBecause(const char* step, FileStatus kind) {
  lastFailure = FileFailure{step, SystemError{kind, 0}};
  return false;
}

const FileFailure& LastFileFailure() { return lastFailure; }

Folder::Folder(Folder&& other) noexcept : handle_(other.handle_), path_(std::move(other.path_)) {
  other.handle_ = kNoFolder;
}

Folder& Folder::operator=(Folder&& other) noexcept {
  if (this != &other) {
    Os().closeFolder(handle_);
    handle_ = other.handle_;
    path_ = std::move(other.path_);
    other.handle_ = kNoFolder;
  }
  return *this;
}

Folder::~Folder() { Os().closeFolder(handle_); }

FileStatus Folder::Open(const std::u16string& path) {
  const OsServices& os = Os();
  std::u16string named = path.empty() ? std::u16string(u".") : path;
  // "C:" alone names the drive's current folder, not its root.
  if (named.back() == u':') named += os.pathSeparator;
  FolderHandle opened = kNoFolder;
  const FileStatus status = os.openFolder(named.c_str(), &opened);
  if (status != FileStatus::Ok) return status;
  os.closeFolder(handle_);
  handle_ = opened;
  if (named.back() != u'/' && named.back() != os.pathSeparator) named += os.pathSeparator;
  path_ = std::move(named);
  return FileStatus::Ok;
}

FileStatus OpenFolderOf(const char16_t* path, Folder& folder, std::u16string& name) {
  const std::u16string full(path);
  const size_t start = NameStart(full);
  name = full.substr(start);
  std::u16string folderPath = full.substr(0, start);
  // "/x" and "C:\x" lie in a root, whose separator is part of its name.
  if (folderPath.size() > 1 && folderPath[folderPath.size() - 2] != u':') folderPath.pop_back();
  return folder.Open(folderPath);
}

FileStatus FollowTrustedLink(const Folder& folder, const char16_t* name, LinkedFile& file) {
  std::u16string target;
  const FileStatus resolved =
      Os().resolveLinks(folder.handle(), folder.path().c_str(), name, target);
  if (resolved != FileStatus::Ok) return resolved;
  if (target.empty()) {
    file.folder = &folder;
    file.name = name;
    return FileStatus::Ok;
  }
  const FileStatus opened = OpenFolderOf(target.c_str(), file.ownFolder, file.name);
  if (opened != FileStatus::Ok) return opened;
  file.folder = &file.ownFolder;
  return FileStatus::Ok;
}

FileStatus ReadFileKeepings(const Folder& folder, const char16_t* name, std::string& keepings) {
  LinkedFile linked;
  const FileStatus followed = FollowTrustedLink(folder, name, linked);
  if (followed != FileStatus::Ok) return followed;
  return Os().readKeepings(linked.folder->handle(), linked.name.c_str(), keepings);
}

FileStatus OpenOwnCompleteCopy(const Folder& folder, const char16_t* name, ScopedFile& copy,
                              unsigned busyRetryMilliseconds) {
  const std::u16string copyName = CompleteCopyName(name);
  if (Os().pathKind(folder.handle(), copyName.c_str()) == PathKind::Missing) {
    return FileStatus::NotFound;
  }
  const FileStatus opened = OpenWithRetries(folder, copyName.c_str(), copy, busyRetryMilliseconds);
  if (opened == FileStatus::IsFolder) return FileStatus::NotAFile;
  if (opened != FileStatus::Ok) return opened;
  if (TrustedCompleteCopy(folder, name, copy.get())) return FileStatus::Ok;
  copy.Close();
  return FileStatus::NotAFile;
}

ScopedFile::~ScopedFile() { Close(); }

bool ScopedFile::Close() {
  if (handle == kNoFile) return true;
  bool closed = Os().close(handle);
  handle = kNoFile;
  return closed;
}

FileStatus WriteNewFile(const Folder& folder, const char16_t* name, const uint8_t* data,
                        size_t size, const std::string* keepings) {
  const OsServices& os = Os();
  ScopedFile file;
  const FileStatus created = os.createExclusive(
      folder.handle(), name, keepings ? NewFileAccess::Private : NewFileAccess::Default,
      file.Out());
  if (created != FileStatus::Ok) {
    Fail("create", created);
    return created;
  }
  // Where the source's owner cannot be given, the copy stays private: never
  // wider than the source.
  if (keepings) os.applyKeepings(file.get(), folder.handle(), name, *keepings);
  bool written = WriteAndFlush(file.get(), data, size);
  bool closed = file.Close() || (written && Fail("close"));
  if (written && closed) return FileStatus::Ok;
  os.remove(folder.handle(), name);  // a part of a copy keeps nothing
  return FileStatus::Failed;
}

bool WriteAll(FileHandle file, const uint8_t* data, size_t size) {
  while (size > 0) {
    uint32_t chunk = size > 0x40000000u ? 0x40000000u : static_cast<uint32_t>(size);
    uint32_t done = 0;
    if (!Os().write(file, data, chunk, &done)) return Fail("write");
    // Nothing more goes in, and the system says no more: the disk is full.
    if (done == 0 || done > chunk) return FailBecause("write", FileStatus::DiskFull);
    data += done;
    size -= done;
  }
  return true;
}

FileStatus OpenForReading(const Folder& folder, const char16_t* name, ScopedFile& file,
                          bool* foreignCopy) {
  if (foreignCopy) *foreignCopy = false;
  LinkedFile linked;
  const FileStatus followed = FollowTrustedLink(folder, name, linked);
  if (followed == FileStatus::AccessDenied) {
    FailBecause("follow a link another user could have made", FileStatus::AccessDenied);
    return followed;
  }
  if (followed != FileStatus::Ok) {
    Fail("follow links", followed);
    return followed;
  }
  // A complete copy lies beside the file only while a rewrite in place is
  // under way or was cut short: it holds the newest whole bytes, where the
  // file itself may be torn.
  const FileStatus copyOpened =
      OpenOwnCompleteCopy(*linked.folder, linked.name.c_str(), file, kOpenRetryMilliseconds);
  if (copyOpened == FileStatus::Ok) return copyOpened;
  if (copyOpened == FileStatus::NotAFile) {
    if (foreignCopy) *foreignCopy = true;
  } else if (copyOpened != FileStatus::NotFound) {
    // A copy that is there and cannot be read leaves the file
    // untrustworthy; gone meanwhile, the rewrite ended and the file is whole.
    Fail("open the complete copy", copyOpened);
    return copyOpened;
  }
  const FileStatus opened = OpenWithRetries(*linked.folder, linked.name.c_str(), file);
  if (opened != FileStatus::Ok) Fail("open for reading", opened);
  return opened;
}

ReadResult ReadOpenFile(FileHandle file, RawBuffer& bytes, const uint64_t* knownSize,
                        bool roomInFront) {
  uint64_t size = 0;
  if (knownSize) {
    size = *knownSize;
  } else if (!Os().fileSize(file, &size)) {
    Fail("size");
    return ReadResult::ReadFailed;
  }
  // Larger than this cannot be held, whatever memory there is.
  if (size > 0xFFFFFFFFu || size > SIZE_MAX - 1 ||
      !bytes.Allocate(static_cast<size_t>(size), roomInFront)) {
    FailBecause("memory for the file", FileStatus::OutOfMemory);
    return ReadResult::ReadFailed;
  }
  uint8_t* cursor = bytes.data();
  uint64_t left = size;
  while (left > 0) {
    uint32_t done = 0;
    uint32_t ask = static_cast<uint32_t>(left);
    if (!Os().read(file, cursor, ask, &done)) {
      Fail("read");
      return ReadResult::ReadFailed;
    }
    if (done == 0 || done > ask) {
      FailBecause("read", FileStatus::Failed);  // shorter than its size said
      return ReadResult::ReadFailed;
    }
    cursor += done;
    left -= done;
  }
  return ReadResult::Ok;
}

ReadResult ReadWholeFile(const Folder& folder, const char16_t* name, RawBuffer& bytes,
                         bool roomInFront) {
  ScopedFile file;
  if (OpenForReading(folder, name, file) != FileStatus::Ok) return ReadResult::OpenFailed;
  // A failed close after a complete read loses nothing.
  return ReadOpenFile(file.get(), bytes, nullptr, roomInFront);
}

ReadResult ReadWholeFile(const char16_t* path, RawBuffer& bytes, bool roomInFront) {
  Folder folder;
  std::u16string name;
  const FileStatus opened = OpenFolderOf(path, folder, name);
  if (opened != FileStatus::Ok) {
    Fail("open the folder", opened);
    return ReadResult::OpenFailed;
  }
  return ReadWholeFile(folder, name.c_str(), bytes, roomInFront);
}

}  // namespace platform
