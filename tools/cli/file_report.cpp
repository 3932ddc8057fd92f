#include "file_report.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>
#include <vector>

#include "../../platform/file_io.h"
#include "../../platform/host.h"
#include "../../xml/xml.h"
#include "arguments.h"
#include "fs_paths.h"
#include "library_facts.h"

namespace cli {
namespace fs = std::filesystem;

namespace {

constexpr char16_t kParameterFileName[] = u"Quelbrand.xml";
constexpr char16_t kLogFileName[] = u"Lumo.log";

std::string Console(const std::u16string& text) { return platform::ToConsoleText(text); }

std::u16string FolderOf(const std::u16string& path) {
  size_t separator = path.rfind(platform::Os().pathSeparator);
  return separator == std::u16string::npos ? std::u16string() : path.substr(0, separator + 1);
}

// "100 bytes, 2016-12-05 18:22:22" in local time.
std::string SizeAndTime(const fs::path& path) {
  std::error_code error;
  uintmax_t size = fs::file_size(path, error);
  if (error) return "size unknown";
  auto written = fs::last_write_time(path, error);
  std::string text = std::to_string(size) + " bytes";
  if (error) return text;
  std::time_t seconds =
      std::chrono::system_clock::to_time_t(std::chrono::file_clock::to_sys(written));
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &seconds);
#else
  localtime_r(&seconds, &local);
#endif
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  return text + ", written " + stamp;
}

enum class FileState { Loaded, Missing, NotAFile, CannotRead, DoesNotLoad };

FileState Load(const Places& places, XMLDocument& document) {
  std::error_code error;
  fs::file_status status = fs::status(ToPath(places.parameterFile), error);
  if (!fs::exists(status)) return FileState::Missing;
  if (!fs::is_regular_file(status)) return FileState::NotAFile;
  if (document.LoadFile(places.parameterFile.c_str())) return FileState::Loaded;
  // A file the loader could not even open is a matter of rights or of
  // another program holding it, not of its contents.
  return std::ifstream(ToPath(places.parameterFile), std::ios::binary) ? FileState::DoesNotLoad
                                                                       : FileState::CannotRead;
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

const char* RowNote(const char16_t* group) {
  static const char* const kRows[kProductRows] = {"row 0", "row 1", "row 2", "row 3"};
  for (int32_t row = 0; row < kProductRows; ++row) {
    if (std::u16string_view(group) == kProductCodes[row]) return kRows[row];
  }
  return "no row of the library";
}

void PrintTree(const XMLDocument& document) {
  bool any = false;
  for (const XMLNode* group = document.firstChild; group; group = group->nextSibling) {
    if (group->type != XMLNodeType::Element) continue;
    any = true;
    std::printf("%s (%s)\n", Console(group->name).c_str(), RowNote(group->name));
    for (const XMLNode* key = group->firstChild; key; key = key->nextSibling) {
      if (key->type != XMLNodeType::Element) continue;
      std::printf("  %s = %s\n", Console(key->name).c_str(), Console(key->value).c_str());
    }
  }
  if (!any) std::printf("(no groups)\n");
}

// What a file beside the parameter file is to the library, or null when it
// is none of its side files: the copies kept of a file that did not load
// ("Quelbrand.xml.bak", ".N.bak"), the temporary files of saves that were
// cut short and the complete copy of a rewrite in place (both named by the
// library's rule, "~qb-<hash>-<n>.tmp" and "~qb-<hash>.new"). Other names
// that begin with the file's own are shown too, as not the library's.
const char* SideFileKind(const std::u16string& parameterFile, const std::u16string& name) {
  const std::u16string prefix = FromPath(ToPath(parameterFile).filename()) + u".";
  // The lock file is no copy: it stays for good, and holds nothing.
  if (name == platform::LockFileName(parameterFile.c_str())) return nullptr;
  if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0) {
    return name.ends_with(u".bak") ? "kept copy of a file that did not load"
                                   : "not made by this library";
  }
  if (platform::IsTemporaryFileName(parameterFile.c_str(), name)) {
    return "temporary file of a save that was cut short; a later set removes it";
  }
  if (FromPath(ToPath(platform::CompleteCopyName(parameterFile.c_str())).filename()) == name) {
    return "complete copy of a rewrite in place that was cut short; the library reads it "
           "until the next set finishes the rewrite";
  }
  return nullptr;
}

void PrintCopies(const Places& places) {
  const fs::path file = ToPath(places.parameterFile);
  std::vector<std::pair<fs::path, const char*>> copies;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(file.parent_path(), error)) {
    const char* kind = SideFileKind(places.parameterFile, FromPath(entry.path().filename()));
    if (kind) copies.emplace_back(entry.path(), kind);
  }
  std::sort(copies.begin(), copies.end());
  if (copies.empty()) {
    std::printf("no copies beside it\n");
    return;
  }
  for (const auto& [copy, kind] : copies) {
    std::printf("beside it: %s (%s; %s)\n", Console(FromPath(copy.filename())).c_str(), kind,
                SizeAndTime(copy).c_str());
  }
}

// Whether the parameter file is there, and whether a set may write it.
std::string FileFacts(const std::u16string& parameterFile) {
  const fs::path file = ToPath(parameterFile);
  std::error_code error;
  const fs::file_status status = fs::status(file, error);
  if (!fs::exists(status)) return "missing; nothing has been stored beside this library yet";
  if (!fs::is_regular_file(status)) return "not a file; the library cannot keep its times there";
  std::string facts = SizeAndTime(file);
  // On Windows the owner's write bit is the read-only attribute.
  if ((status.permissions() & fs::perms::owner_write) == fs::perms::none) {
    facts += "; read-only, so every set answers 1 and leaves it";
  }
  return facts;
}

}  // namespace

Places FindPlaces(const std::u16string& libraryPath) {
  Places places;
  std::error_code error;
  fs::path library = fs::absolute(ToPath(libraryPath), error);
  places.library = error ? libraryPath : FromPath(library.lexically_normal());
  places.parameterFile = FolderOf(places.library) + kParameterFileName;
  std::u16string program;
  platform::Os().executablePath(program);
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
  FileState state = Load(places, *document);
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
  FileState state = Load(places, *document);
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
