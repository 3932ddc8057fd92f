// First use, setting a time and finding a key.
//
// Every call that reaches the file is one transaction under the file lock
// that all processes using the file take: it first brings the process's
// document up to what the file holds now (another process may have saved
// since), puts back this process's sets that the file does not hold yet,
// and only then changes and saves. Records made meanwhile wait until the
// lock is released.
#include "param_store.h"

#include "file_content.h"
#include "kept_copies.h"
#include "time_text.h"

namespace paramstore {

namespace {

constexpr const char16_t* kFileName = kParameterFileName;

bool ValidProduct(int32_t productIndex) {
  return productIndex >= 0 && productIndex < kProductCount;
}

platform::FileFailure OutOfMemoryIn(const char* step) {
  return platform::FileFailure{step, {platform::FileStatus::OutOfMemory, 0}, {}};
}

}  // namespace

ParamStore::ParamStore(const platform::OsServices& os, LogFile& log)
    : os(os), log(log), reasons(log), lockState(os), knowledge(os) {}

// First use: composes the file's path from the library's own, opens the
// folder that holds it and makes the empty document. The file itself is
// read under the file lock, by the call that follows.
void ParamStore::OpenXMLFile() {
  if (ParamDocument) return;
  // Without the library's own path there is no file to use: first use waits,
  // and nothing is written anywhere.
  std::u16string path;
  if (!os.libraryPath(path)) return;
  size_t separator = path.rfind(os.pathSeparator);
  if (separator != std::u16string::npos) path.resize(separator);
  // The folder first: without it no file of the library's can be reached.
  if (parameterFolder.Open(os, path).Failed()) return;
  path += os.pathSeparator;
  path += kFileName;

  log.Record("OpenXMLFile", "Xml file path:%S", path.c_str());
  XMLFilePath = path;
  // Later narrow text for the log follows the user's code page from here on.
  log.SwitchToUserCodePage();
  ParamDocument = std::make_unique<XMLDocument>();
  groups.emplace(*ParamDocument);
}

void ParamStore::SayOpenFailure() {
  if (knowledge.OpenFailureDue()) log.Record("OpenXMLFile", "Can not open xml file.");
}

ParamStore::FileState ParamStore::FileIsGone() {
  knowledge.Gone();
  return FileState::Current;
}

ParamStore::FileState ParamStore::CannotReadNow(const platform::FileFailure& why,
                                                platform::FileStatus stampStatus,
                                                const platform::FileStamp& stamp) {
  SayOpenFailure();
  reasons.Say("OpenXMLFile", why);
  knowledge.CouldNotReadNow(why, stampStatus, stamp);
  return FileState::CannotReadNow;
}

// A set that holds the lock, about to write the whole file anyway, first
// finishes a rewrite in place that a crash cut short (only a set does that,
// since only it writes; until then every read takes the complete copy in
// place of the file), and always tries to read.
// The file is resolved once for all of it, and `file` is handed on to the
// save.
ParamStore::FileState ParamStore::RefreshForSet(platform::FileAtName& file) {
  platform::ResolveFileAtName(parameterFolder, kFileName, file, platform::OpenAtName::WithFacts);
  platform::FinishInterruptedRewrite(parameterFolder, kFileName, file);
  return ReadFile(file, ReadFor::Save);
}

// A lookup, or a set that may not write, leaves a file that could not be
// read now alone for the back-off unless its stamp shows it changed.
ParamStore::FileState ParamStore::RefreshForLookup() {
  if (knowledge.ReadFailing()) {
    platform::FileStamp stamp;
    const platform::FileStatus stamped =
        os.pathStamp(parameterFolder.handle(), kFileName, &stamp).kind;
    if (knowledge.StillBackingOff(stamped, stamp)) return FileState::CannotReadNow;
  }
  platform::FileAtName file;
  platform::ResolveFileAtName(parameterFolder, kFileName, file, platform::OpenAtName::ForReading);
  return ReadFile(file, ReadFor::Lookup);
}

// Brings ParamDocument up to the file. Opens the file once: its stamp, taken
// from the open file, may show it unchanged; otherwise its bytes are read
// and the document reloaded only when they differ from what this process
// last read or wrote. For a save (`at` resolved WithFacts), the file's facts
// come with its stamp, through the same handle, and stay in `at` for the
// save to judge by; what it reloads is remembered by its stamp alone
// (ReadFor::Save).
ParamStore::FileState ParamStore::ReadFile(platform::FileAtName& at, ReadFor purpose) {
  const platform::Folder& folder = parameterFolder;
  platform::ScopedFile file(os);
  bool foreignCopy = false;
  platform::FileFailure opened = platform::OpenForReading(at, file, &foreignCopy);
  platform::SystemError stampError = platform::kNoError;
  auto takeStamp = [&](platform::FileStamp& stamp) {
    if (at.factsTaken) {
      stamp = at.facts.stamp;
      return true;
    }
    stampError = os.fileStamp(file.get(), &stamp);
    return !stampError.Failed();
  };
  if (foreignCopy && knowledge.ForeignCopyDue()) {
    log.Record("OpenXMLFile",
               "Ignored a file at the complete copy's name that this library did not make.");
  }
  if (opened.Is(platform::FileStatus::NotFound)) {
    // Missing: the tree stays in memory, and the next save makes the file.
    if (!knowledge.Seen().known) SayOpenFailure();
    return FileIsGone();
  }
  platform::FileStamp stamp;
  if (opened) {
    if (os.pathKind(folder.handle(), kFileName) == platform::PathKind::Missing) return FileIsGone();
    return CannotReadNow(opened, os.pathStamp(folder.handle(), kFileName, &stamp).kind, stamp);
  }
  const bool stamped = takeStamp(stamp);
  const platform::FileStamp* stampBeforeRead = stamped ? &stamp : nullptr;
  if (stamped && knowledge.Seen().SameTrustedStamp(stamp)) return FileState::Current;
  // Too recent a stamp to trust: compare the bytes. The usual answer, that
  // nobody changed them, needs no block of the file's size.
  bool compared = false;
  if (stamped && knowledge.Seen().MayHold(stamp.size)) {
    if (StillHolds(file, stamp)) {
      knowledge.ReadsAgain();
      return FileState::Current;
    }
    // Read again from the start, for the whole of what is there now, and
    // loaded without a second compare: the bytes differ (a file put back
    // meanwhile is loaded once more, which costs time and loses nothing).
    compared = true;
    opened = platform::OpenForReading(at, file);
    if (!opened && !takeStamp(stamp)) {
      opened = platform::FileFailure{"look at the file", stampError, file.path()};
    }
    if (opened) {
      return CannotReadNow(opened, os.pathStamp(folder.handle(), kFileName, &stamp).kind, stamp);
    }
  }
  platform::RawBuffer raw;
  // Read with room for the text in front, so that the load decodes it in
  // place: one large block per load.
  if (platform::FileFailure unread =
          platform::ReadOpenFile(file, raw, stamped ? &stamp.size : nullptr, true)) {
    return CannotReadNow(unread, stamped ? platform::FileStatus::Ok : platform::FileStatus::Failed,
                         stamp);
  }
  file.Close();  // a failed close after a complete read loses nothing
  knowledge.ReadsAgain();
  if (!compared && knowledge.SameBytes(knowledge.Seen(), raw.data(), raw.size())) {
    knowledge.SeenAgain(stampBeforeRead);  // the stamp may be trusted by now
    return FileState::Current;
  }
  return Load(raw, stampBeforeRead, purpose);
}

// Whether the open file, of `stamp`, holds the bytes this process last saw,
// read from where it stands; then the stamp is taken, as it may be trusted
// by now. Closes the file.
bool ParamStore::StillHolds(platform::ScopedFile& file, const platform::FileStamp& stamp) {
  const bool same = knowledge.FileHoldsSeen(file);
  file.Close();
  if (same) knowledge.SeenAgain(&stamp);
  return same;
}

// Right after this process's own save the file most likely still holds the
// bytes saved, which the store keeps: reading them back tells, without the
// lock, which no reader needs for a file that is only ever replaced whole
// or rewritten behind a complete copy (OpenForReading reads that). Bytes
// read while a rewrite went on could pass only if they were these ones, and
// the rewrite's stamp, too fresh to trust, has the next call compare again.
bool ParamStore::StillHoldsOwnSave() {
  if (!knowledge.MayHoldOwnSave()) return false;
  platform::ScopedFile file(os);
  platform::FileStamp stamp;
  return !platform::OpenForReading(parameterFolder, kFileName, file) &&
         !os.fileStamp(file.get(), &stamp).Failed() && knowledge.Seen().MayHold(stamp.size) &&
         StillHolds(file, stamp);
}

// The document from bytes that differ from what this process last saw.
ParamStore::FileState ParamStore::Load(platform::RawBuffer& raw, const platform::FileStamp* stamp,
                                       ReadFor purpose) {
  FileView seen = knowledge.ViewOf(stamp, raw.data(), raw.size(), purpose);
  XMLDocument loaded;
  ContentVerdict verdict;
  try {
    verdict = LoadContent(raw, loaded);
  } catch (const std::bad_alloc&) {
    // Says nothing of the content: nothing is kept aside, nothing is written.
    return CannotReadNow(OutOfMemoryIn("loading"), platform::FileStatus::Ok,
                         stamp ? *stamp : platform::FileStamp{});
  }
  if (verdict == ContentVerdict::DoesNotLoad) return Unloadable();
  // Everything that may run out of memory is done before the process's own
  // state changes, so that a failure leaves it as it was.
  std::vector<PendingSet> stillPending = ReapplyPending(loaded, pending);
  ParamDocument->TakeContentOf(loaded);
  pending.swap(stillPending);
  knowledge.Loaded(std::move(seen));
  return FileState::Current;
}

// The file holds what this library cannot load: its bytes, read again
// (the load took the first ones), wait to be kept aside before the next
// save, once they too are found not to load: what is kept is what a save
// would replace, and nothing that loads is ever taken for unreadable.
ParamStore::FileState ParamStore::Unloadable() {
  SayOpenFailure();
  reasons.Say("OpenXMLFile", "loading", "the content is not a parameter file this library reads");
  platform::RawBuffer again;
  platform::FileFailure unread =
      platform::ReadWholeFile(parameterFolder, kFileName, again, true);  // room for the load
  std::vector<uint8_t> bytes;
  if (!unread) {
    try {
      bytes.assign(again.data(), again.data() + again.size());
      XMLDocument judged;
      if (LoadContent(again, judged) != ContentVerdict::DoesNotLoad) {
        unread = platform::FileFailure{"read (the file changed meanwhile)",
                                       {platform::FileStatus::Busy, 0}, XMLFilePath};
      }
    } catch (const std::bad_alloc&) {
      unread = OutOfMemoryIn("loading");
    }
  }
  if (unread) return CannotReadNow(unread, platform::FileStatus::Failed, platform::FileStamp{});
  std::string keepings;
  platform::ReadFileKeepings(parameterFolder, kFileName, keepings);
  knowledge.Unloadable(std::move(bytes), std::move(keepings));
  return FileState::Unloadable;
}

// Keeps a copy of the unreadable file beside it; true when the save may go
// on. `made` names a copy this call made, which a failed save takes back.
bool ParamStore::KeepUnreadableFileAside(std::u16string& made) {
  if (!knowledge.UnreadableWaiting()) return true;
  platform::FileFailure failure;
  switch (KeepCopy(parameterFolder, kFileName, knowledge.UnreadableBytes(),
                   knowledge.UnreadableKeepings(), made, failure)) {
    case KeepResult::Made:
      log.Record("SetTime", "Kept unreadable xml file as %S.", made.c_str());
      return true;
    case KeepResult::AlreadyKept:
      return true;
    case KeepResult::NoNameLeft:
      reasons.Say("SetTime", "keeping the unreadable file aside",
                  "every name for a kept copy is taken; remove old copies");
      return false;
    case KeepResult::Failed:
      reasons.Say("SetTime", failure);
      return false;
  }
  return false;
}

void ParamStore::SayInPlaceSave(platform::SaveWay way) {
  if (way == platform::SaveWay::RewrittenBehindCopy) {
    log.Record("SetTime", "Saved by rewriting the file in place, behind a complete copy of it.");
  } else {
    log.Record("SetTime",
               "Saved by rewriting the file in place: the folder takes no new file, so a crash "
               "meanwhile could tear it.");
  }
}

// Keeping aside and saving are one step: the file stays at its name until
// the new one replaces it, and a copy made for a save that failed is taken
// back, so that repeated failures do not fill the names with copies.
bool ParamStore::Save(const platform::FileAtName& file) {
  // The encoding writes over the bytes the last save left.
  XMLBytes& bytes = knowledge.SaveStarts();
  // From its first save after a load on, the document holds its own texts,
  // and the file's text, markup and all, goes: a process that saves keeps
  // the bytes saved as well. One that only looks keeps the file's text,
  // which spares each of its reloads a copy of every text.
  ParamDocument->CompactText();
  try {
    if (!EncodeDocument(*ParamDocument, XMLEncoding::UTF8BOM, bytes)) {
      reasons.Say("SetTime", "encoding", "the document is too large to be read back");
      return false;
    }
  } catch (const std::bad_alloc&) {
    reasons.Say("SetTime", OutOfMemoryIn("encoding"));
    return false;
  }
  std::u16string madeCopy;
  if (!KeepUnreadableFileAside(madeCopy)) return false;
  platform::SaveWay way = platform::SaveWay::Replaced;
  if (platform::FileFailure failed =
          platform::ReplaceFileContents(file, bytes.data, bytes.size, &way)) {
    reasons.Say("SetTime", failed);
    if (!madeCopy.empty()) os.remove(parameterFolder.handle(), madeCopy.c_str());
    return false;
  }
  if (knowledge.Saved(way)) SayInPlaceSave(way);
  reasons.EndEpisode();
  pending.clear();
  return true;
}

void ParamStore::RemoveStaleFilesOnce() {
  if (staleFilesRemoved) return;
  staleFilesRemoved = true;
  try {
    platform::RemoveStaleTemporaryFiles(parameterFolder, kFileName, FileLock::kWaitMilliseconds);
  } catch (const std::bad_alloc&) {
    // Tidying up is no reason for a set to fail.
  }
}

int32_t ParamStore::SetTime(int32_t productIndex, const char16_t* key,
                            const platform::SystemTime* time) {
  if (!time || !key || !ValidProduct(productIndex)) return 1;
  try {
    platform::ThreadLockHeld oneAtATime(callLock);
    OpenXMLFile();
    if (!ParamDocument) return 1;
    LogHold recordsWait(log);
    FileLock lock(lockState, log, parameterFolder, kFileName, XMLFilePath,
                  FileLock::Purpose::Write, "SetTime");
    if (lock.MayWrite()) RemoveStaleFilesOnce();
    // Without the lock the file is only read: another process may be
    // saving it, and this set's value waits in memory for one that may.
    platform::FileAtName file;
    const FileState state = lock.MayWrite() ? RefreshForSet(file) : RefreshForLookup();

    char16_t text[kTimeTextUnits];
    FormatTime(*time, text);
    log.Record("SetTime", "Set %S time %S.", key, text);
    AddPending(*groups, pending, productIndex, key, text);
    StoreText(*groups, productIndex, key, text);

    // A file that cannot be read now is never written over: what it holds
    // is unknown, and the value waits in memory for a later set.
    if (lock.MayWrite() && state != FileState::CannotReadNow && Save(file)) return 0;
    log.Record("SetTime", "Save xml file failed.");
    // Every step failed for the one reason then, which the steps' own
    // words would hide: said once while it lasts.
    if (os.folderMoved(parameterFolder.handle())) {
      if (knowledge.FolderMovedDue()) {
        log.Record("SetTime",
                   "The library's folder no longer leads to the parameter file: it was moved or "
                   "renamed since first use, and sets fail until it is back.");
      }
      return 1;
    }
    knowledge.FolderLeadsToFile();
    if (!lock.MayWrite()) reasons.Say("SetTime", lock.WhyNotStep(), lock.WhyNotReason());
    // Why the file could not be read was said just now, unless it was said
    // in an earlier call of this episode.
    if (state == FileState::CannotReadNow) reasons.Say("SetTime", knowledge.ReadFailureWhy());
    return 1;
  } catch (...) {
    return 1;
  }
}

bool ParamStore::FindNode(int32_t productIndex, const char16_t* key) {
  if (!key || !ValidProduct(productIndex)) return false;
  try {
    platform::ThreadLockHeld oneAtATime(callLock);
    return LookUpKey(productIndex, key) != nullptr;
  } catch (...) {
    return false;
  }
}

bool ParamStore::GetTime(int32_t productIndex, const char16_t* key, platform::SystemTime* time) {
  if (!key || !time || !ValidProduct(productIndex)) return false;
  try {
    platform::ThreadLockHeld oneAtATime(callLock);
    const XMLNode* found = LookUpKey(productIndex, key);
    return found && ParseTime(found->value, *time);
  } catch (...) {
    return false;
  }
}

const XMLNode* ParamStore::LookUpKey(int32_t productIndex, const char16_t* key) {
  OpenXMLFile();
  if (!ParamDocument) return nullptr;
  // A file nobody changed since this process trusted its stamp needs no
  // lock and no open: one look by name tells. Keys are only ever added,
  // so what that look cannot see (a replace that keeps size, write time
  // and index; attributes a network client caches for a few seconds)
  // costs a lookup a key another process added just then, never one it
  // had; a getter then reads the time that stood before that replace.
  platform::FileStamp look;
  // A stamp not yet trusted (this process's own save's, for one) tells
  // nothing by a look: the bytes are compared anyway.
  const platform::FileStatus looked =
      !knowledge.LookMayTell()
          ? platform::FileStatus::Failed
          : os.lookAt(parameterFolder.handle(), kFileName, &look).kind;
  if (!knowledge.Seen().LooksUnchanged(looked, look)) {
    try {
      if (!StillHoldsOwnSave()) {
        LogHold recordsWait(log);
        // A lookup reads with or without the lock: a user who may only
        // read the file can take none, and never writes. FindNode and the
        // getters are one lookup, and its records name FindNode for both.
        FileLock lock(lockState, log, parameterFolder, kFileName, XMLFilePath,
                      FileLock::Purpose::Read, "FindNode");
        RefreshForLookup();
      }
    } catch (...) {
      // Out of memory on the way to the file: answer from what is known.
    }
  }
  return FindKey(*groups, productIndex, key);
}

}  // namespace paramstore
