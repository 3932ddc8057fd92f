// quelbrand: stamps and inspects a deployment's parameter file from scripts
// and for support, through the library beside this program (or the one
// --dll names). `quelbrand --help` tells the commands and exit statuses.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "../../include/quelbrand.h"
#include "../../api/setters.h"
#include "../../platform/host.h"
#include "arguments.h"
#include "call_log.h"
#include "exit_status.h"
#include "file_report.h"

namespace {

using Setter = int32_t(QUELBRAND_CALL*)(int32_t, const QuelbrandTime*);
using Finder = unsigned char(QUELBRAND_CALL*)(int32_t, const QuelbrandChar*);

using quelbrand::SetterEntry;

const char kUsage[] =
    "usage: quelbrand [--dll PATH] start|install|deadline|backup ROW [now | YYYY-MM-DD HH:MM:SS]\n"
    "       quelbrand [--dll PATH] find ROW KEY\n"
    "       quelbrand [--dll PATH] get ROW KEY\n"
    "       quelbrand [--dll PATH] show [--json] | path\n"
    "       quelbrand --help | --version\n";

const char kHelp[] =
    "\n"
    "Records and reads the time stamps that hosts keep in Quelbrand.xml beside\n"
    "the library. The library is the one beside this program unless --dll names one.\n"
    "\n"
    "  start, install, deadline, backup ROW [TIME]\n"
    "        store TIME (default now, local time) under StartTime, InstallTime,\n"
    "        DeadlineTime or LastBackupTime through the library, as a host would\n"
    "  find ROW KEY    ask the library whether the group holds KEY\n"
    "  get ROW KEY     print the text stored under KEY\n"
    "  show            print every group, key and stored text in the file as the\n"
    "                  library reads it, and the library's files beside it (kept\n"
    "                  .bak copies, what an interrupted save left, the lock);\n"
    "                  with --json, the same as one JSON object for scripts\n"
    "  path            print where the library, the file and this tool's log are,\n"
    "                  the library's width and version, what the library makes of\n"
    "                  the file, whether it is read-only, and whether its folder\n"
    "                  takes new files\n"
    "\n"
    "ROW is 0 (QX), 1 (ZUL), 2 (KOV) or 3 (YAN). get, show and path read the file\n"
    "as the library reads it, and write nothing. A set or find that fails prints\n"
    "why, as the library logged it in this tool's Lumo.log.\n"
    "\n"
    "Exit status: 0 done (stored, found); 1 the answer was no (not stored, no such\n"
    "group or key); 2 wrong command line; 3 the library cannot be loaded or lacks\n"
    "the function; 4 the parameter file is missing, does not load or cannot be\n"
    "read (an empty file holds no groups yet, and is no fault); 5 another process\n"
    "holds the parameter file now (try again later).\n";

int UsageError(const std::string& problem) {
  std::fprintf(stderr, "quelbrand: %s\n%s", problem.c_str(), kUsage);
  return cli::kUsage;
}

// The library beside this program; for an installed POSIX tool, which lies
// in bin/ apart from its library, the one in the installed library folder.
std::u16string DefaultLibrary() {
  std::u16string folder;
  if (!platform::SystemOs().executablePath(folder)) return platform::LibraryFileName();
  size_t separator = folder.rfind(platform::SystemOs().pathSeparator);
  folder.resize(separator == std::u16string::npos ? 0 : separator + 1);
  std::u16string beside = folder + platform::LibraryFileName();
#ifdef QUELBRAND_INSTALLED_LIBRARY
  std::u16string installed = folder + platform::FromUtf8(QUELBRAND_INSTALLED_LIBRARY);
  // The installed library's name is a link to its versioned file.
  if (platform::SystemOs().pathKind(platform::kNoFolder, beside.c_str()) == platform::PathKind::Missing &&
      platform::SystemOs().pathKind(platform::kNoFolder, installed.c_str()) != platform::PathKind::Missing) {
    return installed;
  }
#endif
  return beside;
}

// The system's message names the file it is about as an insert, "%1" (as in
// "%1 is not a valid Win32 application"): the path goes in its place.
std::string WithPath(std::string reason, const std::string& path) {
  for (size_t at = reason.find("%1"); at != std::string::npos;
       at = reason.find("%1", at + path.size())) {
    reason.replace(at, 2, path);
  }
  return reason;
}

// The library and one of its functions, or a message and kNoLibrary.
void* LoadFunction(const std::u16string& path, const char* name, void*& library) {
  library = platform::LoadLibraryAt(path);
  if (!library) {
    const std::string reason = platform::LoadFailureReason();  // before another call resets it
    const std::string shown = platform::ToConsoleText(path);
    std::fprintf(stderr, "quelbrand: cannot load %s: %s\n", shown.c_str(),
                 WithPath(reason, shown).c_str());
    return nullptr;
  }
  void* function = platform::FindFunction(library, name);
  if (!function) {
    std::fprintf(stderr, "quelbrand: %s has no function %s\n",
                 platform::ToConsoleText(path).c_str(), name);
  }
  return function;
}

// The reasons the library logged for the call, one line each. A log the
// tool's folder does not take leaves the reason unknown, and says so.
void PrintReasons(const std::vector<std::string>& reasons, const cli::Places& places) {
  for (const std::string& reason : reasons) {
    std::fprintf(stderr, "quelbrand: why: %s\n", reason.c_str());
  }
  if (reasons.empty()) {
    std::fprintf(stderr, "quelbrand: the library logged no reason in %s\n",
                 platform::ToConsoleText(places.log).c_str());
  }
}

int CallSetter(const std::u16string& libraryPath, const SetterEntry& set, int32_t row,
               const QuelbrandTime& time) {
  const cli::Places places = cli::FindPlaces(libraryPath);
  const cli::CallLog log(places.log);
  void* library = nullptr;
  auto setter = reinterpret_cast<Setter>(LoadFunction(libraryPath, set.exportName, library));
  if (!setter) return cli::kNoLibrary;
  int32_t result = setter(row, &time);
  std::printf("%s(%d, %u-%02u-%02u %02u:%02u:%02u) = %d (%s)\n", set.exportName, row, time.wYear,
              time.wMonth, time.wDay, time.wHour, time.wMinute, time.wSecond, result,
              result == 0 ? "stored" : "failed");
  std::fflush(stdout);
  // Records the library held back are written when it is unloaded.
  platform::UnloadLibrary(library);
  if (result != 0) PrintReasons(log.Reasons(), places);
  return result == 0 ? cli::kOk : cli::kNo;
}

// A key not found is told apart from a file that cannot be read now (held,
// refused, not a parameter file): the library answers 0 to both, and logs
// a reason for the second.
int CallFinder(const std::u16string& libraryPath, int32_t row, const std::u16string& key) {
  const cli::Places places = cli::FindPlaces(libraryPath);
  const cli::CallLog log(places.log);
  void* library = nullptr;
  auto finder = reinterpret_cast<Finder>(LoadFunction(libraryPath, quelbrand::kFindNodeName, library));
  if (!finder) return cli::kNoLibrary;
  unsigned char found = finder(row, reinterpret_cast<const QuelbrandChar*>(key.c_str()));
  platform::UnloadLibrary(library);
  const std::vector<std::string> reasons = found ? std::vector<std::string>() : log.Reasons();
  std::printf("FindNode(%d, %s) = %u (%s)\n", row, platform::ToConsoleText(key).c_str(), found,
              found ? "found" : reasons.empty() ? "not found" : "the file could not be read");
  std::fflush(stdout);
  if (found) return cli::kOk;
  if (reasons.empty()) return cli::kNo;
  PrintReasons(reasons, places);
  // The logged reason is words for people; whether another process holds
  // the file is asked of the file itself, as `show` asks it.
  return cli::FileStatus(places) == cli::kHeld ? cli::kHeld : cli::kNoFile;
}

int Run(const std::vector<std::u16string>& args) {
  size_t next = 1;
  if (args.size() == 2 && (args[1] == u"--help" || args[1] == u"-h")) {
    std::printf("%s%s", kUsage, kHelp);
    return cli::kOk;
  }
  if (args.size() == 2 && args[1] == u"--version") {
    std::printf("quelbrand %s\n", QUELBRAND_VERSION);
    return cli::kOk;
  }
  if (args.size() > 2 && (args[1] == u"--help" || args[1] == u"-h" || args[1] == u"--version")) {
    return UsageError(platform::ToConsoleText(args[1]) + " takes no arguments");
  }
  std::u16string libraryPath;
  if (args.size() > next && args[next] == u"--dll") {
    if (args.size() <= next + 1) return UsageError("--dll needs a path");
    libraryPath = args[next + 1];
    next += 2;
  } else {
    libraryPath = DefaultLibrary();
  }
  if (args.size() <= next) return UsageError("a command is needed");
  const std::u16string& command = args[next];
  const size_t operands = args.size() - next - 1;

  if (command == u"show") {
    const bool json = operands == 1 && args[next + 1] == u"--json";
    if (operands != 0 && !json) return UsageError("show takes no arguments but --json");
    cli::Places places = cli::FindPlaces(libraryPath);
    return json ? cli::ShowFileAsJson(places) : cli::ShowFile(places);
  }
  if (command == u"path") {
    if (operands != 0) return UsageError("path takes no arguments");
    return cli::PrintPlaces(cli::FindPlaces(libraryPath));
  }

  const SetterEntry* set = nullptr;
  for (const SetterEntry& candidate : quelbrand::kSetters) {
    if (platform::ToConsoleText(command) == candidate.word) set = &candidate;
  }
  if (!set && command != u"find" && command != u"get") {
    return UsageError("unknown command '" + platform::ToConsoleText(command) + "'");
  }
  if (operands == 0) return UsageError("a row is needed after " + platform::ToConsoleText(command));
  int32_t row = 0;
  std::string problem;
  if (!cli::ParseRow(args[next + 1], row, problem)) return UsageError(problem);

  if (set) {
    std::u16string when;
    for (size_t i = next + 2; i < args.size(); ++i) when += (when.empty() ? u"" : u" ") + args[i];
    QuelbrandTime time{};
    if (when.empty() || when == u"now") {
      platform::SystemOs().localTime(&time);
    } else if (!cli::ParseTime(when, time, problem)) {
      return UsageError(problem);
    }
    return CallSetter(libraryPath, *set, row, time);
  }
  if (operands != 2) {
    return UsageError(platform::ToConsoleText(command) + " needs a row and a key");
  }
  const std::u16string& key = args[next + 2];
  if (command == u"find") return CallFinder(libraryPath, row, key);
  return cli::GetStoredText(cli::FindPlaces(libraryPath), row, key);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(platform::CommandLineArguments(argc, argv));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "quelbrand: %s\n", error.what());
    return cli::kNo;
  }
}
