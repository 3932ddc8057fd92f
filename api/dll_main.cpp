// The Windows entry point: the library notes where it lies, and when the
// host unloads it, writes the log records that still wait and gives back
// what load and first use took (the document, the log and its buffer, the
// file lock's handle, the runtime's own), so that a host may load and
// unload it any number of times.
// The loader lock is held here, so nothing more is done and nothing waits
// on another lock. At process exit (a non-null `reserved`) other threads
// are gone, mid-call perhaps, and nothing is done.
#include <windows.h>

#include "../platform/os.h"
#include "../platform/runtime_unload.h"
#include "library.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE moduleHandle, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH || reason == DLL_THREAD_ATTACH) {
    platform::RememberLibraryModule(moduleHandle);
  }
  if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
    paramstore::ReleaseAtUnload();
    platform::ReleaseRuntimeAtUnload();
  }
  return TRUE;
}
