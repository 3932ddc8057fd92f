// The Windows entry point: the library notes where it lies, and at an
// unload by the host writes the log records that still wait. The loader
// lock is held here, so nothing else is done; at process exit (a non-null
// `reserved`) other threads are gone, mid-call perhaps, and nothing is done.
#include <windows.h>

#include "../log/log_file.h"
#include "../platform/os.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE moduleHandle, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH || reason == DLL_THREAD_ATTACH) {
    platform::RememberLibraryModule(moduleHandle);
  }
  if (reason == DLL_PROCESS_DETACH && reserved == nullptr) LogFile::FlushAtUnload();
  return TRUE;
}
