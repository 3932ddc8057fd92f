// What GCC's runtime, linked statically into the DLL, takes at each load and
// never gives back, given back when the host unloads the DLL: otherwise a
// host that loads and unloads it again and again loses it each time.
//
// - libstdc++ reserves a block at load (about 20 KiB on 32-bit x86, 75 KiB
//   on x86-64) for exceptions thrown while memory runs out, and frees it only
//   in __gnu_cxx::__freeres, the routine it keeps for leak checkers.
// - On 32-bit x86, exceptions unwind by DWARF tables, which the start-up
//   code registers with libgcc at load and takes back at unload. The
//   registry's mutex is made at the first registration, with a semaphore
//   (the Win32 thread model's mutexes have no static form), and is never
//   destroyed. The link wraps the registration and the semaphore's creation
//   (-Wl,--wrap, cmake/WindowsLibrary.cmake), so that the one semaphore made
//   during the registration is known, and closed once the tables are taken
//   back at unload, when nothing can lock that mutex any more.
#include <windows.h>

#include "runtime_unload.h"

namespace __gnu_cxx {
void __freeres();
}

namespace {

// What the runtime's routines note between load and unload, in one object.
// It cannot live in the library's instance: the frame registration runs at
// load, before the first export makes the instance, and its taking down
// after the unload gave the instance back. It holds no memory and needs no
// constructor, so nothing in it can fail under the loader's lock.
struct RuntimeNotes {
  // Set by the unload, not at process exit: only then is the semaphore closed.
  bool unloading = false;
#if defined(__i386__)
  bool registering = false;           // the registration at load is under way
  HANDLE registrySemaphore = nullptr;  // the one semaphore it made
#endif
};

constinit RuntimeNotes notes;

}  // namespace

#if defined(__i386__)

using CreateSemaphoreRoutine = HANDLE(WINAPI*)(LPSECURITY_ATTRIBUTES, LONG, LONG, LPCWSTR);

extern "C" {
// The wrapped routines; the names are the linker's for --wrap of the import
// pointer _imp__CreateSemaphoreW@16, with the leading underscore of 32-bit
// x86 symbols.
extern CreateSemaphoreRoutine realCreateSemaphore __asm__("___real__imp__CreateSemaphoreW@16");
void __real___register_frame_info(const void* tables, void* object);
void* __real___deregister_frame_info(const void* tables);
}

namespace {

HANDLE WINAPI CreateSemaphoreNoted(LPSECURITY_ATTRIBUTES attributes, LONG initial, LONG maximum,
                                   LPCWSTR name) {
  HANDLE semaphore = realCreateSemaphore(attributes, initial, maximum, name);
  if (notes.registering && !notes.registrySemaphore) notes.registrySemaphore = semaphore;
  return semaphore;
}

}  // namespace

extern "C" {
CreateSemaphoreRoutine wrappedCreateSemaphore __asm__("___wrap__imp__CreateSemaphoreW@16") =
    CreateSemaphoreNoted;

void __wrap___register_frame_info(const void* tables, void* object) {
  notes.registering = true;
  __real___register_frame_info(tables, object);
  notes.registering = false;
}

void* __wrap___deregister_frame_info(const void* tables) {
  void* object = __real___deregister_frame_info(tables);
  if (notes.unloading && notes.registrySemaphore) {
    CloseHandle(notes.registrySemaphore);
    notes.registrySemaphore = nullptr;
  }
  return object;
}
}
#endif

void platform::ReleaseRuntimeAtUnload() {
  notes.unloading = true;
  __gnu_cxx::__freeres();
}
