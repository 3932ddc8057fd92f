// The threads' lock on POSIX systems: a statically initialised mutex.
#include "thread_lock.h"

namespace platform {

void ThreadLock::Lock() { ::pthread_mutex_lock(&mutex); }

void ThreadLock::Unlock() { ::pthread_mutex_unlock(&mutex); }

}  // namespace platform
