// The four setters, once: each export's name and ordinal, the key it
// stores under, the word the command-line tool gives it, and the getter
// that reads the key back. The library's exports, the tool, the suites and
// the benchmarks all read this table.
#pragma once

namespace quelbrand {

struct SetterEntry {
  const char* exportName;
  unsigned ordinal;
  const char16_t* key;
  const char* keyText;  // the same key as narrow text, for messages and tests
  const char* word;     // the tool's command
  const char* getterName;
  unsigned getterOrdinal;
};

inline constexpr SetterEntry kSetters[4] = {
    {"SetAppStartTime", 1, u"StartTime", "StartTime", "start", "GetAppStartTime", 6},
    {"SetAppInstallTime", 2, u"InstallTime", "InstallTime", "install", "GetAppInstallTime", 7},
    {"SetDeadlineTime", 3, u"DeadlineTime", "DeadlineTime", "deadline", "GetDeadlineTime", 8},
    {"SetLastBackupTime", 4, u"LastBackupTime", "LastBackupTime", "backup", "GetLastBackupTime", 9},
};

inline constexpr const char* kFindNodeName = "FindNode";
inline constexpr unsigned kFindNodeOrdinal = 5;

}  // namespace quelbrand
