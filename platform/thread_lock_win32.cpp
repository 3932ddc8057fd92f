// The threads' lock on Windows: the system's slim reader/writer lock, taken
// exclusively. It needs no initialising call and no closing one.
#include <windows.h>

#include "thread_lock.h"

namespace platform {
namespace {

PSRWLOCK SystemLock(void*& state) { return reinterpret_cast<PSRWLOCK>(&state); }

}  // namespace

static_assert(sizeof(SRWLOCK) == sizeof(void*), "an SRWLOCK is one pointer");
constexpr SRWLOCK kFree = SRWLOCK_INIT;
static_assert(kFree.Ptr == nullptr, "a free SRWLOCK is all zero");

void ThreadLock::Lock() { AcquireSRWLockExclusive(SystemLock(srwLock)); }

void ThreadLock::Unlock() { ReleaseSRWLockExclusive(SystemLock(srwLock)); }

}  // namespace platform
