#include "file_report.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "../../platform/host.h"
#include "../../xml/xml.h"
#include "arguments.h"
#include "file_facts.h"
#include "folder_access.h"
#include "fs_paths.h"
#include "library_facts.h"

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
std::string SizeAndTime(const fs::path& path) {
  const FileStamp stamp = StampOf(path);
  if (!stamp.known) return "size unknown";
  std::string text = std::to_string(stamp.size) + " bytes";
  return stamp.written.empty() ? text : text + ", written " + stamp.written;
}

int ReportUnloaded(const Places& places, FileState state, std::FILE* out, const char* lead) {
  const std::string path = std::string(lead) + Console(places.parameterFile);
  switch (state) {
    case FileState::Missing:
      std::fprintf(out, "%s: missing; nothing has been stored beside this library yet\n", path.c_str());
      break;
    case FileState::NotAFile:
      std::fprintf(out, "%s: not a file; the library cannot keep its times there\n", path.c_str());
      break;
    case FileState::CannotRead:
      std::fprintf(out, "%s: cannot be read (no right to read it, or another program holds it)\n",
                   path.c_str());
      break;
    default:
      std::fprintf(out,
                   "%s: does not load as XML (%s); the library sees no groups in it, and the "
                   "next set keeps it as a .bak copy\n",
                   path.c_str(), SizeAndTime(ToPath(places.parameterFile)).c_str());
  }
  return kNoFile;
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

void PrintCopies(const Places& places) {
  const std::vector<SideFile> copies = ListSideFiles(places.parameterFile);
  if (copies.empty()) {
    std::printf("no copies beside it\n");
    return;
  }
  for (const SideFile& copy : copies) {
    std::printf("beside it: %s (%s; %s)\n", Console(FromPath(copy.path.filename())).c_str(),
                copy.description, SizeAndTime(copy.path).c_str());
  }
}

// Whether the parameter file is there, whether a set may write it, and
// whether its folder takes the new files a crash-safe save makes.
std::string FileFacts(const std::u16string& parameterFile) {
  const fs::path file = ToPath(parameterFile);
  const std::string folder = "; its folder " + FolderNewFiles(FolderOf(parameterFile));
  std::error_code error;
  const fs::file_status status = fs::status(file, error);
  if (!fs::exists(status)) return "missing; nothing has been stored beside this library yet" + folder;
  if (!fs::is_regular_file(status)) {
    return "not a file; the library cannot keep its times there" + folder;
  }
  std::string facts = SizeAndTime(file);
  // On Windows the owner's write bit is the read-only attribute.
  if ((status.permissions() & fs::perms::owner_write) == fs::perms::none) {
    facts += "; read-only, so every set answers 1 and leaves it";
  }
  return facts + folder;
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
              FileFacts(places.parameterFile).c_str());
  std::printf("log:            %s (this tool's; every host writes beside its own executable)\n",
              Console(places.log).c_str());
  return kOk;
}

int ShowFile(const Places& places) {
  auto document = std::make_unique<XMLDocument>();
  FileState state = LoadParameterFile(places.parameterFile, *document);
  int status = kOk;
  if (state == FileState::Loaded) {
    std::printf("%s (%s)\n", Console(places.parameterFile).c_str(),
                SizeAndTime(ToPath(places.parameterFile)).c_str());
    PrintTree(*document);
  } else {
    status = ReportUnloaded(places, state, stdout, "");
  }
  PrintCopies(places);
  return status;
}

int GetStoredText(const Places& places, int32_t row, const std::u16string& key) {
  auto document = std::make_unique<XMLDocument>();
  FileState state = LoadParameterFile(places.parameterFile, *document);
  if (state != FileState::Loaded) {
    return ReportUnloaded(places, state, stderr, "quelbrand: ");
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
