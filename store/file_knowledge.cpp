/*
 * Carries what is known of the parameter file from call to call. Bytes read become a view through
 * ViewOf, which Loaded installs for later comparisons; a save runs from SaveStarts to Saved, which
 * points that view at the block just written. Loading does not end a read failure: that takes
 * ReadsAgain, which Gone calls itself.
 */
#include "file_knowledge.h"

#include <utility>

namespace paramstore {

namespace {

constexpr int64_t kReadBackOffTicks = 10000000;  // one second

}  // namespace

FileKnowledge::FileKnowledge(const platform::OsServices& os) : os(os), hashKey(DrawHashKey(os)) {}

bool FileKnowledge::FileHoldsSeen(const platform::ScopedFile& file) const {
  return FileHolds(file, seen, hashKey);
}

bool FileKnowledge::SameBytes(const FileView& view, const uint8_t* data, size_t size) const {
  return view.SameBytes(hashKey, data, size);
}

FileView FileKnowledge::ViewOf(const platform::FileStamp* stamp, const uint8_t* data,
                               size_t size, ReadFor purpose) const {
  FileView view;
  if (purpose == ReadFor::Save) {
    // With neither hash nor saved block, SameBytes answers false for this view until Saved fills
    // it in.
    view.RememberStamp(os, stamp, size);
  } else {
    view.Remember(os, hashKey, stamp, data, size);
  }
  return view;
}

// A failure at tick 50000000 holds reads off through 59999999, unless the status or a stamp that
// could be taken differs.
bool FileKnowledge::StillBackingOff(platform::FileStatus stampStatus,
                                    const platform::FileStamp& stamp) const {
  return readFailure.active && readFailure.stampStatus == stampStatus &&
         (stampStatus != platform::FileStatus::Ok || readFailure.stamp == stamp) &&
         os.fileClock() - readFailure.at < kReadBackOffTicks;
}

void FileKnowledge::Gone() {
  seen = FileView{};
  // Without this, LookMayTell would refuse every look by name.
  seen.known = true;
  unreadableWaiting = false;
  ReadsAgain();
}

void FileKnowledge::ReadsAgain() {
  openFailureSaid.End();
  readFailure.active = false;
}

void FileKnowledge::SeenAgain(const platform::FileStamp* stamp) { seen.Restamp(os, stamp); }

void FileKnowledge::CouldNotReadNow(const platform::FileFailure& why,
                                    platform::FileStatus stampStatus,
                                    const platform::FileStamp& stamp) {
  readFailure = ReadFailure{true, why, stampStatus, stamp, os.fileClock()};
}

void FileKnowledge::Loaded(FileView view) {
  seen = std::move(view);
  unreadableWaiting = false;
}

void FileKnowledge::Unloadable(std::vector<uint8_t> bytes, std::string keepings) {
  unreadableBytes = std::move(bytes);
  unreadableKeepings = std::move(keepings);
  unreadableWaiting = true;
}

XMLBytes& FileKnowledge::SaveStarts() {
  // The view points into savedBytes rather than copying it, so it must let go before the block is
  // overwritten.
  seen.ForgetSavedBytes();
  return savedBytes;
}

bool FileKnowledge::Saved(platform::SaveWay way) {
  if (unreadableWaiting) {
    unreadableWaiting = false;
    unreadableBytes.clear();
  }
  folderMovedSaid.End();
  seen.RememberSaved(savedBytes);
  if (way == platform::SaveWay::Replaced) {
    inPlaceSaveSaid.End();
    return false;
  }
  return inPlaceSaveSaid.Due();
}

}  // namespace paramstore
