#include "file_verdict.h"

#include <new>

#include "../../store/file_content.h"

namespace cli {
namespace {

FileVerdict Unread(FileVerdict verdict, platform::FileFailure failure) {
  verdict.state = failure.Is(platform::FileStatus::NotFound) ? FileState::Missing
                                                             : FileState::CannotRead;
  verdict.failure = std::move(failure);
  return verdict;
}

// Where a save of `name` would write, and how it would find the file there:
// whether what was read is that file's complete copy, and whether the save
// would refuse the file as read-only.
void LookAsASave(const platform::Folder& folder, const std::u16string& name, FileVerdict& verdict) {
  platform::LinkedFile linked;
  if (platform::FollowTrustedLink(folder, name.c_str(), linked).Failed()) return;
  const platform::Folder& where = *linked.folder;
  verdict.fromCompleteCopy =
      verdict.readFrom == where.PathOf(platform::CompleteCopyName(linked.name.c_str()).c_str());
  platform::FileFacts facts;
  verdict.readOnly = !folder.os().fileFacts(where.handle(), linked.name.c_str(), &facts).Failed() &&
                     facts.kind == platform::PathKind::Regular && !facts.writable;
}

}  // namespace

FileVerdict JudgeParameterFile(const std::u16string& parameterFile, XMLDocument& document) {
  const platform::OsServices& os = platform::SystemOs();
  FileVerdict verdict;
  verdict.readFrom = parameterFile;
  platform::Folder folder;
  std::u16string name;
  if (const platform::SystemError error = platform::OpenFolderOf(os, parameterFile.c_str(), folder, name);
      error.Failed()) {
    return Unread(verdict, {"open the folder", error, parameterFile});
  }
  platform::ScopedFile file(os);
  if (platform::FileFailure opened =
          platform::OpenForReading(folder, name.c_str(), file, &verdict.foreignCopy)) {
    return Unread(verdict, std::move(opened));
  }
  verdict.readFrom = file.path();
  LookAsASave(folder, name, verdict);
  platform::RawBuffer raw;
  if (platform::FileFailure unread = platform::ReadOpenFile(file, raw, nullptr, true)) {
    return Unread(verdict, std::move(unread));
  }
  file.Close();  // a failed close after a complete read loses nothing
  verdict.raw = ReadRawFacts(raw.data(), raw.size());
  verdict.rawRead = true;
  try {
    switch (paramstore::LoadContent(raw, document)) {
      case paramstore::ContentVerdict::Loads: verdict.state = FileState::Loaded; break;
      case paramstore::ContentVerdict::Empty: verdict.state = FileState::Empty; break;
      case paramstore::ContentVerdict::DoesNotLoad: verdict.state = FileState::DoesNotLoad; break;
    }
  } catch (const std::bad_alloc&) {
    // Says nothing of the content, as in the library.
    return Unread(verdict, {"loading", {platform::FileStatus::OutOfMemory, 0}, verdict.readFrom});
  }
  return verdict;
}

}  // namespace cli
