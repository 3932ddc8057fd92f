// First use, setting a time and finding a key.
//
// Every call that reaches the file is one transaction under the file lock
// that all processes using the file take: it first brings the process's
// document up to what the file holds now (another process may have saved
// since), puts back this process's sets that the file does not hold yet,
// and only then changes and saves. Records made meanwhile wait until the
// lock is released.
#include "param_store.h"

#include <mutex>

#include "../log/log_file.h"
#include "../platform/file_io.h"
#include "../platform/text.h"
#include "file_lock.h"
#include "file_view.h"

namespace paramstore {

const char16_t ProductCodes[kProductCount][kProductCodeUnits] = {u"QX", u"ZUL", u"KOV", u"YAN"};

XMLDocument* ParamDocument = nullptr;
std::u16string XMLFilePath;

namespace {

constexpr char16_t kFileName[] = u"Quelbrand.xml";
constexpr char16_t kBackupSuffix[] = u".bak";

// Calls from several threads of the host are taken one at a time.
// Constant-initialised, so it is ready before any call and needs no work
// at load.
std::mutex exportLock;

// A file that is there but could not be loaded. It is kept aside before the
// next save, so that a set never destroys the only copy of groups this
// process could not read.
bool unreadableFileWaiting = false;
// "Can not open xml file." is said once until the file reads again.
bool openFailureLogged = false;

FileView lastSeen;
std::vector<PendingSet> pending;

bool ValidProduct(int32_t productIndex) {
  return productIndex >= 0 && productIndex < kProductCount;
}

// Keeps the unreadable file as "<file>.bak": its bytes copied, or the file
// itself moved where its bytes cannot be had. True when the save may go on.
bool KeepUnreadableFileAside() {
  if (!unreadableFileWaiting) return true;
  const platform::OsServices& os = platform::Os();
  const std::u16string backup = XMLFilePath + kBackupSuffix;
  bool kept = false;
  const platform::PathKind kind = os.pathKind(XMLFilePath.c_str());
  if (kind == platform::PathKind::Missing || kind == platform::PathKind::Directory) {
    kept = true;  // gone since it was read: nothing left to keep
  } else {
    platform::RawBuffer bytes;
    if (platform::ReadWholeFile(XMLFilePath.c_str(), bytes) == platform::ReadResult::Ok) {
      kept = platform::ReplaceFileContents(backup.c_str(), bytes.data(), bytes.size());
    }
    if (!kept) kept = os.replace(XMLFilePath.c_str(), backup.c_str()) == platform::FileStatus::Ok;
    if (kept) LogRecord("SetTime", "Kept unreadable xml file as Quelbrand.xml.bak.");
  }
  if (kept) unreadableFileWaiting = false;
  return kept;
}

void LogOpenFailure() {
  if (!openFailureLogged) LogRecord("OpenXMLFile", "Can not open xml file.");
  openFailureLogged = true;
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
  return FileState::Current;
}

// Brings ParamDocument up to the file. Reads the file only when its stamp
// does not show it unchanged, and reloads only when its bytes differ from
// what this process last read or wrote.
FileState Refresh() {
  const platform::OsServices& os = platform::Os();
  const char16_t* path = XMLFilePath.c_str();
  platform::FileStamp stamp;
  const platform::FileStatus status = os.fileStamp(path, &stamp);
  const platform::FileStamp* stampBeforeRead = status == platform::FileStatus::Ok ? &stamp : nullptr;
  if (status == platform::FileStatus::NotFound) {
    // Missing: the tree stays in memory, and the next save makes the file.
    if (!lastSeen.known) LogOpenFailure();
    return FileIsGone();
  }
  if (status == platform::FileStatus::Ok && lastSeen.SameTrustedStamp(stamp)) {
    return FileState::Current;
  }

  platform::RawBuffer raw;
  if (platform::ReadWholeFile(path, raw) != platform::ReadResult::Ok) {
    if (os.pathKind(path) == platform::PathKind::Missing) return FileIsGone();
    LogOpenFailure();
    return FileState::CannotReadNow;
  }
  openFailureLogged = false;
  if (lastSeen.SameBytes(raw.data(), raw.size())) {
    lastSeen.Restamp(stampBeforeRead);  // the stamp may be trusted by now
    return FileState::Current;
  }
  FileView seen;
  seen.Remember(stampBeforeRead, raw.data(), raw.size());
  XMLDocument loaded;
  // A parse that keeps nothing of a file that holds more than a declaration
  // (plain text, say) failed as surely as one that stops at an error; a file
  // that holds nothing at all is an empty document, whatever the parser says.
  const bool parsed = loaded.ParseBuffer(raw.Release(), static_cast<uint32_t>(seen.bytes.size()));
  const bool empty = HoldsNothing(seen.bytes.data(), seen.bytes.size());
  if (empty) {
    XMLDocument nothing;
    loaded.TakeContentOf(nothing);
  } else if (!parsed || !loaded.firstChild) {
    LogOpenFailure();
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

bool Save() {
  if (!KeepUnreadableFileAside()) return false;
  XMLBytes bytes;
  if (!EncodeDocument(*ParamDocument, XMLEncoding::UTF8BOM, bytes) ||
      !platform::ReplaceFileContents(XMLFilePath.c_str(), bytes.data, bytes.size)) {
    return false;
  }
  platform::FileStamp stamp;
  const bool stamped = platform::Os().fileStamp(XMLFilePath.c_str(), &stamp) == platform::FileStatus::Ok;
  lastSeen.Remember(stamped ? &stamp : nullptr, bytes.data, bytes.size);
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
    unsigned value = fields[i];
    char16_t digits[10];
    int count = 0;
    do {
      digits[count++] = static_cast<char16_t>(u'0' + value % 10);
      value /= 10;
    } while (value != 0);
    while (count > 0) *out++ = digits[--count];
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
    std::lock_guard<std::mutex> oneAtATime(exportLock);
    OpenXMLFile();
    if (!ParamDocument) return 1;
    LogHold recordsWait;
    FileLock lock(XMLFilePath, "SetTime");
    const FileState state = Refresh();

    char16_t text[50];
    FormatTime(*time, text);
    LogRecord("SetTime", "Set %S time %S.", key, text);
    AddPending(*ParamDocument, pending, productIndex, key, text);
    StoreText(*ParamDocument, productIndex, key, text);

    // A file that cannot be read now is never written over: what it holds
    // is unknown, and the value waits in memory for a later set.
    if (state != FileState::CannotReadNow && Save()) return 0;
    LogRecord("SetTime", "Save xml file failed.");
    return 1;
  } catch (...) {
    return 1;
  }
}

bool FindNode(int32_t productIndex, const char16_t* key) {
  if (!key || !ValidProduct(productIndex)) return false;
  try {
    std::lock_guard<std::mutex> oneAtATime(exportLock);
    OpenXMLFile();
    if (!ParamDocument) return false;
    try {
      LogHold recordsWait;
      FileLock lock(XMLFilePath, "FindNode");
      Refresh();
    } catch (...) {
      // Out of memory on the way to the file: answer from what is known.
    }
    return FindKey(*ParamDocument, productIndex, key) != nullptr;
  } catch (...) {
    return false;
  }
}

void ResetForTesting() {
  delete ParamDocument;
  ParamDocument = nullptr;
  XMLFilePath.clear();
  unreadableFileWaiting = false;
  openFailureLogged = false;
  lastSeen = FileView{};
  pending.clear();
  FileLock::ResetForTesting();
}

}  // namespace paramstore
