// The parameter store: what one process knows of its parameter file (the
// document, the sets the file does not hold yet, and what it knows of the
// file itself, in FileKnowledge), and the set and find operations behind
// the exports. Everything it does to the system
// goes through the table it is made with.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../log/log_file.h"
#include "../files/file_io.h"
#include "../platform/thread_lock.h"
#include "../xml/xml.h"
#include "failure_log.h"
#include "file_lock.h"
#include "file_knowledge.h"
#include "file_view.h"
#include "product_codes.h"

namespace paramstore {

// The parameter file's name, beside the library.
inline constexpr char16_t kParameterFileName[] = u"Quelbrand.xml";

class ParamStore {
 public:
  // A store that reaches the system through `os` and writes its records
  // to `log`; it does nothing until the first call.
  ParamStore(const platform::OsServices& os, LogFile& log);
  ParamStore(const ParamStore&) = delete;
  ParamStore& operator=(const ParamStore&) = delete;

  // 0 when the time was stored and the file saved, 1 otherwise. Never
  // throws. Calls from several threads are taken one at a time.
  int32_t SetTime(int32_t productIndex, const char16_t* key, const platform::SystemTime* time);
  // Whether the group holds a key element named `key`. Never throws, and
  // never writes the file.
  bool FindNode(int32_t productIndex, const char16_t* key);
  // The time stored under `key`, looked up as FindNode looks: true when the
  // key's value is a time in the setters' text form (ParseTime), with
  // `*time` filled; false, `*time` untouched, otherwise. Never throws, and
  // never writes the file.
  bool GetTime(int32_t productIndex, const char16_t* key, platform::SystemTime* time);

  // Null until first use; then kept as long as the store.
  std::unique_ptr<XMLDocument> ParamDocument;
  std::u16string XMLFilePath;

 private:
  enum class FileState {
    Current,        // the document holds what the file holds, and this process's sets
    Unloadable,     // the file is there but its content does not load: kept aside before a save
    CannotReadNow,  // the file is there but could not be read; nothing is known of it
  };

  void OpenXMLFile();
  // The lookups' one way to the key element, for a caller that holds the
  // call lock: the file as it stands now, else what is known of it.
  const XMLNode* LookUpKey(int32_t productIndex, const char16_t* key);
  void RemoveStaleFilesOnce();
  FileState RefreshForSet(platform::FileAtName& file);
  FileState RefreshForLookup();
  FileState ReadFile(platform::FileAtName& at, ReadFor purpose);
  bool StillHolds(platform::ScopedFile& file, const platform::FileStamp& stamp);
  bool StillHoldsOwnSave();
  FileState Load(platform::RawBuffer& raw, const platform::FileStamp* stamp, ReadFor purpose);
  FileState Unloadable();
  FileState FileIsGone();
  FileState CannotReadNow(const platform::FileFailure& why, platform::FileStatus stampStatus,
                          const platform::FileStamp& stamp);
  void SayOpenFailure();
  bool Save(const platform::FileAtName& file);
  bool KeepUnreadableFileAside(std::u16string& made);
  void SayInPlaceSave(platform::SaveWay way);

  const platform::OsServices& os;
  LogFile& log;
  FailureLog reasons;
  FileLockState lockState;
  // Calls from several threads of the host are taken one at a time.
  platform::ThreadLock callLock;
  // The folder that held the library at first use. The file and everything
  // beside it are named relative to it from then on: a folder renamed, or
  // replaced by a link, later leads no save elsewhere.
  platform::Folder parameterFolder;

  // What this process knows of the file, changed only by its transitions.
  FileKnowledge knowledge;
  std::vector<PendingSet> pending;
  // Where the product groups stand in ParamDocument; made with it.
  std::optional<ProductGroups> groups;
  // Temporary files of saves killed midway are removed at this process's
  // first set, under the lock, once they are older than its bound.
  bool staleFilesRemoved = false;
};

}  // namespace paramstore
