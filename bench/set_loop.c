/* Sets through the library again and again, with a marker before each that
   a trace can find: natively a getppid() call, under Wine the open of an
   event by a name nothing else uses. For tools/count-set-calls.sh, which
   counts what one steady set asks of the system.
     set_loop LIBRARY SETS */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifdef _WIN32
#include <windows.h>
static void *Open(const char *path) { return (void *)LoadLibraryA(path); }
static void *Find(void *library, const char *name) {
  void *found = (void *)GetProcAddress((HMODULE)library, name);
  return found ? found : (void *)GetProcAddress((HMODULE)library, "SetAppStartTime@8");
}
static void Mark(void) { OpenEventW(SYNCHRONIZE, FALSE, L"set_loop-marker"); }
#define CALL __stdcall
#else
#include <dlfcn.h>
#include <unistd.h>
static void *Open(const char *path) { return dlopen(path, RTLD_NOW); }
static void *Find(void *library, const char *name) { return dlsym(library, name); }
static void Mark(void) { (void)getppid(); }
#define CALL
#endif

typedef struct {
  unsigned short year, month, dayOfWeek, day, hour, minute, second, milliseconds;
} Time;
typedef int(CALL *Setter)(int, const Time *);

int main(int argc, char **argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: set_loop LIBRARY SETS\n");
    return 2;
  }
  void *library = Open(argv[1]);
  Setter set = library ? (Setter)Find(library, "SetAppStartTime") : NULL;
  if (!set) {
    fprintf(stderr, "set_loop: no SetAppStartTime in %s\n", argv[1]);
    return 1;
  }
  const int sets = atoi(argv[2]);
  Time time = {2026, 1, 0, 2, 0, 0, 0, 0};
  for (int i = 0; i < sets; ++i) {
    time.second = (unsigned short)(i % 60);
    Mark();
    if (set(0, &time) != 0) {
      fprintf(stderr, "set_loop: set %d failed\n", i);
      return 1;
    }
  }
  Mark();
  return 0;
}
