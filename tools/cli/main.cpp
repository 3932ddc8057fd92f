// quelbrand: stamps and inspects a deployment's parameter file from scripts
// and for support, through the library beside this program (or the one
// --dll names). `quelbrand --help` tells the commands and exit statuses.
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "../../include/quelbrand.h"
#include "../../api/setters.h"
#include "../../platform/host.h"
#include "../../xml/xml.h"
#include "arguments.h"
#include "call_log.h"
#include "console_text.h"
#include "exit_status.h"
#include "diagnosis.h"
#include "file_report.h"
#include "file_verdict.h"
#include "library_facts.h"
#include "support_commands.h"

namespace {

using Setter = int32_t(QUELBRAND_CALL*)(int32_t, const QuelbrandTime*);
using Finder = unsigned char(QUELBRAND_CALL*)(int32_t, const QuelbrandChar*);
using Getter = int32_t(QUELBRAND_CALL*)(int32_t, QuelbrandTime*);

using quelbrand::SetterEntry;
using cli::Print;
using cli::Utf8;

const char kUsage[] =
    "usage: quelbrand [--dll PATH] start|install|deadline|backup ROW [now | YYYY-MM-DD HH:MM:SS]\n"
    "       quelbrand [--dll PATH] find ROW KEY\n"
    "       quelbrand [--dll PATH] get ROW KEY\n"
    "       quelbrand [--dll PATH] times ROW\n"
    "       quelbrand [--dll PATH] show [--json] | path | status\n"
    "       quelbrand [--dll PATH] restore KEPT-COPY\n"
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
    "  times ROW       read the four times back through the library's getters\n"
    "                  (libraries from 1.1.0 on), as a host would\n"
    "  show            print every group, key and stored text in the file as the\n"
    "                  library reads it, and the library's files beside it (kept\n"
    "                  .bak copies, what an interrupted save left, the lock);\n"
    "                  with --json, the same as one JSON object for scripts\n"
    "  path            print where the library, the file and this tool's log are,\n"
    "                  the library's width and FileVersion, what the library makes\n"
    "                  of the file, whether it is read-only, and whether its folder\n"
    "                  takes new files (tried with a file made and removed)\n"
    "  status          whether the lock that saves take turns by is held right now\n"
    "                  (tried once, never waited for)\n"
    "  restore KEPT-COPY\n"
    "                  put a kept copy (Quelbrand.xml.bak, .1.bak ...) back as the\n"
    "                  file, under the lock and by the library's crash-safe save,\n"
    "                  keeping the current file first as a copy of its own\n"
    "\n"
    "ROW is 0 (QX), 1 (ZUL), 2 (KOV) or 3 (YAN). get, show, path and status read\n"
    "the file as the library reads it, and write nothing. A set, find or times that\n"
    "fails prints why, as the library logged it in this tool's Lumo.log, or, where\n"
    "no reason reached that log, what the tool finds in the deployment itself.\n"
    "Output is UTF-8 when redirected.\n"
    "\n"
    "Exit status, the same for every command: 0 done (stored, found, a time read,\n"
    "restored, the lock free); 1 the answer was no (not stored, no such group or\n"
    "key, no time, not restored, the lock held); 2 wrong command line; 3 the\n"
    "library is missing, cannot be loaded or lacks the function (a library before\n"
    "1.1.0 has no getters for times); 4 the parameter file (for restore, the kept\n"
    "copy) is missing, does not load or cannot be read (an empty file holds no\n"
    "groups yet, and is no fault); 5 another process holds the parameter file now\n"
    "(try again later). A set that fails answers 1 whatever the reason: it is the\n"
    "library's answer.\n";

int UsageError(const std::string& problem) {
  Print(stderr, "quelbrand: %s\n%s", problem.c_str(), kUsage);
  return cli::kUsage;
}

// The library beside this program; for an installed POSIX tool, which lies
// in bin/ apart from its library, the one in the installed library folder.
std::u16string DefaultLibrary() {
  std::u16string folder;
  // Without the executable's path there is no folder to search from, so the bare name is left for
  // the system's own library search.
  if (!platform::SystemOs().executablePath(folder)) return platform::LibraryFileName();
  size_t separator = folder.rfind(platform::SystemOs().pathSeparator);
  // Keeps the separator, so the names below can be appended to the folder directly.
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
  // The search resumes after the inserted path, not at its start. A path that itself contains %1
  // would otherwise be found again and replaced without end.
  for (size_t at = reason.find("%1"); at != std::string::npos;
       at = reason.find("%1", at + path.size())) {
    reason.replace(at, 2, path);
  }
  return reason;
}

// The commands that read the file without loading the library still
// answer 3 where no library lies, as the calls do: the file is the one
// beside a library, and a path with none names no deployment.
bool LibraryThere(const std::u16string& path) {
  const cli::LibraryFacts library = cli::DescribeLibrary(path);
  if (!library.isLibrary) {
    Print(stderr, "quelbrand: no library at %s (%s)\n", Utf8(path).c_str(), library.words.c_str());
  }
  return library.isLibrary;
}

// The library, or null after a message.
void* LoadLibraryOrSay(const std::u16string& path) {
  void* library = platform::LoadLibraryAt(path);
  if (!library) {
    const std::string reason = platform::LoadFailureReason();  // before another call resets it
    const std::string shown = Utf8(path);
    Print(stderr, "quelbrand: cannot load %s: %s\n", shown.c_str(),
                 WithPath(reason, shown).c_str());
  }
  return library;
}

// The library and one of its functions, or null after a message.
void* LoadFunction(const std::u16string& path, const char* name, void*& library) {
  library = LoadLibraryOrSay(path);
  if (!library) return nullptr;
  void* function = platform::FindFunction(library, name);
  if (!function) {
    Print(stderr, "quelbrand: %s has no function %s\n",
                 Utf8(path).c_str(), name);
  }
  return function;
}

// The reasons the library logged for the call, one line each. Where none
// reached the log (a folder this user may not write takes no log), the
// tool looks at the deployment with the library's own file code.
void PrintReasons(const std::vector<std::string>& reasons, const cli::Places& places) {
  for (const std::string& reason : reasons) {
    Print(stderr, "quelbrand: why: %s\n", reason.c_str());
  }
  if (!reasons.empty()) return;
  const std::vector<std::string> facts = cli::DiagnoseSave(places.parameterFile);
  Print(stderr, "quelbrand: no reason reached %s; the tool's own look at the deployment:\n",
        Utf8(places.log).c_str());
  for (const std::string& fact : facts) Print(stderr, "quelbrand: why: %s\n", fact.c_str());
  if (facts.empty()) Print(stderr, "quelbrand: nothing found that keeps a set from saving now\n");
}

int CallSetter(const std::u16string& libraryPath, const SetterEntry& set, int32_t row,
               const QuelbrandTime& time) {
  const cli::Places places = cli::FindPlaces(libraryPath);
  const cli::CallLog log(places.log);
  void* library = nullptr;
  auto setter = reinterpret_cast<Setter>(LoadFunction(libraryPath, set.exportName, library));
  if (!setter) return cli::kNoLibrary;
  int32_t result = setter(row, &time);
  Print(stdout, "%s(%d, %u-%02u-%02u %02u:%02u:%02u) = %d (%s)\n", set.exportName, row, time.wYear,
              time.wMonth, time.wDay, time.wHour, time.wMinute, time.wSecond, result,
              result == 0 ? "stored" : "failed");
  std::fflush(stdout);
  // Records the library held back are written when it is unloaded.
  platform::UnloadLibrary(library);
  if (result != 0) PrintReasons(log.Reasons(), places);
  return result == 0 ? cli::kOk : cli::kNo;
}

// A key not found is told apart from a file that is missing, does not
// load or cannot be read now: the library answers 0 to each, and the tool
// judges the file as the library reads it to tell them apart.
int CallFinder(const std::u16string& libraryPath, int32_t row, const std::u16string& key) {
  const cli::Places places = cli::FindPlaces(libraryPath);
  const cli::CallLog log(places.log);
  void* library = nullptr;
  auto finder = reinterpret_cast<Finder>(LoadFunction(libraryPath, quelbrand::kFindNodeName, library));
  if (!finder) return cli::kNoLibrary;
  unsigned char found = finder(row, reinterpret_cast<const QuelbrandChar*>(key.c_str()));
  platform::UnloadLibrary(library);
  cli::FileVerdict verdict;
  verdict.state = cli::FileState::Loaded;
  if (!found) {
    auto document = std::make_unique<XMLDocument>();
    verdict = cli::JudgeParameterFile(places.parameterFile, *document);
  }
  const cli::FileState state = verdict.state;
  const char* words = found ? "found"
                      : state == cli::FileState::Missing     ? "the file is missing"
                      : state == cli::FileState::DoesNotLoad ? "the file does not load"
                      : state == cli::FileState::CannotRead  ? "the file could not be read"
                                                              : "not found";
  Print(stdout, "FindNode(%d, %s) = %u (%s)\n", row, Utf8(key).c_str(), found, words);
  std::fflush(stdout);
  if (found) return cli::kOk;
  if (cli::StatusOf(verdict) == cli::kOk) return cli::kNo;
  if (state != cli::FileState::Missing) PrintReasons(log.Reasons(), places);
  return cli::StatusOf(verdict);
}

// The four times of a group through the library's getters, as a host reads
// them. A library before 1.1.0 has none, and is told so as such rather than
// as a broken one. As with find, no time at all is told apart from a file
// that cannot be read now.
int CallGetters(const std::u16string& libraryPath, int32_t row) {
  const cli::Places places = cli::FindPlaces(libraryPath);
  const cli::CallLog log(places.log);
  void* library = LoadLibraryOrSay(libraryPath);
  if (!library) return cli::kNoLibrary;
  Getter getters[4] = {};
  for (int i = 0; i < 4; ++i) {
    getters[i] = reinterpret_cast<Getter>(
        platform::FindFunction(library, quelbrand::kSetters[i].getterName));
  }
  if (!getters[0] || !getters[1] || !getters[2] || !getters[3]) {
    platform::UnloadLibrary(library);
    Print(stderr,
          "quelbrand: %s has no getters: libraries before 1.1.0 cannot read times back; "
          "'get ROW KEY' reads the stored text\n",
          Utf8(libraryPath).c_str());
    return cli::kNoLibrary;
  }
  QuelbrandTime times[4] = {};
  bool found[4] = {};
  bool anyFound = false;
  for (int i = 0; i < 4; ++i) {
    found[i] = getters[i](row, &times[i]) == 0;
    anyFound = anyFound || found[i];
  }
  platform::UnloadLibrary(library);
  const std::vector<std::string> reasons = anyFound ? std::vector<std::string>() : log.Reasons();
  for (int i = 0; i < 4; ++i) {
    const SetterEntry& entry = quelbrand::kSetters[i];
    const QuelbrandTime& time = times[i];
    if (found[i]) {
      Print(stdout, "%s(%d) = 0: %u-%u-%u %u:%u:%u\n", entry.getterName, row, time.wYear,
                  time.wMonth, time.wDay, time.wHour, time.wMinute, time.wSecond);
    } else {
      Print(stdout, "%s(%d) = 1 (%s)\n", entry.getterName, row,
                  reasons.empty() ? "no time stored" : "the file could not be read");
    }
  }
  std::fflush(stdout);
  if (anyFound) return cli::kOk;
  if (reasons.empty()) return cli::kNo;
  PrintReasons(reasons, places);
  // The logged reason is words for people; whether another process holds
  // the file is asked of the file itself, as `show` asks it.
  return cli::FileStatus(places) == cli::kHeld ? cli::kHeld : cli::kNoFile;
}

int Run(const std::vector<std::u16string>& args) {
  size_t next = 1;
  if (args.size() == 2 && (args[1] == u"--help" || args[1] == u"-h")) {
    Print(stdout, "%s%s", kUsage, kHelp);
    return cli::kOk;
  }
  if (args.size() == 2 && args[1] == u"--version") {
    Print(stdout, "quelbrand %s\n", QUELBRAND_VERSION);
    return cli::kOk;
  }
  if (args.size() > 2 && (args[1] == u"--help" || args[1] == u"-h" || args[1] == u"--version")) {
    return UsageError(Utf8(args[1]) + " takes no arguments");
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

  if (command == u"status") {
    if (operands != 0) return UsageError("status takes no arguments");
    if (!LibraryThere(libraryPath)) return cli::kNoLibrary;
    return cli::ShowLockStatus(cli::FindPlaces(libraryPath));
  }
  if (command == u"restore") {
    if (operands != 1) return UsageError("restore needs the name of one kept copy");
    if (!LibraryThere(libraryPath)) return cli::kNoLibrary;
    return cli::RestoreFile(cli::FindPlaces(libraryPath), args[next + 1]);
  }
  if (command == u"show") {
    const bool json = operands == 1 && args[next + 1] == u"--json";
    if (operands != 0 && !json) return UsageError("show takes no arguments but --json");
    if (!LibraryThere(libraryPath)) return cli::kNoLibrary;
    cli::Places places = cli::FindPlaces(libraryPath);
    return json ? cli::ShowFileAsJson(places) : cli::ShowFile(places);
  }
  if (command == u"path") {
    if (operands != 0) return UsageError("path takes no arguments");
    return cli::PrintPlaces(cli::FindPlaces(libraryPath));
  }

  const SetterEntry* set = nullptr;
  for (const SetterEntry& candidate : quelbrand::kSetters) {
    if (Utf8(command) == candidate.word) set = &candidate;
  }
  if (!set && command != u"find" && command != u"get" && command != u"times") {
    return UsageError("unknown command '" + Utf8(command) + "'");
  }
  if (operands == 0) return UsageError("a row is needed after " + Utf8(command));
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
  if (command == u"times") {
    if (operands != 1) return UsageError("times takes a row alone");
    return CallGetters(libraryPath, row);
  }
  if (operands != 2) {
    return UsageError(Utf8(command) + " needs a row and a key");
  }
  const std::u16string& key = args[next + 2];
  if (command == u"find") return CallFinder(libraryPath, row, key);
  if (!LibraryThere(libraryPath)) return cli::kNoLibrary;
  return cli::GetStoredText(cli::FindPlaces(libraryPath), row, key);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(platform::CommandLineArguments(argc, argv));
  } catch (const std::exception& error) {
    Print(stderr, "quelbrand: %s\n", error.what());
    return cli::kNo;
  }
}
