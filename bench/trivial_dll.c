/* The peer of the load benchmark: a DLL with one export and nothing else,
   built with the same compiler, as small as a DLL can be. */
#include <windows.h>

__declspec(dllexport) int __stdcall Nothing(void) { return 0; }

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved) {
  (void)module;
  (void)reason;
  (void)reserved;
  return TRUE;
}
