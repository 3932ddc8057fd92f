// What the store knows of its parameter file from one call to the next:
// what it last saw there, why reading it last failed, the bytes of a file
// it could not load that wait to be kept aside, the block its own last save
// wrote, and which of the records that last as long as a state were said.
// It changes only through the transitions below, each named for what a
// call met at the file, so that what a state forgets and what it keeps is
// written once; the lost updates this code has had came from such fields
// assigned in many places.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "../files/file_io.h"
#include "../xml/xml.h"
#include "content_hash.h"
#include "file_view.h"
#include "said_once.h"

namespace paramstore {

// What a call reads the file for: a lookup keeps a hash of the bytes for
// the next call to compare with; a set's save follows, which remembers the
// bytes it writes instead.
enum class ReadFor { Lookup, Save };

class FileKnowledge {
 public:
  // `os` tells the time for the back-off and for trusting a stamp, and
  // gives the key that hashes what this process read, so that no other
  // writer can make a different file that passes for it.
  explicit FileKnowledge(const platform::OsServices& os);
  FileKnowledge(const FileKnowledge&) = delete;
  FileKnowledge& operator=(const FileKnowledge&) = delete;

  // What this process last saw of the file.
  const FileView& Seen() const { return seen; }
  // Whether the open file, read from where it stands, holds the bytes seen.
  bool FileHoldsSeen(const platform::ScopedFile& file) const;
  // Whether `data` are the bytes `view` (this knowledge's own or one from
  // ViewOf) remembers.
  bool SameBytes(const FileView& view, const uint8_t* data, size_t size) const;
  // A view of bytes just read under `stamp` for `purpose`, to be handed to
  // Loaded once they load.
  FileView ViewOf(const platform::FileStamp* stamp, const uint8_t* data, size_t size,
                  ReadFor purpose) const;
  // Whether a look by name may find the file unchanged: not while reading
  // it fails, nor before its stamp may be trusted.
  bool LookMayTell() const { return !readFailure.active && seen.LookMayTell(); }
  // Whether the file may still hold this process's own last save, kept in
  // memory to be compared with.
  bool MayHoldOwnSave() const { return seen.savedBytes && !readFailure.active; }

  // Whether the file could not be read the last time, and why.
  bool ReadFailing() const { return readFailure.active; }
  const platform::FileFailure& ReadFailureWhy() const { return readFailure.why; }
  // After a file could not be read now (held, refused, out of memory), it
  // is read again only once its stamp changed or the back-off has passed,
  // so that a host that polls FindNode does not re-read a large file at
  // every call.
  bool StillBackingOff(platform::FileStatus stampStatus, const platform::FileStamp& stamp) const;

  // A file that is there but whose content could not be loaded, with its
  // bytes and its access (which the kept copy gets no more of). A copy is
  // kept aside before the next save, so that a set never destroys the only
  // copy of groups this process could not read.
  bool UnreadableWaiting() const { return unreadableWaiting; }
  const std::vector<uint8_t>& UnreadableBytes() const { return unreadableBytes; }
  const std::string& UnreadableKeepings() const { return unreadableKeepings; }

  // The transitions.
  // The file is not there: that is all there is to know of it, and nothing
  // waits to be kept aside.
  void Gone();
  // The file was read, or compared with what was seen, to its end.
  void ReadsAgain();
  // The bytes seen were found again; `stamp`, which may be trusted by now,
  // is theirs.
  void SeenAgain(const platform::FileStamp* stamp);
  // The file is there but could not be read now, for `why`; its stamp, by
  // name, was `stamp` (`stampStatus` when none could be taken).
  void CouldNotReadNow(const platform::FileFailure& why, platform::FileStatus stampStatus,
                       const platform::FileStamp& stamp);
  // The file's bytes, of `view`, were loaded into the document.
  void Loaded(FileView view);
  // The file's bytes do not load: they wait, with `keepings`, to be kept
  // aside before the next save.
  void Unloadable(std::vector<uint8_t> bytes, std::string keepings);
  // A save is about to encode into the block of the last one: until it is
  // in the file, nothing tells what the file holds but the whole of it.
  XMLBytes& SaveStarts();
  // The block SaveStarts gave is in the file, put there `way`; a copy of
  // an unreadable file was kept aside first. True when the way is to be
  // said: a rewrite in place, said once until a save replaces the file.
  bool Saved(platform::SaveWay way);

  // Records said once while their state lasts. Each answers whether it is
  // due now.
  // "Can not open xml file.", until the file reads again.
  bool OpenFailureDue() { return openFailureSaid.Due(); }
  // Something at the complete copy's name that this library did not make,
  // never read or copied; said once per process.
  bool ForeignCopyDue() { return foreignCopySaid.Due(); }
  // The library's folder moved away from under the folder opened at first
  // use, until a set saves again or finds it back.
  bool FolderMovedDue() { return folderMovedSaid.Due(); }
  void FolderLeadsToFile() { folderMovedSaid.End(); }

 private:
  const platform::OsServices& os;
  const HashKey hashKey;
  FileView seen;

  struct ReadFailure {
    bool active = false;
    platform::FileFailure why;  // what the log said of it
    platform::FileStatus stampStatus = platform::FileStatus::Ok;
    platform::FileStamp stamp;
    int64_t at = 0;
  } readFailure;

  bool unreadableWaiting = false;
  std::vector<uint8_t> unreadableBytes;
  std::string unreadableKeepings;

  // Kept from save to save: a set encodes into the block of the last one,
  // and the next call compares the file with it.
  XMLBytes savedBytes;

  SaidOnce openFailureSaid;
  SaidOnce foreignCopySaid;
  SaidOnce inPlaceSaveSaid;
  SaidOnce folderMovedSaid;
};

}  // namespace paramstore
