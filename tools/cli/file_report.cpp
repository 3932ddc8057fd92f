#include "file_report.h"

#include <cstdio>
#include <memory>
#include <system_error>
#include <vector>

#include "../../store/failure_log.h"
#include "../../store/file_view.h"
#include "../../platform/host.h"
#include "../../xml/xml.h"
#include "arguments.h"
#include "console_text.h"
#include "file_facts.h"
#include "file_verdict.h"
#include "folder_access.h"
#include "fs_paths.h"
#include "library_facts.h"
#include "lock_look.h"
#include "side_file_list.h"

namespace cli {
namespace fs = std::filesystem;

namespace {

constexpr char16_t kParameterFileName[] = u"Quelbrand.xml";
constexpr char16_t kLogFileName[] = u"Lumo.log";


// The separator stays on the end, so a file name can be appended directly: /opt/lib/x.so gives
// /opt/lib/. A path without a separator gives an empty folder, and the appended name is then
// relative to the current directory.
std::u16string FolderOf(const std::u16string& path) {
  size_t separator = path.rfind(platform::SystemOs().pathSeparator);
  return separator == std::u16string::npos ? std::u16string() : path.substr(0, separator + 1);
}

// "100 bytes, written 2016-12-05 18:22:22" in local time.
std::string SizeAndTime(const std::u16string& path) {
  const FileStamp stamp = StampOf(ToPath(path));
  // An unreadable size drops the time as well; an unreadable time drops the time alone.
  if (!stamp.known) return "size unknown";
  std::string text = std::to_string(stamp.size) + " bytes";
  return stamp.written.empty() ? text : text + ", written " + stamp.written;
}

// What the library makes of the file, in the same words for show, get and
// path: for a file that loads, the size and time of the file itself (a
// complete copy read in its place has its own, in CopyNote).
std::string VerdictWords(const Places& places, const FileVerdict& verdict) {
  switch (verdict.state) {
    case FileState::Loaded:
      return SizeAndTime(places.parameterFile);
    case FileState::Empty:
      return "empty: holds no groups yet; the next set writes it";
    case FileState::DoesNotLoad:
      return "does not load as a parameter file (" + SizeAndTime(places.parameterFile) +
             "); the library sees no groups in it, and the next set keeps it as a .bak copy";
    case FileState::Missing:
      return "missing; nothing has been stored beside this library yet";
    case FileState::CannotRead:
      break;
  }
  return "cannot be read: " + paramstore::FailureText(verdict.failure);
}

// Where the bytes came from, when that was not the file itself.
std::string CopyNote(const Places& places, const FileVerdict& verdict) {
  return "read from the complete copy of an interrupted save, " +
         Utf8(ShownName(places.parameterFile, verdict.readFrom)) + " (" +
         SizeAndTime(verdict.readFrom) + "); the next set finishes it";
}

// The bytes the library read, as they lie: "bytes: UTF-8, BOM UTF-8, line
// ends CR LF".
std::string RawNote(const FileVerdict& verdict) {
  return std::string("bytes: ") + verdict.raw.encoding + ", BOM " + verdict.raw.bom +
         ", line ends " + LineEndWords(verdict.raw);
}

void ReportUnloaded(const Places& places, const FileVerdict& verdict, std::FILE* out,
                    const char* lead) {
  Print(out, "%s%s: %s\n", lead, Utf8(places.parameterFile).c_str(),
        VerdictWords(places, verdict).c_str());
  if (verdict.fromCompleteCopy) Print(out, "%s%s\n", lead, CopyNote(places, verdict).c_str());
}

// Groups outside the product table are still listed, with this note in place of a row number; no
// set, find or get can select them by row.
std::string RowNote(const char16_t* group) {
  const int32_t row = RowOfGroup(group);
  return row < 0 ? "no row of the library" : "row " + std::to_string(row);
}

void PrintTree(const XMLDocument& document) {
  bool any = false;
  for (const XMLNode* group = document.firstChild; group; group = group->nextSibling) {
    if (group->type != XMLNodeType::Element) continue;
    any = true;
    Print(stdout, "%s (%s)\n", Utf8(group->name).c_str(), RowNote(group->name).c_str());
    for (const XMLNode* key = group->firstChild; key; key = key->nextSibling) {
      if (key->type != XMLNodeType::Element) continue;
      Print(stdout, "  %s = %s\n", Utf8(key->name).c_str(), Utf8(key->value).c_str());
    }
  }
  if (!any) Print(stdout, "(no groups)\n");
}

void PrintSideFiles(const Places& places, const FileVerdict& verdict) {
  const std::vector<SideFile> files = ListSideFiles(places.parameterFile, verdict.foreignCopy);
  if (files.empty()) {
    Print(stdout, "no copies beside it\n");
    return;
  }
  for (const SideFile& file : files) {
    // The lock is told as it is now, held or free, not only by its name.
    const std::string now = file.kind == std::string("lock")
                                ? "; " + LockWords(LookAtLock(places.parameterFile)) : "";
    Print(stdout, "beside it: %s (%s; %s%s)\n",
          Utf8(ShownName(places.parameterFile, file.path)).c_str(), file.description,
          SizeAndTime(file.path).c_str(), now.c_str());
  }
}

// What the library makes of the parameter file, whether a set may write
// it, and whether its folder takes the new files a crash-safe save makes;
// `status` as `show` would answer.
std::string FileFacts(const Places& places, int& status) {
  auto document = std::make_unique<XMLDocument>();
  const FileVerdict verdict = JudgeParameterFile(places.parameterFile, *document);
  status = StatusOf(verdict);
  std::string facts = VerdictWords(places, verdict);
  if (verdict.fromCompleteCopy) facts += "; " + CopyNote(places, verdict);
  if (verdict.readOnly) facts += "; read-only, so every set answers 1 and leaves it";
  return facts + "; its folder " + FolderNewFiles(places.parameterFile);
}

}  // namespace

// The library need not exist: the paths are worked out from text, and a missing library still
// yields a parameter file path to report on.
Places FindPlaces(const std::u16string& libraryPath) {
  Places places;
  std::error_code error;
  fs::path library = fs::absolute(ToPath(libraryPath), error);
  // Normalizing removes dot segments and, on Windows, turns forward slashes into backslashes,
  // which FolderOf relies on since it looks for one separator. For example, /opt/app/../lib/x.so
  // becomes /opt/lib/x.so and puts the parameter file at /opt/lib/Quelbrand.xml.
  places.library = error ? libraryPath : FromPath(library.lexically_normal());
  places.parameterFile = FolderOf(places.library) + kParameterFileName;
  std::u16string program;
  platform::SystemOs().executablePath(program);
  // The log follows the running executable rather than the library, so choosing another library
  // moves the parameter file but leaves the log where it was.
  places.log = FolderOf(program) + kLogFileName;
  return places;
}

int PrintPlaces(const Places& places) {
  const LibraryFacts library = DescribeLibrary(places.library);
  Print(stdout, "library:        %s (%s)\n", Utf8(places.library).c_str(), library.words.c_str());
  int status = kOk;
  Print(stdout, "parameter file: %s (%s)\n", Utf8(places.parameterFile).c_str(),
        FileFacts(places, status).c_str());
  Print(stdout, "log:            %s (this tool's; every host writes beside its own executable)\n",
        Utf8(places.log).c_str());
  return library.isLibrary ? status : kNoLibrary;
}

int ShowFile(const Places& places) {
  auto document = std::make_unique<XMLDocument>();
  const FileVerdict verdict = JudgeParameterFile(places.parameterFile, *document);
  if (verdict.state == FileState::Loaded) {
    Print(stdout, "%s (%s)\n", Utf8(places.parameterFile).c_str(),
          VerdictWords(places, verdict).c_str());
    if (verdict.fromCompleteCopy) Print(stdout, "%s\n", CopyNote(places, verdict).c_str());
  } else {
    ReportUnloaded(places, verdict, stdout, "");
  }
  if (verdict.rawRead) Print(stdout, "%s\n", RawNote(verdict).c_str());
  if (verdict.state == FileState::Loaded) PrintTree(*document);
  PrintSideFiles(places, verdict);
  return StatusOf(verdict);
}

int FileStatus(const Places& places) {
  auto document = std::make_unique<XMLDocument>();
  return StatusOf(JudgeParameterFile(places.parameterFile, *document));
}

int GetStoredText(const Places& places, int32_t row, const std::u16string& key) {
  auto document = std::make_unique<XMLDocument>();
  const FileVerdict verdict = JudgeParameterFile(places.parameterFile, *document);
  if (verdict.state != FileState::Loaded) {
    ReportUnloaded(places, verdict, stderr, "quelbrand: ");
    // An empty file holds no key: the answer is no, as for a key not stored.
    return verdict.state == FileState::Empty ? kNo : StatusOf(verdict);
  }
  // The text alone goes to the output, for scripts; where it came from is a note.
  if (verdict.fromCompleteCopy) {
    Print(stderr, "quelbrand: %s\n", CopyNote(places, verdict).c_str());
  }
  // The library's own look-up, which tells its two misses apart.
  const char16_t* code = paramstore::ProductCodes[row];
  paramstore::ProductGroups groups(*document);
  if (!groups.Find(row)) {
    Print(stderr, "quelbrand: no group %s (row %d) in %s\n", Utf8(code).c_str(), row,
          Utf8(places.parameterFile).c_str());
    return kNo;
  }
  const XMLNode* element = paramstore::FindKey(groups, row, key.c_str());
  if (!element) {
    Print(stderr, "quelbrand: no key %s in group %s\n", Utf8(key).c_str(), Utf8(code).c_str());
    return kNo;
  }
  Print(stdout, "%s\n", Utf8(element->value).c_str());
  return kOk;
}

}  // namespace cli
