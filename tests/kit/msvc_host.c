/* A C host linked against the kit's MSVC-style Quelbrand.lib the way
   link.exe would, with no Windows SDK on this machine:

     clang --target=i686-pc-windows-msvc -c msvc_host.c          (x64: x86_64-pc-windows-msvc)
     llvm-dlltool -m i386 -k -d kernel32.def -l kernel32.lib      (x64: -m i386:x86-64, plain names)
     lld-link /nodefaultlib /entry:start /subsystem:console msvc_host.obj Quelbrand.lib kernel32.lib

   Without the SDK there is no windows.h and no C run time, so this host
   declares the few things it calls itself, has its own entry point, and
   gets kernel32.lib from a module definition of those three functions
   (check_kit_hosts.sh writes it). */
#define WINAPI __stdcall
#define IMPORT __declspec(dllimport)

typedef struct {
  unsigned short wYear, wMonth, wDayOfWeek, wDay, wHour, wMinute, wSecond, wMilliseconds;
} SystemTimeRecord;

IMPORT int WINAPI SetAppStartTime(int productIndex, const SystemTimeRecord* time);
IMPORT unsigned char WINAPI FindNode(int productIndex, const unsigned short* key);
IMPORT int WINAPI GetAppStartTime(int productIndex, SystemTimeRecord* time);

IMPORT void* WINAPI GetStdHandle(unsigned long which);
IMPORT int WINAPI WriteFile(void* file, const void* data, unsigned long size,
                            unsigned long* written, void* overlapped);
IMPORT void WINAPI ExitProcess(unsigned int code);

static void Print(const char* text) {
  unsigned long length = 0, written = 0;
  while (text[length]) ++length;
  WriteFile(GetStdHandle((unsigned long)-11), text, length, &written, 0);
}

/* No C run time to format with: decimal digits by hand. */
static void PrintNumber(unsigned value) {
  char digits[12];
  int at = 11;
  digits[at] = 0;
  do {
    digits[--at] = (char)('0' + value % 10);
    value /= 10;
  } while (value != 0);
  Print(digits + at);
}

void start(void) {
  SystemTimeRecord time;
  time.wYear = 2016; time.wMonth = 12; time.wDayOfWeek = 1; time.wDay = 5;
  time.wHour = 8; time.wMinute = 2; time.wSecond = 9; time.wMilliseconds = 500;
  int stored = SetAppStartTime(0, &time);
  /* Only the low byte of FindNode's result is defined. */
  unsigned char found = FindNode(0, (const unsigned short*)L"StartTime");
  SystemTimeRecord back = {0};
  int read = GetAppStartTime(0, &back);
  Print(stored == 0 ? "stored 0 " : "stored 1 ");
  Print(found == 1 ? "found 1 " : "found 0 ");
  Print(read == 0 ? "read 0: " : "read 1: ");
  const unsigned short fields[7] = {back.wYear, back.wMonth,  back.wDay,      back.wHour,
                                    back.wMinute, back.wSecond, back.wDayOfWeek};
  static const char* const after[7] = {"-", "-", " ", ":", ":", " day ", "\n"};
  for (int i = 0; i < 7; ++i) {
    PrintNumber(fields[i]);
    Print(after[i]);
  }
  ExitProcess(stored == 0 && found == 1 && read == 0 ? 0 : 1);
}
