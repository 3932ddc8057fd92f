// The process's one log and parameter store, over the system's table.
#include "library.h"

#include "../log/log_file.h"
#include "../platform/thread_lock.h"
#include "../store/param_store.h"

namespace paramstore {
namespace {

struct Library {
  Library() : log(platform::SystemOs()), store(platform::SystemOs(), log) {}
  LogFile log;
  ParamStore store;
};

// The instance, made by the first call of any thread and kept until the
// host unloads the library; the lock only guards its making.
constinit platform::ThreadLock instanceLock;
Library* instance = nullptr;

ParamStore* Store() {
  platform::ThreadLockHeld making(instanceLock);
  if (!instance) {
    try {
      instance = new Library;
    } catch (...) {
      return nullptr;  // out of memory: this call fails, a later one tries again
    }
  }
  return &instance->store;
}

}  // namespace

int32_t SetTime(int32_t productIndex, const char16_t* key, const platform::SystemTime* time) {
  ParamStore* store = Store();
  return store ? store->SetTime(productIndex, key, time) : 1;
}

bool FindNode(int32_t productIndex, const char16_t* key) {
  ParamStore* store = Store();
  return store && store->FindNode(productIndex, key);
}

int32_t GetTime(int32_t productIndex, const char16_t* key, platform::SystemTime* time) {
  ParamStore* store = Store();
  return store && store->GetTime(productIndex, key, time) ? 0 : 1;
}

void ReleaseAtUnload() {
  if (instance) instance->log.FlushAtUnload();
  delete instance;
  instance = nullptr;
}

}  // namespace paramstore
