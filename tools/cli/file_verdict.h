// What the library makes of the parameter file, found out the library's own
// way: opened as a read by the library opens it (a link followed only as a
// save would follow it, the library's complete copy of an interrupted
// rewrite in place taken instead of the file it may have left torn), and
// its bytes judged by the library's rule. So `show`, `get` and `path` say
// what a host would get, not what some other reader makes of the file.
// Reads only.
#pragma once

#include <string>

#include "../../files/file_io.h"
#include "exit_status.h"
#include "raw_facts.h"

class XMLDocument;

namespace cli {

enum class FileState {
  Loaded,       // it holds groups
  Empty,        // it holds nothing yet: the library takes it for an empty document
  DoesNotLoad,  // it is there and not a parameter file: the next set keeps it aside
  Missing,
  CannotRead,   // `failure` says where and why
};

struct FileVerdict {
  FileState state = FileState::Missing;
  platform::FileFailure failure;
  // The file whose bytes were judged: the parameter file, the file a link
  // at its name leads to, or the complete copy of an interrupted save.
  std::u16string readFrom;
  bool fromCompleteCopy = false;
  // Something the library did not make stands at the complete copy's name;
  // the library never reads it.
  bool foreignCopy = false;
  // A save refuses the file: every set answers 1 and leaves it.
  bool readOnly = false;
  // The bytes of `readFrom` as they lie, where they could be read.
  bool rawRead = false;
  RawFacts raw;
};

// What `show` answers for the file: an empty file is a deployment where
// nothing is stored yet, not a fault; a file another process holds now is
// told apart from one that is missing or cannot be read at all, since a
// script may try again later.
inline int StatusOf(const FileVerdict& verdict) {
  if (verdict.state == FileState::Loaded || verdict.state == FileState::Empty) return kOk;
  const bool held = verdict.state == FileState::CannotRead &&
                    verdict.failure.Is(platform::FileStatus::Busy);
  return held ? kHeld : kNoFile;
}

// Judges the parameter file at `parameterFile`; where it loads, `document`
// holds its groups.
FileVerdict JudgeParameterFile(const std::u16string& parameterFile, XMLDocument& document);

}  // namespace cli
