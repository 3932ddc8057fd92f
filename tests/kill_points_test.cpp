// A process killed between any two steps of a set leaves a file that loads
// with the old value or the new one, on every way a save takes; one killed
// in a restore leaves the old file or the restored one, and a whole kept
// copy of the old one. The kill
// is a table that dies at its Nth call that changes the disk: that call and
// every later one never reach the system, as when the process is killed as
// the call starts. Runs natively and under Wine, where it is the Windows
// path's proof.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>

#include "../store/kept_copies.h"
#include "../store/param_store.h"
#include "../log/log_file.h"
#include "../files/file_io.h"
#include "../tools/cli/restore.h"
#include "../xml/xml.h"

namespace {

namespace fs = std::filesystem;
using platform::FileHandle;
using platform::FileStatus;
using platform::FolderHandle;
using platform::NewFileAccess;

// What a call killed before it ran answers, as far as anyone is told.
constexpr platform::SystemError kDied{FileStatus::Failed, 0};

// How the dying table is set up for one way a save takes.
struct Deployment {
  bool replaceRefused = false;  // the file is held by a program that shares no deleting
  bool newFilesRefused = false;  // the folder takes no new file
};

// The system's table, dying at its `killAt`th call that changes the disk
// (1 is the first); 0: it never dies, and only counts.
struct DyingOs {
  static DyingOs* current;

  explicit DyingOs(const fs::path& folder, Deployment deployment, int killAt)
      : table(platform::SystemOs()),
        system(platform::SystemOs()),
        deployment(deployment),
        killAt(killAt),
        libraryPath((folder / "Quelbrand.dll").u16string()),
        executablePath((folder / "host.exe").u16string()),
        mutexSuffix(folder.filename().u16string()) {
    current = this;
    // The log's mutex of this test alone: another process that logs
    // meanwhile would hold back records, and with them steps of the set.
    table.createMutex = +[](const char16_t* name) {
      return current->system.createMutex((name + current->mutexSuffix).c_str());
    };
    table.libraryPath = +[](std::u16string& path) {
      path = current->libraryPath;
      return true;
    };
    table.executablePath = +[](std::u16string& path) {
      path = current->executablePath;
      return true;
    };
    // Waits take no time: nothing here is held by another process.
    table.sleepMilliseconds = +[](unsigned) {};
    table.createExclusive = +[](FolderHandle folder, const char16_t* name, NewFileAccess access,
                                FileHandle* file) {
      if (current->deployment.newFilesRefused) return platform::SystemError{FileStatus::AccessDenied, 0};
      return current->Dies() ? kDied : current->system.createExclusive(folder, name, access, file);
    };
    table.openAppend = +[](FolderHandle folder, const char16_t* name, FileHandle* file) {
      return current->Dies() ? kDied : current->system.openAppend(folder, name, file);
    };
    table.write = +[](FileHandle file, const void* data, uint32_t count, uint32_t* done) {
      *done = 0;
      return current->Dies() ? kDied : current->system.write(file, data, count, done);
    };
    table.truncate = +[](FileHandle file, uint64_t size) {
      return current->Dies() ? kDied : current->system.truncate(file, size);
    };
    table.flush = +[](FileHandle file) {
      return current->Dies() ? kDied : current->system.flush(file);
    };
    table.replace = +[](FileHandle file, FolderHandle folder, const char16_t* source,
                        const char16_t* target) {
      // Refused before it reaches the disk: no step of the save.
      if (current->deployment.replaceRefused) return platform::SystemError{FileStatus::Busy, 0};
      return current->Dies() ? kDied : current->system.replace(file, folder, source, target);
    };
    table.renameNew = +[](FolderHandle folder, const char16_t* source, const char16_t* target) {
      return current->Dies() ? kDied : current->system.renameNew(folder, source, target);
    };
    table.remove = +[](FolderHandle folder, const char16_t* name) {
      return current->Dies() ? kDied : current->system.remove(folder, name);
    };
    table.applyKeepings = +[](FileHandle file, FolderHandle folder, const char16_t* name,
                              const std::string& keepings) {
      return current->Dies() ? kDied : current->system.applyKeepings(file, folder, name, keepings);
    };
    table.shareWithWriters = +[](FileHandle lock, FolderHandle folder, const char16_t* lockName,
                                 const char16_t* name) {
      return current->Dies() ? kDied : current->system.shareWithWriters(lock, folder, lockName, name);
    };
  }
  ~DyingOs() { current = nullptr; }
  DyingOs(const DyingOs&) = delete;
  DyingOs& operator=(const DyingOs&) = delete;

  // Counts one call that changes the disk; true once the process is dead.
  bool Dies() {
    ++calls;
    if (killAt != 0 && calls >= killAt) dead = true;
    return dead;
  }

