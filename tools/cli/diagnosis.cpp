#include "diagnosis.h"

#include <memory>

#include "../../store/failure_log.h"
#include "../../files/file_io.h"
#include "../../xml/xml.h"
#include "file_verdict.h"
#include "folder_access.h"
#include "lock_look.h"

namespace cli {
namespace {

// The file opened as a rewrite in place opens it, and closed at once.
std::string WhyNotWritable(const std::u16string& parameterFile) {
  const platform::OsServices& os = platform::SystemOs();
  platform::Folder folder;
  std::u16string name;
  platform::LinkedFile linked;
  if (platform::OpenFolderOf(os, parameterFile.c_str(), folder, name).Failed() ||
      platform::FollowTrustedLink(folder, name.c_str(), linked).Failed()) {
    return "";
  }
  platform::ScopedFile file(os);
  const platform::SystemError status =
      os.openExisting(linked.folder->handle(), linked.name.c_str(), file.Out());
  if (!status.Failed() || status.kind == platform::FileStatus::NotFound) return "";
  const platform::FileFailure failure{"open for writing", status,
                                      linked.folder->PathOf(linked.name.c_str())};
  return "the file cannot be written: " + paramstore::FailureText(failure);
}

}  // namespace

std::vector<std::string> DiagnoseSave(const std::u16string& parameterFile) {
  std::vector<std::string> facts;
  auto document = std::make_unique<XMLDocument>();
  const FileVerdict verdict = JudgeParameterFile(parameterFile, *document);
  if (verdict.state == FileState::CannotRead) {
    facts.push_back("the file cannot be read: " + paramstore::FailureText(verdict.failure));
  }
  if (verdict.readOnly) facts.push_back("the file is read-only");
  if (verdict.state != FileState::Missing && !verdict.readOnly) {
    const std::string unwritable = WhyNotWritable(parameterFile);
    if (!unwritable.empty()) facts.push_back(unwritable);
  }
  const LockLook lock = LookAtLock(parameterFile);
  if (lock.state == LockNow::Held || lock.state == LockNow::CannotTry) {
    facts.push_back("the lock " + LockWords(lock));
  }
  if (verdict.state == FileState::Missing) {
    const std::string folder = FolderNewFiles(parameterFile);
    if (folder.rfind("takes", 0) != 0) facts.push_back("the file is missing and its folder " + folder);
  }
  return facts;
}

}  // namespace cli
