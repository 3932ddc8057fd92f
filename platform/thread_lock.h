// The lock that takes the host's threads through the library one at a time.
//
// It is constant-initialised, so it is ready before any call and costs
// nothing at load, and it holds no system object, so there is nothing to
// give back when the library is unloaded. On Windows it is an SRWLOCK:
// the DLL's compiler has no std::mutex in its Win32 thread model, and the
// POSIX-threads model's runtime would cost a host one thread-local slot for
// every load of the DLL.
#pragma once

#ifndef _WIN32
#include <pthread.h>
#endif

namespace platform {

class ThreadLock {
 public:
  constexpr ThreadLock() = default;
  ThreadLock(const ThreadLock&) = delete;
  ThreadLock& operator=(const ThreadLock&) = delete;

  void Lock();
  void Unlock();

 private:
#ifdef _WIN32
  void* srwLock = nullptr;  // an SRWLOCK: one pointer, all zero when free (SRWLOCK_INIT)
#else
  pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
#endif
};

// Holds a ThreadLock for its own lifetime.
class ThreadLockHeld {
 public:
  explicit ThreadLockHeld(ThreadLock& held) : lock(held) { lock.Lock(); }
  ~ThreadLockHeld() { lock.Unlock(); }
  ThreadLockHeld(const ThreadLockHeld&) = delete;
  ThreadLockHeld& operator=(const ThreadLockHeld&) = delete;

 private:
  ThreadLock& lock;
};

}  // namespace platform
