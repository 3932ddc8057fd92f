#include "file_report.h"

#include <cstdio>
#include <memory>
#include <system_error>
#include <vector>

#include "../../api/failure_log.h"
#include "../../platform/host.h"
#include "../../xml/xml.h"
#include "arguments.h"
#include "file_facts.h"
#include "file_verdict.h"
#include "folder_access.h"
#include "fs_paths.h"
#include "library_facts.h"
#include "side_file_list.h"

namespace cli {
namespace fs = std::filesystem;

namespace {

constexpr char16_t kParameterFileName[] = u"Quelbrand.xml";
constexpr char16_t kLogFileName[] = u"Lumo.log";

std::string Console(const std::u16string& text) { return platform::ToConsoleText(text); }

std::u16string FolderOf(const std::u16string& path) {
  size_t separator = path.rfind(platform::SystemOs().pathSeparator);
  return separator == std::u16string::npos ? std::u16string() : path.substr(0, separator + 1);
}

// "100 bytes, written 2016-12-05 18:22:22" in local time.
std::string SizeAndTime(const std::u16string& path) {
  const FileStamp stamp = StampOf(ToPath(path));
  if (!stamp.known) return "size unknown";
  std::string text = std::to_string(stamp.size) + " bytes";
  return stamp.written.empty() ? text : text + ", written " + stamp.written;
}

// What the library makes of the file, in the same words for show, get and
// path: for a file that loads, the size and time of what was read.
std::string VerdictWords(const FileVerdict& verdict) {
  switch (verdict.state) {
    case FileState::Loaded:
      return SizeAndTime(verdict.readFrom);
    case FileState::Empty:
      return "empty: holds no groups yet; the next set writes it";
    case FileState::DoesNotLoad:
      return "does not load as a parameter file (" + SizeAndTime(verdict.readFrom) +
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
         Console(ShownName(places.parameterFile, verdict.readFrom)) +
         "; the next set finishes it";
}

void ReportUnloaded(const Places& places, const FileVerdict& verdict, std::FILE* out,
                    const char* lead) {
  std::fprintf(out, "%s%s: %s\n", lead, Console(places.parameterFile).c_str(),
               VerdictWords(verdict).c_str());
  if (verdict.fromCompleteCopy) std::fprintf(out, "%s%s\n", lead, CopyNote(places, verdict).c_str());
}

std::string RowNote(const char16_t* group) {
  const int32_t row = RowOfGroup(group);
  return row < 0 ? "no row of the library" : "row " + std::to_string(row);
}

void PrintTree(const XMLDocument& document) {
  bool any = false;
  for (const XMLNode* group = document.firstChild; group; group = group->nextSibling) {
    if (group->type != XMLNodeType::Element) continue;
    any = true;
    std::printf("%s (%s)\n", Console(group->name).c_str(), RowNote(group->name).c_str());
    for (const XMLNode* key = group->firstChild; key; key = key->nextSibling) {
      if (key->type != XMLNodeType::Element) continue;
      std::printf("  %s = %s\n", Console(key->name).c_str(), Console(key->value).c_str());
    }
  }
  if (!any) std::printf("(no groups)\n");
}

void PrintSideFiles(const Places& places, const FileVerdict& verdict) {
  const std::vector<SideFile> files = ListSideFiles(places.parameterFile, verdict.foreignCopy);
  if (files.empty()) {
    std::printf("no copies beside it\n");
    return;
  }
  for (const SideFile& file : files) {
    std::printf("beside it: %s (%s; %s)\n",
                Console(ShownName(places.parameterFile, file.path)).c_str(), file.description,
                SizeAndTime(file.path).c_str());
  }
}

// What the library makes of the parameter file, whether a set may write
// it, and whether its folder takes the new files a crash-safe save makes.
std::string FileFacts(const Places& places) {
  auto document = std::make_unique<XMLDocument>();
  const FileVerdict verdict = JudgeParameterFile(places.parameterFile, *document);
  std::string facts = VerdictWords(verdict);
  if (verdict.fromCompleteCopy) facts += "; " + CopyNote(places, verdict);
  if (verdict.readOnly) facts += "; read-only, so every set answers 1 and leaves it";
  return facts + "; its folder " + FolderNewFiles(FolderOf(places.parameterFile));
}

}  // namespace

Places FindPlaces(const std::u16string& libraryPath) {
  Places places;
  std::error_code error;
  fs::path library = fs::absolute(ToPath(libraryPath), error);
  places.library = error ? libraryPath : FromPath(library.lexically_normal());
  places.parameterFile = FolderOf(places.library) + kParameterFileName;
  std::u16string program;
  platform::SystemOs().executablePath(program);
  places.log = FolderOf(program) + kLogFileName;
  return places;
}

int PrintPlaces(const Places& places) {
  std::printf("library:        %s (%s)\n", Console(places.library).c_str(),
              DescribeLibrary(places.library).c_str());
  std::printf("parameter file: %s (%s)\n", Console(places.parameterFile).c_str(),
              FileFacts(places).c_str());
  std::printf("log:            %s (this tool's; every host writes beside its own executable)\n",
              Console(places.log).c_str());
  return kOk;
}

int ShowFile(const Places& places) {
  auto document = std::make_unique<XMLDocument>();
  const FileVerdict verdict = JudgeParameterFile(places.parameterFile, *document);
  if (verdict.state == FileState::Loaded) {
    std::printf("%s (%s)\n", Console(places.parameterFile).c_str(), VerdictWords(verdict).c_str());
    if (verdict.fromCompleteCopy) std::printf("%s\n", CopyNote(places, verdict).c_str());
    PrintTree(*document);
  } else {
    ReportUnloaded(places, verdict, stdout, "");
  }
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
    std::fprintf(stderr, "quelbrand: %s\n", CopyNote(places, verdict).c_str());
  }
  // The same look-up as the library's: the first element of each name.
  const XMLNode* group = document->FindChildElement(kProductCodes[row]);
  if (!group) {
    std::fprintf(stderr, "quelbrand: no group %s (row %d) in %s\n",
                 Console(kProductCodes[row]).c_str(), row, Console(places.parameterFile).c_str());
    return kNo;
  }
  const XMLNode* element = group->FindChildElement(key.c_str());
  if (!element) {
    std::fprintf(stderr, "quelbrand: no key %s in group %s\n", Console(key).c_str(),
                 Console(kProductCodes[row]).c_str());
    return kNo;
  }
  std::printf("%s\n", Console(element->value).c_str());
  return kOk;
}

}  // namespace cli
