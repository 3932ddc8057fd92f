// A process killed between any two steps of a set leaves a file that loads
// with the old value or the new one, on every way a save takes. The kill
// is a table that dies at its Nth call that changes the disk: that call and
// every later one never reach the system, as when the process is killed as
// the call starts. Runs natively and under Wine, where it is the Windows
// path's proof.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "../api/param_store.h"
#include "../log/log_file.h"
#include "../platform/file_io.h"
#include "../xml/xml.h"

namespace {

namespace fs = std::filesystem;
using platform::FileHandle;
using platform::FileStatus;
using platform::FolderHandle;
using platform::NewFileAccess;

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
      if (current->deployment.newFilesRefused) return FileStatus::AccessDenied;
      if (current->Dies()) return FileStatus::Failed;
      return current->system.createExclusive(folder, name, access, file);
    };
    table.openAppend = +[](FolderHandle folder, const char16_t* name, FileHandle* file) {
      if (current->Dies()) return FileStatus::Failed;
      return current->system.openAppend(folder, name, file);
    };
    table.write = +[](FileHandle file, const void* data, uint32_t count, uint32_t* done) {
      *done = 0;
      return !current->Dies() && current->system.write(file, data, count, done);
    };
    table.truncate = +[](FileHandle file, uint64_t size) {
      return !current->Dies() && current->system.truncate(file, size);
    };
    table.flush = +[](FileHandle file) { return !current->Dies() && current->system.flush(file); };
    table.replace = +[](FolderHandle folder, const char16_t* source, const char16_t* target) {
      // Refused before it reaches the disk: no step of the save.
      if (current->deployment.replaceRefused) return FileStatus::Busy;
      if (current->Dies()) return FileStatus::Failed;
      return current->system.replace(folder, source, target);
    };
    table.renameNew = +[](FolderHandle folder, const char16_t* source, const char16_t* target) {
      if (current->Dies()) return FileStatus::Failed;
      return current->system.renameNew(folder, source, target);
    };
    table.remove = +[](FolderHandle folder, const char16_t* name) {
      return !current->Dies() && current->system.remove(folder, name);
    };
    table.applyKeepings = +[](FileHandle file, FolderHandle folder, const char16_t* name,
                              const std::string& keepings) {
      if (current->Dies()) return FileStatus::Failed;
      return current->system.applyKeepings(file, folder, name, keepings);
    };
    table.shareWithWriters = +[](FileHandle lock, FolderHandle folder, const char16_t* lockName,
                                 const char16_t* name) {
      if (current->Dies()) return FileStatus::Failed;
      return current->system.shareWithWriters(lock, folder, lockName, name);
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

const std::string kOldText =
    "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
    "<QX>\r\n\t<StartTime>2016-12-25 18:22:22</StartTime>\r\n</QX>\r\n"
    "<ZUL>\r\n\t<InstallTime>2016-12-25 18:22:22</InstallTime>\r\n</ZUL>\r\n";
const char16_t kKeptValue[] = u"2016-12-25 18:22:22";  // QX StartTime: no set touches it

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

  // Kills one set at each of its steps in turn, and checks after each what a
  // new process reads. Answers how many steps the set has.
  int KillAtEveryStep(Deployment deployment, bool interrupted, const SetCase& set) {
    Prepare(interrupted);
    int steps = 0;
    {
      DyingOs counting(folder, deployment, 0);
      EXPECT_EQ(SetOnce(counting.table, set.key, kNewTime), 0) << "the set itself must succeed";
      steps = counting.calls;
    }
    for (int killAt = 1; killAt <= steps; ++killAt) {
      SCOPED_TRACE("killed at step " + std::to_string(killAt) + " of " + std::to_string(steps));
      Prepare(interrupted);
      {
        DyingOs os(folder, deployment, killAt);
        SetOnce(os.table, set.key, kNewTime);
        EXPECT_TRUE(os.dead);
      }
      if (!Loads()) {
        ADD_FAILURE() << "the file does not load";
        continue;
      }
      EXPECT_EQ(std::u16string(Value(u"QX", u"StartTime") ? Value(u"QX", u"StartTime") : u""),
                kKeptValue);
      const char16_t* value = Value(u"ZUL", set.key);
      const bool isNew = value && std::u16string(value) == kNewValue;
      const bool isOld = set.oldValue ? value && std::u16string(value) == set.oldValue : !value;
      EXPECT_TRUE(isNew || isOld) << "neither the old value nor the new one";
      if (interrupted) {
        const char16_t* first = Value(u"ZUL", u"LastBackupTime");
        EXPECT_TRUE(first && std::u16string(first) == kFirstValue)
            << "the interrupted rewrite's value is lost";
      }
    }
    return steps;
  }

  fs::path folder;
  XMLDocument document;
};

TEST_F(KillPoints, EveryStepOfEverySaveWayLeavesTheOldValueOrTheNew) {
  struct Way {
    const char* what;
    Deployment deployment;
    bool interrupted;
  };
  const Way ways[] = {
      {"replace", {}, false},
      {"rewrite behind a complete copy", {.replaceRefused = true}, false},
      {"bare rewrite", {.newFilesRefused = true}, false},
      {"finish of an interrupted rewrite", {}, true},
  };
  for (const Way& way : ways) {
    for (const SetCase& set : kSets) {
      SCOPED_TRACE(std::string(way.what) + ", a set that makes the text " + set.what);
      const int steps = KillAtEveryStep(way.deployment, way.interrupted, set);
      EXPECT_GT(steps, 0);
      std::printf("%s, %s: %d steps\n", way.what, set.what, steps);
    }
  }
}

}  // namespace