  platform::OsServices table;
  const platform::OsServices& system;
  Deployment deployment;
  int killAt;
  int calls = 0;
  bool dead = false;
  std::u16string libraryPath, executablePath, mutexSuffix;
};
DyingOs* DyingOs::current = nullptr;

// One process of the library over `os`, which runs one set and ends.
int32_t SetOnce(const platform::OsServices& os, const char16_t* key,
                const platform::SystemTime& time) {
  LogFile log(os);
  paramstore::ParamStore store(os, log);
  return store.SetTime(1, key, &time);
}

// The blanks before the last end tag are more than a save writes, so that a
// shorter text leaves an old tail that holds a whole end tag: torn, unless
// the rewrite pads.
const std::string kOldText =
    "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
    "<QX>\r\n\t<StartTime>2016-12-25 18:22:22</StartTime>\r\n</QX>\r\n"
    "<ZUL>\r\n\t<InstallTime>2016-12-25 18:22:22</InstallTime>\r\n            </ZUL>\r\n";
const char16_t kKeptValue[] = u"2016-12-25 18:22:22";  // QX StartTime: no set touches it
const char16_t kOldInstallValue[] = u"2016-12-25 18:22:22";
// A kept copy that a restore puts back: the same groups, another time.
const std::string kRestoredText =
    "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
    "<QX>\r\n\t<StartTime>2016-12-25 18:22:22</StartTime>\r\n</QX>\r\n"
    "<ZUL>\r\n\t<InstallTime>2014-4-4 4:4:4</InstallTime>\r\n</ZUL>\r\n";
const char16_t kRestoredValue[] = u"2014-4-4 4:4:4";

// A set in the last group, so that no tail of the new text is a whole
// element: one makes the text longer (a new key), one shorter.
struct SetCase {
  const char* what;
  const char16_t* key;
  const char16_t* oldValue;  // null: the key is not there before
};
const SetCase kSets[] = {
    {"longer", u"DeadlineTime", nullptr},
    {"shorter", u"InstallTime", u"2016-12-25 18:22:22"},
};
const platform::SystemTime kNewTime{2017, 1, 0, 2, 3, 4, 5, 0};
const char16_t kNewValue[] = u"2017-1-2 3:4:5";
const platform::SystemTime kFirstTime{2015, 5, 0, 5, 5, 5, 5, 0};
const char16_t kFirstValue[] = u"2015-5-5 5:5:5";

class KillPoints : public ::testing::Test {
 protected:
  KillPoints() {
    std::random_device random;
    folder = fs::temp_directory_path() / ("qb-kill-" + std::to_string(random()));
  }
  ~KillPoints() override {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }

  // The deployment afresh: the old text, and for the finish of an
  // interrupted rewrite, a rewrite behind a complete copy killed once its
  // copy (of kFirstValue) lay there, with the file torn as a kill inside a
  // large write tears it.
  void Prepare(bool interrupted) {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    fs::create_directories(folder);
    std::ofstream(folder / "Quelbrand.xml", std::ios::binary) << kOldText;
    if (!interrupted) return;
    for (int killAt = 1; !HoldsCompleteCopy(); ++killAt) {
      ASSERT_LT(killAt, 40) << "the rewrite behind a copy never made its copy";
      Prepare(false);
      DyingOs os(folder, {.replaceRefused = true}, killAt);
      SetOnce(os.table, u"LastBackupTime", kFirstTime);
    }
    std::ofstream(folder / "Quelbrand.xml", std::ios::binary) << kOldText.substr(0, 80);
  }

  bool HoldsCompleteCopy() const {
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("~qb-", 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".new") {
        return true;
      }
    }
    return false;
  }

  // Whether the file loads as the library reads it: a complete copy is
  // taken in a torn file's stead.
  bool Loads() {
    return document.LoadFile((folder / "Quelbrand.xml").u16string().c_str());
  }

  // The text under `key` of group `group` in the document last loaded;
  // null when there is none.
  const char16_t* Value(const char16_t* group, const char16_t* key) const {
    const XMLNode* node = document.FindChildElement(group);
    node = node ? node->FindChildElement(key) : nullptr;
    return node ? node->value : nullptr;
  }

  // Runs `act` (one process's work over the table it is given) killed at
  // each of its steps in turn, each time on a deployment made afresh by
  // `prepare`, and has `check` judge what a new process reads after each
  // kill. Answers how many steps `act` takes.
  int KillAtEveryStep(Deployment deployment, const std::function<void()>& prepare,
                      const std::function<bool(const platform::OsServices&)>& act,
                      const std::function<void()>& check) {
    prepare();
    int steps = 0;
    {
      DyingOs counting(folder, deployment, 0);
      EXPECT_TRUE(act(counting.table)) << "the work itself must succeed";
      steps = counting.calls;
    }
    for (int killAt = 1; killAt <= steps; ++killAt) {
      SCOPED_TRACE("killed at step " + std::to_string(killAt) + " of " + std::to_string(steps));
      prepare();
      {
        DyingOs os(folder, deployment, killAt);
        act(os.table);
        EXPECT_TRUE(os.dead);
      }
      check();
    }
    return steps;
  }

