// The Windows entry point: when the host unloads the library, it writes the
// log records that still wait and gives back what load and first use took
// (the document, the log and its buffer, the file lock's handle, the
// runtime's own), so that a host may load and unload it any number of
// times. Nothing is noted at load: the library finds its own module from an
// address of its code when it first needs its path.
// The loader lock is held here, so nothing more is done and nothing waits
// on another lock. At process exit (a non-null `reserved`) other threads
// are gone, mid-call perhaps, and nothing is done.
#include <windows.h>

#include "../platform/runtime_unload.h"
#include "library.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
    paramstore::ReleaseAtUnload();
    platform::ReleaseRuntimeAtUnload();
  }
  return TRUE;
}
