#include "folder_access.h"

#include "../../store/failure_log.h"
#include "../../files/file_io.h"

namespace cli {

std::string FolderNewFiles(const std::u16string& parameterFile) {
  const platform::OsServices& os = platform::SystemOs();
  platform::Folder folder;
  std::u16string name;
  platform::SystemError status = platform::OpenFolderOf(os, parameterFile.c_str(), folder, name);
  if (status.kind == platform::FileStatus::NotFound) return "is missing";
  platform::FileFailure failure;
  if (status.Failed()) {
    failure = {"open the folder", status, parameterFile};
  } else {
    const std::u16string trial = platform::TemporaryFileName(name.c_str(), os.uniqueNumber());
    platform::FileHandle file = platform::kNoFile;
    status = os.createExclusive(folder.handle(), trial.c_str(), platform::NewFileAccess::Private, &file);
    if (!status.Failed()) {
      os.close(file);
      os.remove(folder.handle(), trial.c_str());
      return "takes new files";
    }
    failure = {"create a file", status, folder.PathOf(trial.c_str())};
  }
  return "refuses new files: " + paramstore::FailureText(failure);
}

}  // namespace cli
