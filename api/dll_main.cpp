// The Windows entry point: the library only notes where it lies. The loader
// lock is held here, so nothing else is done.
#include <windows.h>

#include "../platform/os.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE moduleHandle, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH || reason == DLL_THREAD_ATTACH) {
    platform::RememberLibraryModule(moduleHandle);
  }
  return TRUE;
}
