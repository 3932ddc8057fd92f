// First use, setting a time and finding a key.
//
// Every call that reaches the file is one transaction under the file lock
// that all processes using the file take: it first brings the process's
// document up to what the file holds now (another process may have saved
// since), puts back this process's sets that the file does not hold yet,
// and only then changes and saves. Records made meanwhile wait until the
// lock is released.
#include "param_store.h"

#include "../log/log_file.h"
#include "../platform/file_io.h"
#include "../platform/text.h"
#include "../platform/thread_lock.h"
#include "failure_log.h"
#include "file_lock.h"
#include "file_view.h"
#include "kept_copies.h"

namespace paramstore {

const char16_t ProductCodes[kProductCount][kProductCodeUnits] = {u"QX", u"ZUL", u"KOV", u"YAN"};

XMLDocument* ParamDocument = nullptr;
std::u16string XMLFilePath;

namespace {

constexpr char16_t kFileName[] = u"Quelbrand.xml";

// The folder that held the library at first use. The file and everything
// beside it are named relative to it from then on: a folder renamed, or
// replaced by a link, later leads no save elsewhere.
platform::Folder parameterFolder;

// Calls from several threads of the host are taken one at a time.
constinit platform::ThreadLock exportLock;

// A file that is there but whose content could not be loaded, with its
// bytes. A copy is kept aside before the next save, so that a set never
// destroys the only copy of groups this process could not read.
bool unreadableFileWaiting = false;
std::vector<uint8_t> unreadableBytes;
std::string unreadableKeepings;  // its access, which the kept copy gets no more than
// "Can not open xml file." is said once until the file reads again.
bool openFailureLogged = false;

// After a file could not be read now (held, refused, out of memory), it is
// read again only once its stamp changed or the back-off has passed, so that
// a host that polls FindNode does not re-read a large file at every call.
constexpr int64_t kReadBackOffTicks = 10000000;  // one second
struct ReadFailure {
  bool active = false;
  platform::FileFailure why;  // what the log said of it
  platform::FileStatus stampStatus = platform::FileStatus::Ok;
  platform::FileStamp stamp;
  int64_t at = 0;
} readFailure;

FileView lastSeen;
std::vector<PendingSet> pending;

// Temporary files of saves killed midway are removed at this process's
// first set, under the lock, once they are older than its bound.
bool staleFilesRemoved = false;
// A save that rewrote the file in place is said once, until a save replaces
// the file again.
bool inPlaceSaveLogged = false;

bool ValidProduct(int32_t productIndex) {
  return productIndex >= 0 && productIndex < kProductCount;
}

// Keeps a copy of the unreadable file beside it; true when the save may go
// on. `made` names a copy this call made, which a failed save takes back.
bool KeepUnreadableFileAside(std::u16string& made) {
  if (!unreadableFileWaiting) return true;
  switch (KeepCopy(parameterFolder, kFileName, unreadableBytes, unreadableKeepings, made)) {
    case KeepResult::Made: {
      std::u16string name = made.substr(made.rfind(platform::Os().pathSeparator) + 1);
      LogRecord("SetTime", "Kept unreadable xml file as %S.", name.c_str());
      return true;
    }
    case KeepResult::AlreadyKept:
      return true;
    case KeepResult::NoNameLeft:
      LogReason("SetTime", "keeping the unreadable file aside",
                "every name for a kept copy is taken; remove old copies");
      return false;
    case KeepResult::Failed:
      LogReason("SetTime", platform::LastFileFailure(), XMLFilePath.c_str());
      return false;
  }
  return false;
}

void LogOpenFailure() {
  if (!openFailureLogged) LogRecord("OpenXMLFile", "Can not open xml file.");
  openFailureLogged = true;
}

// Something at the complete copy's name that this library did not make is
// never read or copied; said once per process.
bool foreignCopySaid = false;
void SayForeignCopy() {
  if (!foreignCopySaid) {
    LogRecord("OpenXMLFile",
              "Ignored a file at the complete copy's name that this library did not make.");
  }
  foreignCopySaid = true;
}

void FileReadsAgain() {
  openFailureLogged = false;
  readFailure.active = false;
}

enum class FileState {
  Current,        // the document holds what the file holds, and this process's sets
  Unloadable,     // the file is there but its content does not load: kept aside before a save
  CannotReadNow,  // the file is there but could not be read; nothing is known of it
};

FileState FileIsGone() {
  lastSeen = FileView{};
  lastSeen.known = true;
  unreadableFileWaiting = false;
  FileReadsAgain();
  return FileState::Current;
}

FileState CannotReadNow(const platform::FileFailure& why, platform::FileStatus stampStatus,
                        const platform::FileStamp& stamp) {
  LogOpenFailure();
  LogReason("OpenXMLFile", why, XMLFilePath.c_str());
  readFailure = ReadFailure{true, why, stampStatus, stamp, platform::Os().fileClock()};
  return FileState::CannotReadNow;
}

bool StillBackingOff(platform::FileStatus stampStatus, const platform::FileStamp& stamp) {
  return readFailure.active && readFailure.stampStatus == stampStatus &&
         (stampStatus != platform::FileStatus::Ok || readFailure.stamp == stamp) &&
         platform::Os().fileClock() - readFailure.at < kReadBackOffTicks;
}

// Brings ParamDocument up to the file. Opens the file once: its stamp, taken
// from the open file, may show it unchanged; otherwise its bytes are read
// and the document reloaded only when they differ from what this process
// last read or wrote. A lookup (or a set that may not write) leaves a file
// that could not be read now alone for the back-off unless its stamp shows
// it changed; a set that holds the lock, about to write the whole file
// anyway, always tries, and finishes an interrupted rewrite first.
FileState Refresh(bool mayWrite) {
  const platform::OsServices& os = platform::Os();
  // A rewrite in place that a crash cut short is finished from its complete
  // copy; only a set under the lock does that, since only it writes. Until then every
  // read takes the copy in place of the file.
  const platform::Folder& folder = parameterFolder;
  if (mayWrite) platform::FinishInterruptedRewrite(folder, kFileName);
  platform::FileStamp stamp;
  if (!mayWrite && readFailure.active) {
    const platform::FileStatus stamped = os.pathStamp(folder.handle(), kFileName, &stamp);
    if (StillBackingOff(stamped, stamp)) return FileState::CannotReadNow;
  }
  platform::ScopedFile file;
  bool foreignCopy = false;
  const platform::FileStatus opened =
      platform::OpenForReading(folder, kFileName, file, &foreignCopy);
  if (foreignCopy) SayForeignCopy();
  if (opened == platform::FileStatus::NotFound) {
    // Missing: the tree stays in memory, and the next save makes the file.
    if (!lastSeen.known) LogOpenFailure();
    return FileIsGone();
  }
  if (opened != platform::FileStatus::Ok) {
    if (os.pathKind(folder.handle(), kFileName) == platform::PathKind::Missing) return FileIsGone();
    const platform::FileFailure why = platform::LastFileFailure();
    return CannotReadNow(why, os.pathStamp(folder.handle(), kFileName, &stamp), stamp);
  }
  bool stamped = os.fileStamp(file.get(), &stamp);
  const platform::FileStamp* stampBeforeRead = stamped ? &stamp : nullptr;
  if (stamped && lastSeen.SameTrustedStamp(stamp)) return FileState::Current;
  // Too recent a stamp to trust: compare the bytes. The usual answer, that
  // nobody changed them, needs no block of the file's size.
  if (stamped && lastSeen.present && stamp.size == lastSeen.bytes.size) {
    if (FileHolds(file.get(), lastSeen.bytes)) {
      file.Close();
      FileReadsAgain();
      lastSeen.Restamp(stampBeforeRead);  // the stamp may be trusted by now
      return FileState::Current;
    }
    // Read again from the start, for the whole of what is there now.
    file.Close();
    if (platform::OpenForReading(folder, kFileName, file) != platform::FileStatus::Ok ||
        !(stamped = os.fileStamp(file.get(), &stamp))) {
      const platform::FileFailure why = platform::LastFileFailure();
      return CannotReadNow(why, os.pathStamp(folder.handle(), kFileName, &stamp), stamp);
    }
  }

  platform::RawBuffer raw;
  // Read with room for the text in front, so that the load decodes it in
  // place: one large block per load.
  if (platform::ReadOpenFile(file.get(), raw, stamped ? &stamp.size : nullptr, true) !=
      platform::ReadResult::Ok) {
    return CannotReadNow(platform::LastFileFailure(),
                         stamped ? platform::FileStatus::Ok : platform::FileStatus::Failed, stamp);
  }
  file.Close();  // a failed close after a complete read loses nothing
  FileReadsAgain();
  if (lastSeen.SameBytes(raw.data(), raw.size())) {
    lastSeen.Restamp(stampBeforeRead);  // the stamp may be trusted by now
    return FileState::Current;
  }
  FileView seen;
  seen.Remember(stampBeforeRead, raw.data(), raw.size());
  XMLDocument loaded;
  bool parsed = false;
  try {
    parsed = loaded.ParseBlock(raw.Release(), static_cast<uint32_t>(seen.bytes.size), true);
  } catch (const std::bad_alloc&) {
    // Says nothing of the content: nothing is kept aside, nothing is written.
    return CannotReadNow(platform::FileFailure{"loading", {platform::FileStatus::OutOfMemory, 0}},
                         platform::FileStatus::Ok, stamp);
  }
  // A parse that keeps nothing of a file that holds more than a declaration
  // (plain text, say) failed as surely as one that stops at an error; a file
  // that holds nothing at all is an empty document, whatever the parser says.
  if (HoldsNothing(seen.bytes.data, seen.bytes.size)) {
    XMLDocument nothing;
    loaded.TakeContentOf(nothing);
  } else if (!parsed || !loaded.firstChild) {
    LogOpenFailure();
    LogReason("OpenXMLFile", "loading", "the content is not a parameter file this library reads");
    unreadableBytes.assign(seen.bytes.data, seen.bytes.data + seen.bytes.size);
    unreadableKeepings.clear();
    platform::ReadFileKeepings(folder, kFileName, unreadableKeepings);
    unreadableFileWaiting = true;
    return FileState::Unloadable;
  }
  // Everything that may run out of memory is done before the process's own
  // state changes, so that a failure leaves it as it was.
  std::vector<PendingSet> stillPending = ReapplyPending(loaded, pending);
  ParamDocument->TakeContentOf(loaded);
  pending.swap(stillPending);
  lastSeen = std::move(seen);
  unreadableFileWaiting = false;
  return FileState::Current;
}

char16_t* AppendNumber(char16_t* out, unsigned value) {
  char16_t digits[10];
  int count = 0;
  do {
    digits[count++] = static_cast<char16_t>(u'0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count > 0) *out++ = digits[--count];
  return out;
}

void LogSaveWay(platform::SaveWay way) {
  if (way == platform::SaveWay::Replaced) {
    inPlaceSaveLogged = false;
    return;
  }
  if (inPlaceSaveLogged) return;
  inPlaceSaveLogged = true;
  if (way == platform::SaveWay::RewrittenBehindCopy) {
    LogRecord("SetTime", "Saved by rewriting the file in place, behind a complete copy of it.");
  } else {
    LogRecord("SetTime",
              "Saved by rewriting the file in place: the folder takes no new file, so a crash "
              "meanwhile could tear it.");
  }
}

// Kept from save to save: a set writes into the block of the last one.
XMLBytes savedBytes;

// Keeping aside and saving are one step: the file stays at its name until
// the new one replaces it, and a copy made for a save that failed is taken
// back, so that repeated failures do not fill the names with copies.
bool Save() {
  XMLBytes& bytes = savedBytes;
  try {
    if (!EncodeDocument(*ParamDocument, XMLEncoding::UTF8BOM, bytes)) {
      LogReason("SetTime", "encoding", "the document is too large to be read back");
      return false;
    }
  } catch (const std::bad_alloc&) {
    LogReason("SetTime", platform::FileFailure{"encoding", {platform::FileStatus::OutOfMemory, 0}},
              XMLFilePath.c_str());
    return false;
  }
  std::u16string madeCopy;
  if (!KeepUnreadableFileAside(madeCopy)) return false;
  platform::SaveWay way = platform::SaveWay::Replaced;
  if (!platform::ReplaceFileContents(parameterFolder, kFileName, bytes.data, bytes.size, &way)) {
    LogReason("SetTime", platform::LastFileFailure(), XMLFilePath.c_str());
    if (!madeCopy.empty()) platform::Os().remove(parameterFolder.handle(), madeCopy.c_str());
    return false;
  }
  if (unreadableFileWaiting) {
    unreadableFileWaiting = false;
    unreadableBytes.clear();
  }
  LogSaveWay(way);
  EndFailureEpisode();
  lastSeen.RememberSaved(bytes);
  pending.clear();
  return true;
}

}  // namespace

void FormatTime(const platform::SystemTime& time, char16_t (&text)[50]) {
  const uint16_t fields[6] = {time.wYear, time.wMonth,  time.wDay,
                              time.wHour, time.wMinute, time.wSecond};
  const char16_t separators[6] = {u'-', u'-', u' ', u':', u':', 0};
  char16_t* out = text;
  for (int i = 0; i < 6; ++i) {
    out = AppendNumber(out, fields[i]);
    if (separators[i]) *out++ = separators[i];
  }
  *out = 0;
}

void OpenXMLFile() {
  if (ParamDocument) return;
  const platform::OsServices& os = platform::Os();
  // Without the library's own path there is no file to use: first use waits,
  // and nothing is written anywhere.
  std::u16string path;
  if (!os.libraryPath(path)) return;
  size_t separator = path.rfind(os.pathSeparator);
  if (separator != std::u16string::npos) path.resize(separator);
  // The folder first: without it no file of the library's can be reached.
  if (parameterFolder.Open(path) != platform::FileStatus::Ok) return;
  path += os.pathSeparator;
  path += kFileName;

  LogRecord("OpenXMLFile", "Xml file path:%S", path.c_str());
  XMLFilePath = path;
  // Later narrow text for the log follows the user's code page from here on.
  platform::SwitchToUserCodePage();
  // The file itself is read under the file lock, by the call that follows.
  ParamDocument = new XMLDocument;
}

int32_t SetTime(int32_t productIndex, const char16_t* key, const platform::SystemTime* time) {
  if (!time || !key || !ValidProduct(productIndex)) return 1;
  try {
    platform::ThreadLockHeld oneAtATime(exportLock);
    OpenXMLFile();
    if (!ParamDocument) return 1;
    LogHold recordsWait;
    FileLock lock(parameterFolder, kFileName, XMLFilePath, FileLock::Purpose::Write, "SetTime");
    if (lock.MayWrite() && !staleFilesRemoved) {
      staleFilesRemoved = true;
      try {
        platform::RemoveStaleTemporaryFiles(parameterFolder, kFileName,
                                            FileLock::kWaitMilliseconds);
      } catch (const std::bad_alloc&) {
        // Tidying up is no reason for a set to fail.
      }
    }
    // Without the lock the file is only read: another process may be
    // saving it, and this set's value waits in memory for one that may.
    const FileState state = Refresh(lock.MayWrite());

    char16_t text[50];
    FormatTime(*time, text);
    LogRecord("SetTime", "Set %S time %S.", key, text);
    AddPending(*ParamDocument, pending, productIndex, key, text);
    StoreText(*ParamDocument, productIndex, key, text);

    // A file that cannot be read now is never written over: what it holds
    // is unknown, and the value waits in memory for a later set.
    if (lock.MayWrite() && state != FileState::CannotReadNow && Save()) return 0;
    LogRecord("SetTime", "Save xml file failed.");
    if (!lock.MayWrite()) LogReason("SetTime", lock.WhyNotStep(), lock.WhyNotReason());
    // Why the file could not be read was said just now, unless it was said
    // in an earlier call of this episode.
    if (state == FileState::CannotReadNow) LogReason("SetTime", readFailure.why, XMLFilePath.c_str());
    return 1;
  } catch (...) {
    return 1;
  }
}

bool FindNode(int32_t productIndex, const char16_t* key) {
  if (!key || !ValidProduct(productIndex)) return false;
  try {
    platform::ThreadLockHeld oneAtATime(exportLock);
    OpenXMLFile();
    if (!ParamDocument) return false;
    // A file nobody changed since this process trusted its stamp needs no
    // lock and no open: one look by name tells. Keys are only ever added,
    // so what that look cannot see (a replace that keeps size, write time
    // and index; attributes a network client caches for a few seconds)
    // costs a lookup a key another process added just then, never one it had.
    platform::FileStamp look;
    const platform::FileStatus looked =
        readFailure.active ? platform::FileStatus::Failed
                           : platform::Os().lookAt(parameterFolder.handle(), kFileName, &look);
    if (!lastSeen.LooksUnchanged(looked, look)) {
      try {
        LogHold recordsWait;
        // A lookup reads with or without the lock: a user who may only read
        // the file can take none, and never writes.
        FileLock lock(parameterFolder, kFileName, XMLFilePath, FileLock::Purpose::Read,
                      "FindNode");
        Refresh(false);
      } catch (...) {
        // Out of memory on the way to the file: answer from what is known.
      }
    }
    return FindKey(*ParamDocument, productIndex, key) != nullptr;
  } catch (...) {
    return false;
  }
}

void ReleaseAtUnload() {
  delete ParamDocument;
  ParamDocument = nullptr;
  XMLFilePath.clear();
  parameterFolder = platform::Folder{};
  unreadableKeepings.clear();
  foreignCopySaid = false;
  unreadableFileWaiting = false;
  unreadableBytes.clear();
  openFailureLogged = false;
  readFailure = ReadFailure{};
  EndFailureEpisode();
  staleFilesRemoved = false;
  inPlaceSaveLogged = false;
  lastSeen = FileView{};
  pending.clear();
  savedBytes = XMLBytes{};
  FileLock::ReleaseAtUnload();
  platform::ReleaseKeptHandles();
}

#ifdef QUELBRAND_TEST_SEAMS
void ResetForTesting() { ReleaseAtUnload(); }
#endif

}  // namespace paramstore
