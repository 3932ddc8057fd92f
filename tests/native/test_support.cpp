#include "test_support.h"

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "../../api/param_store.h"
#include "../../log/log_file.h"

namespace testing_support {

std::u16string W(const std::string& text) { return platform::FromUtf8(text); }

std::string N(const std::u16string& wide) {
  std::string out;
  return platform::ToUtf8(wide.c_str(), out) ? out : "<lone surrogate>";
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

bool Exists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

std::vector<std::string> ListFolder(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (dirent* entry = ::readdir(dir)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

namespace {

void RemoveTree(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return;
  if (S_ISDIR(info.st_mode)) {
    ::chmod(path.c_str(), 0700);
    for (const std::string& name : ListFolder(path)) RemoveTree(path + "/" + name);
    ::rmdir(path.c_str());
  } else {
    ::unlink(path.c_str());
  }
}

// Counts a call of a kind and says whether it is to fail.
bool Fails(int& calls, int after) {
  int index = calls++;
  return after >= 0 && index >= after;
}

FakeOs& Fake() { return *FakeOs::current; }

}  // namespace

ScratchFolder::ScratchFolder() {
  char pattern[] = "/tmp/quelbrand-test-XXXXXX";
  path_ = ::mkdtemp(pattern);
}

ScratchFolder::~ScratchFolder() { RemoveTree(path_); }

FakeOs* FakeOs::current = nullptr;

FakeOs::FakeOs() : table(platform::SystemOs()) {
  current = this;
  table.libraryPath = [](std::u16string& path) {
    path = Fake().libraryPath;
    return !path.empty();
  };
  table.executablePath = [](std::u16string& path) {
    path = Fake().executablePath;
    return !path.empty();
  };
  table.localTime = [](platform::SystemTime* time) { *time = Fake().time; };
  table.sleepMilliseconds = [](unsigned milliseconds) {
    ++Fake().sleeps;
    platform::SystemOs().sleepMilliseconds(milliseconds);
  };
  table.openRead = [](const char16_t* path, platform::FileHandle* file) {
    FakeOs& f = Fake();
    if (Fails(f.openReads, f.failOpenReadAfter)) return f.openReadFailure;
    return platform::SystemOs().openRead(path, file);
  };
  table.createExclusive = [](const char16_t* path, platform::FileHandle* file) {
    FakeOs& f = Fake();
    if (Fails(f.creates, f.failCreateAfter)) return f.createFailure;
    return platform::SystemOs().createExclusive(path, file);
  };
  table.openWrite = [](const char16_t* path, bool append, platform::FileHandle* file) {
    FakeOs& f = Fake();
    if (Fails(f.openWrites, f.failOpenWriteAfter)) return platform::FileStatus::AccessDenied;
    return platform::SystemOs().openWrite(path, append, file);
  };
  table.fileSize = [](platform::FileHandle file, uint64_t* size) {
    if (Fake().reportedSize != UINT64_MAX) {
      *size = Fake().reportedSize;
      return true;
    }
    return platform::SystemOs().fileSize(file, size);
  };
  table.read = [](platform::FileHandle file, void* buffer, uint32_t count, uint32_t* done) {
    FakeOs& f = Fake();
    if (Fails(f.reads, f.shortReadAfter)) {
      *done = 0;
      return true;  // the end of the file, sooner than its size said
    }
    return platform::SystemOs().read(file, buffer, count, done);
  };
  table.write = [](platform::FileHandle file, const void* data, uint32_t count, uint32_t* done) {
    FakeOs& f = Fake();
    int index = f.writes;
    if (Fails(f.writes, f.failWriteAfter)) {
      *done = 0;
      return false;
    }
    if (f.shortWriteAfter >= 0 && index >= f.shortWriteAfter) {
      if (index > f.shortWriteAfter || count < 2) {
        *done = 0;
        return true;  // a full disk: nothing more goes in
      }
      return platform::SystemOs().write(file, data, count / 2, done);
    }
    return platform::SystemOs().write(file, data, count, done);
  };
  table.flush = [](platform::FileHandle file) {
    FakeOs& f = Fake();
    if (Fails(f.flushes, f.failFlushAfter)) return false;
    return platform::SystemOs().flush(file);
  };
  table.close = [](platform::FileHandle file) {
    FakeOs& f = Fake();
    bool closed = platform::SystemOs().close(file);
    if (Fails(f.closes, f.failCloseAfter)) return false;
    return closed;
  };
  table.replace = [](const char16_t* source, const char16_t* target) {
    FakeOs& f = Fake();
    if (Fails(f.replaces, f.failReplaceAfter)) return f.replaceFailure;
    return platform::SystemOs().replace(source, target);
  };
  table.waitMutex = [](platform::MutexHandle mutex, unsigned milliseconds) {
    FakeOs& f = Fake();
    ++f.mutexWaits;
    if (f.useRealMutex) return platform::SystemOs().waitMutex(mutex, milliseconds);
    return f.waitResult;
  };
  table.releaseMutex = [](platform::MutexHandle mutex) {
    ++Fake().mutexReleases;
    if (Fake().useRealMutex) platform::SystemOs().releaseMutex(mutex);
  };
  platform::SetOsForTesting(&table);
}

FakeOs::~FakeOs() {
  platform::SetOsForTesting(nullptr);
  current = nullptr;
}

StoreTest::StoreTest() {
  os.libraryPath = folder.WideFile("libquelbrand.so");
  os.executablePath = folder.WideFile("host");
  NewProcess();
}

StoreTest::~StoreTest() {
  paramstore::ResetForTesting();
  LogFile::ResetForTesting();
}

void StoreTest::NewProcess() {
  paramstore::ResetForTesting();
  LogFile::ResetForTesting();
}

const std::string kHundredByteFile =
    "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
    "<QX>\r\n"
    "\t<StartTime>2016-12-5 18:22:22</StartTime>\r\n"
    "</QX>\r\n";

platform::SystemTime Time(int year, int month, int day, int hour, int minute, int second) {
  return platform::SystemTime{static_cast<uint16_t>(year),   static_cast<uint16_t>(month), 0,
                              static_cast<uint16_t>(day),    static_cast<uint16_t>(hour),
                              static_cast<uint16_t>(minute), static_cast<uint16_t>(second), 0};
}

}  // namespace testing_support