  // A set killed at every step: the key holds its old value or the new one,
  // the others are kept.
  int KillSetAtEveryStep(Deployment deployment, bool interrupted, const SetCase& set) {
    return KillAtEveryStep(
        deployment, [&] { Prepare(interrupted); },
        [&](const platform::OsServices& os) { return SetOnce(os, set.key, kNewTime) == 0; },
        [&] {
          if (!Loads()) {
            ADD_FAILURE() << "the file does not load";
            return;
          }
          EXPECT_TRUE(Holds(u"QX", u"StartTime", kKeptValue));
          const bool isNew = Holds(u"ZUL", set.key, kNewValue);
          const bool isOld = set.oldValue ? Holds(u"ZUL", set.key, set.oldValue)
                                          : !Value(u"ZUL", set.key);
          EXPECT_TRUE(isNew || isOld) << "neither the old value nor the new one";
          if (interrupted) {
            EXPECT_TRUE(Holds(u"ZUL", u"LastBackupTime", kFirstValue))
                << "the interrupted rewrite's value is lost";
          }
        });
  }

  // Whether the document last loaded holds `value` under `key` of `group`.
  bool Holds(const char16_t* group, const char16_t* key, const char16_t* value) const {
    const char16_t* held = Value(group, key);
    return held && std::u16string(held) == value;
  }

  // Whether the document last loaded is the file as it was before a restore:
  // the old text, with the interrupted rewrite's value where there was one.
  bool IsOldFile(bool interrupted) const {
    return Holds(u"ZUL", u"InstallTime", kOldInstallValue) &&
           (!interrupted || Holds(u"ZUL", u"LastBackupTime", kFirstValue));
  }

  // A restore of the kept copy kRestoredText killed at every step: the file
  // loads as it was or as the copy, the copy is untouched, and every new kept
  // copy is a whole copy of the file as it was, one of which is there once
  // the file is the restored one.
  int KillRestoreAtEveryStep(Deployment deployment, bool interrupted) {
    const fs::path source = folder / "Quelbrand.xml.bak";
    return KillAtEveryStep(
        deployment,
        [&] {
          Prepare(interrupted);
          std::ofstream(source, std::ios::binary) << kRestoredText;
        },
        [&](const platform::OsServices& os) {
          LogFile log(os);
          return cli::RestoreKeptCopy(os, log, (folder / "Quelbrand.xml").u16string(),
                                      u"Quelbrand.xml.bak")
                     .kind == cli::RestoreOutcome::Restored;
        },
        [&] {
          std::ifstream in(source, std::ios::binary);
          EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), kRestoredText)
              << "the copy restored from was changed";
          int oldCopies = 0;
          for (int index = 1; index < paramstore::kKeptCopyNames; ++index) {
            const fs::path kept = folder / paramstore::KeptCopyName(u"Quelbrand.xml", index);
            if (!fs::exists(kept)) continue;
            const bool whole = document.LoadFile(kept.u16string().c_str()) && IsOldFile(interrupted);
            EXPECT_TRUE(whole) << kept.filename().string() << " is no whole copy of the old file";
            oldCopies += whole;
          }
          if (!Loads()) {
            ADD_FAILURE() << "the file does not load";
            return;
          }
          EXPECT_TRUE(Holds(u"QX", u"StartTime", kKeptValue));
          const bool restored = Holds(u"ZUL", u"InstallTime", kRestoredValue) &&
                                !Value(u"ZUL", u"LastBackupTime");
          EXPECT_TRUE(restored || IsOldFile(interrupted))
              << "neither the old file nor the restored one";
          if (restored) EXPECT_EQ(oldCopies, 1) << "the old file was not kept";
        });
  }

  fs::path folder;
  XMLDocument document;
};

// One way a save takes: how the table refuses, and whether an interrupted
// rewrite lies there to be finished first.
struct Way {
  const char* what;
  Deployment deployment;
  bool interrupted;
};

TEST_F(KillPoints, EveryStepOfEverySaveWayLeavesTheOldValueOrTheNew) {
  const Way ways[] = {
      {"replace", {}, false},
      {"rewrite behind a complete copy", {.replaceRefused = true}, false},
      {"bare rewrite", {.newFilesRefused = true}, false},
      {"finish of an interrupted rewrite", {}, true},
  };
  for (const Way& way : ways) {
    for (const SetCase& set : kSets) {
      SCOPED_TRACE(std::string(way.what) + ", a set that makes the text " + set.what);
      const int steps = KillSetAtEveryStep(way.deployment, way.interrupted, set);
      EXPECT_GT(steps, 0);
      std::printf("%s, %s: %d steps\n", way.what, set.what, steps);
    }
  }
}

// A restore is a save: it keeps the current file, then puts the copy back by
// the same ways, after finishing a rewrite in place that was cut short.
TEST_F(KillPoints, EveryStepOfARestoreLeavesTheOldFileOrTheRestoredOneAndAWholeKeptCopy) {
  const Way ways[] = {
      {"replace", {}, false},
      {"rewrite behind a complete copy", {.replaceRefused = true}, false},
      {"finish of an interrupted rewrite", {}, true},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(std::string("a restore by ") + way.what);
    const int steps = KillRestoreAtEveryStep(way.deployment, way.interrupted);
    EXPECT_GT(steps, 0);
    std::printf("restore, %s: %d steps\n", way.what, steps);
  }
}

}  // namespace
