// quelbrand: stamps and inspects a deployment's parameter file from scripts,
// through the library that lies beside this program (or the one --dll names).
//
//   quelbrand [--dll PATH] start|install|deadline|backup ROW [now | YYYY-MM-DD HH:MM:SS]
//   quelbrand [--dll PATH] find ROW KEY
//
// Exit status: 0 when the call succeeded (time stored, key found), 1 when it
// did not, 2 for a usage error.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../include/quelbrand.h"
#include "../platform/host.h"

namespace {

using Setter = int32_t(QUELBRAND_CALL*)(int32_t, const QuelbrandTime*);
using Finder = unsigned char(QUELBRAND_CALL*)(int32_t, const QuelbrandChar*);

// Pairs a command word, kept in UTF-16 because it is compared with the arguments, with the narrow
// name that its function is looked up by in the library.
struct SetCommand {
  const char16_t* word;
  const char* function;
};

// Every function named here is called through Setter, so a new row must have that signature;
// kUsage repeats the words and has to be changed along with the table. The find command has a
// different signature and is handled apart in main.
const SetCommand kSetCommands[] = {
    {u"start", "SetAppStartTime"},
    {u"install", "SetAppInstallTime"},
    {u"deadline", "SetDeadlineTime"},
    {u"backup", "SetLastBackupTime"},
};

const char kUsage[] =
    "usage: quelbrand [--dll PATH] start|install|deadline|backup ROW [now | YYYY-MM-DD HH:MM:SS]\n"
    "       quelbrand [--dll PATH] find ROW KEY\n";

int UsageError(const char* problem) {
  std::fprintf(stderr, "quelbrand: %s\n%s", problem, kUsage);
  return 2;
}

// Reads up to `digits` decimal digits; with `exact`, no fewer either.
bool ParseNumber(const std::u16string& text, size_t& at, size_t digits, bool exact, long maximum,
                 long& out) {
  out = 0;
  size_t start = at;
  // Stops at the digit limit as well as at a non-digit, leaving `at` on the first unread unit:
  // "12345" with a limit of 4 gives 1234 and leaves the 5 for the caller to refuse.
  while (at < text.size() && text[at] >= u'0' && text[at] <= u'9' && at - start < digits) {
    out = out * 10 + (text[at] - u'0');
    ++at;
  }
  return at > start && (!exact || at - start == digits) && out <= maximum;
}

bool ParseRow(const std::u16string& text, int32_t& row) {
  size_t at = 0;
  long value = 0;
  // Nine digits always fit in an int32_t. A sign is no digit, so negative rows fail, and a tenth
  // digit is left unread and fails the end check.
  if (!ParseNumber(text, at, 9, false, 999999999, value) || at != text.size()) return false;
  row = static_cast<int32_t>(value);
  return true;
}

bool Expect(const std::u16string& text, size_t& at, char16_t unit) {
  if (at >= text.size() || text[at] != unit) return false;
  ++at;
  return true;
}

// "YYYY-MM-DD HH:MM:SS", checked as a real date and time of day.
bool ParseTime(const std::u16string& text, platform::SystemTime& time) {
  size_t at = 0;
  long year, month, day, hour, minute, second;
  // Each step starts where the one before it stopped, and the first failure ends the chain, so the
  // numbers are read below only once all six have been set. The last test refuses trailing text.
  if (!ParseNumber(text, at, 4, true, 9999, year) || !Expect(text, at, u'-') ||
      !ParseNumber(text, at, 2, true, 12, month) || !Expect(text, at, u'-') ||
      !ParseNumber(text, at, 2, true, 31, day) || !Expect(text, at, u' ') ||
      !ParseNumber(text, at, 2, true, 23, hour) || !Expect(text, at, u':') ||
      !ParseNumber(text, at, 2, true, 59, minute) || !Expect(text, at, u':') ||
      !ParseNumber(text, at, 2, true, 59, second) || at != text.size()) {
    return false;
  }
  static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // The month is tested first because month 0 would index before the table. February has 29 in the
  // table, so 2023-02-29 passes the day limit and is refused by the leap test; 1900 is no leap
  // year, 2000 is.
  if (month < 1 || day < 1 || day > kDays[month - 1] || (month == 2 && day == 29 && !leap)) {
    return false;
  }
  time = platform::SystemTime{static_cast<uint16_t>(year), static_cast<uint16_t>(month), 0,
                              static_cast<uint16_t>(day), static_cast<uint16_t>(hour),
                              static_cast<uint16_t>(minute), static_cast<uint16_t>(second), 0};
  return true;
}

std::u16string LibraryBesideProgram() {
  std::u16string program;
  if (!platform::Os().executablePath(program)) return platform::LibraryFileName();
  size_t separator = program.rfind(platform::Os().pathSeparator);
  // Keeps the separator, so the file name can be appended directly; with no separator the path
  // becomes empty and the bare file name remains.
  program.resize(separator == std::u16string::npos ? 0 : separator + 1);
  return program + platform::LibraryFileName();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::u16string> args = platform::CommandLineArguments(argc, argv);
  // Index of the command word; the --dll option and its path move it on by two, and all later
  // positions count from it.
  size_t next = 1;
  std::u16string libraryPath;
  if (args.size() > next && args[next] == u"--dll") {
    if (args.size() <= next + 1) return UsageError("--dll needs a path");
    libraryPath = args[next + 1];
    next += 2;
  } else {
    libraryPath = LibraryBesideProgram();
  }
  if (args.size() < next + 2) return UsageError("a command and a row are needed");
  const std::u16string& command = args[next];
  int32_t row = 0;
  if (!ParseRow(args[next + 1], row)) return UsageError("the row must be a number");

  const SetCommand* set = nullptr;
  for (const SetCommand& candidate : kSetCommands) {
    if (command == candidate.word) set = &candidate;
  }
  // From here on a null `set` means find.
  if (!set && command != u"find") return UsageError("unknown command");

  platform::SystemTime time{};
  std::u16string key;
  if (set) {
    std::u16string when;
    // Joins the remaining arguments with single spaces, so the date and time may come quoted as
    // one argument or unquoted as two.
    for (size_t i = next + 2; i < args.size(); ++i) when += (when.empty() ? u"" : u" ") + args[i];
    if (when.empty() || when == u"now") {
      platform::Os().localTime(&time);
    } else if (!ParseTime(when, time)) {
      return UsageError("the time must be 'now' or YYYY-MM-DD HH:MM:SS");
    }
  } else {
    if (args.size() != next + 3) return UsageError("find needs a row and a key");
    key = args[next + 2];
  }

  // Command, row and time or key have all been checked by now, so a mistake in them is reported
  // without loading the library.
  void* library = platform::LoadLibraryAt(libraryPath);
  if (!library) {
    std::fprintf(stderr, "quelbrand: cannot load %s\n", platform::ToConsoleText(libraryPath).c_str());
    return 1;
  }
  int status;
  if (set) {
    // The cast is unchecked: Setter has to match the exported function in parameters and calling
    // convention.
    auto setter = reinterpret_cast<Setter>(platform::FindFunction(library, set->function));
    if (!setter) return UsageError("the library lacks the function");
    QuelbrandTime hostTime;
    // Compares sizes only; the byte copy also relies on both records having the same field order.
    static_assert(sizeof hostTime == sizeof time, "same record");
    std::memcpy(&hostTime, &time, sizeof time);
    int32_t result = setter(row, &hostTime);
    std::printf("%s(%d, %u-%02u-%02u %02u:%02u:%02u) = %d (%s)\n", set->function, row, time.wYear,
                time.wMonth, time.wDay, time.wHour, time.wMinute, time.wSecond, result,
                result == 0 ? "stored" : "failed");
    // The setters report success as 0, whereas FindNode below reports a found key as nonzero, so
    // the two tests run opposite ways.
    status = result == 0 ? 0 : 1;
  } else {
    auto finder = reinterpret_cast<Finder>(platform::FindFunction(library, "FindNode"));
    if (!finder) return UsageError("the library lacks the function");
    unsigned char found = finder(row, reinterpret_cast<const QuelbrandChar*>(key.c_str()));
    std::printf("FindNode(%d, %s) = %u (%s)\n", row, platform::ToConsoleText(key).c_str(), found,
                found ? "found" : "not found");
    status = found ? 0 : 1;
  }
  std::fflush(stdout);
  platform::UnloadLibrary(library);
  return status;
}
