/* Quelbrand: time stamps per product group in "Quelbrand.xml" beside the
   library. This header stands alone: C or C++, Windows or POSIX.

   Binding: on Windows the nine functions are stdcall (WINAPI) with plain
   export names and the ordinals 1 to 9 in the order below; 1.0.0 has the
   first five, 1.1.0 added the four getters (6 to 9). A host linked
   against the 1.1.0 import library that calls a getter does not load
   beside an older DLL; one that must run with either finds the getters
   with GetProcAddress and does without them where it gets NULL.
   On 32-bit x86 the import libraries map the stdcall names
   (_SetAppStartTime@8) onto the plain exports; x86-64 has one calling convention and plain names only. A
   32-bit host needs the x86 DLL, a 64-bit host the x64 DLL.

   Products: `productIndex` 0 to 3 selects the group element "QX", "ZUL",
   "KOV" or "YAN"; any other index fails (1 from a setter or a getter, 0
   from FindNode).

   Keys: the setters store under "StartTime", "InstallTime", "DeadlineTime"
   and "LastBackupTime". The stored text is the local time as given, without
   leading zeros: 2016-12-5 8:2:9. Milliseconds and the day of the week are
   not stored. Keys are UTF-16 text on every platform: wchar_t on Windows,
   char16_t (not wchar_t) on POSIX.

   Files: the parameter file lies beside the library, the log "Lumo.log"
   beside the host's executable (for a script, the interpreter's). The file
   is read at the first call; one that exists but does not load is kept as
   "Quelbrand.xml.bak" (or .1.bak to .9.bak) before a set replaces it, and
   one that cannot be read at all is never written over. Every set rewrites
   the whole file as UTF-8 with a byte-order mark: through a temporary file
   and one atomic replace; where the file cannot be replaced, in place
   behind a complete copy; where the folder takes no new file, in place
   alone, so that a process killed between two steps leaves the old value
   or the new one (a file of more than one page, 4 KiB, may be torn by a
   kill inside its one write, and by a power cut).

   Calls may come from any thread; the library takes them one at a time.
   Processes that load the library from one folder share its file: each
   call reads what the others saved and sets on top of it, under a
   byte-range lock on "Quelbrand.xml.lock" beside the file (made at the
   first set; leave it there). A set that cannot have the lock within 2 s
   answers 1 and its value waits for a later set. File servers keep that
   lock for every computer that runs programs from the folder; processes on
   1.0.0 take only a lock of one machine. */
#ifndef QUELBRAND_H
#define QUELBRAND_H

#include <stdint.h>

#ifdef _WIN32
#include <windows.h>
#define QUELBRAND_CALL __stdcall
#define QUELBRAND_EXPORT
typedef wchar_t QuelbrandChar; /* UTF-16 */
typedef SYSTEMTIME QuelbrandTime;
#else
#define QUELBRAND_CALL
#define QUELBRAND_EXPORT __attribute__((visibility("default")))
#ifndef __cplusplus
#include <uchar.h>
#endif
typedef char16_t QuelbrandChar; /* UTF-16, not wchar_t */
/* The layout of the Windows SYSTEMTIME record. */
typedef struct QuelbrandTime {
  uint16_t wYear;
  uint16_t wMonth;
  uint16_t wDayOfWeek;
  uint16_t wDay;
  uint16_t wHour;
  uint16_t wMinute;
  uint16_t wSecond;
  uint16_t wMilliseconds;
} QuelbrandTime;
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Each setter stores `time` under its key in the group and saves the file:
   0 when the time was stored and saved, 1 otherwise (a null `time`, a bad
   index, or a file that could not be saved, as in a folder the host cannot
   write; the time then stays in this process, FindNode reports it, and the
   next successful set saves it, unless another process set that key in
   between). No field of `time` is checked. */
QUELBRAND_EXPORT int32_t QUELBRAND_CALL SetAppStartTime(int32_t productIndex,
                                                        const QuelbrandTime* time);
QUELBRAND_EXPORT int32_t QUELBRAND_CALL SetAppInstallTime(int32_t productIndex,
                                                          const QuelbrandTime* time);
QUELBRAND_EXPORT int32_t QUELBRAND_CALL SetDeadlineTime(int32_t productIndex,
                                                        const QuelbrandTime* time);
QUELBRAND_EXPORT int32_t QUELBRAND_CALL SetLastBackupTime(int32_t productIndex,
                                                          const QuelbrandTime* time);

/* 1 when the group holds a key element named `key` (compared unit for unit),
   0 otherwise or for a null `key`. Never writes the file. The result is one
   byte: read it as an unsigned char, not as a 4-byte BOOL. From 1.1.0 on
   the library returns 0 or 1 in the whole result register, so that a 4-byte
   read gets the same answer; 1.0.0 leaves the bytes above the lowest
   undefined, and such a read may see a missing key as found. */
QUELBRAND_EXPORT unsigned char QUELBRAND_CALL FindNode(int32_t productIndex,
                                                       const QuelbrandChar* key);

/* Each getter reads back the time stored under its setter's key in the
   group, reading the file as FindNode does (what other processes saved is
   seen) and never writing it: 0 when the key's text is a time in the form
   the setters write, with `*time` filled; 1 otherwise (a null `time`, a bad
   index, no such group or key, or text in another form), with `*time`
   untouched. The form read is six runs of decimal digits, each at most
   65535, leading zeros allowed, joined by '-', '-', one space, ':', ':' and
   nothing else. The fields come back as stored, unchecked, like the
   setters' (a month of 13 stays 13); wDayOfWeek is the day of the week
   (0 Sunday) of a valid date in the years 1601 to 30827, else 0, and
   wMilliseconds is 0. */
QUELBRAND_EXPORT int32_t QUELBRAND_CALL GetAppStartTime(int32_t productIndex,
                                                        QuelbrandTime* time);
QUELBRAND_EXPORT int32_t QUELBRAND_CALL GetAppInstallTime(int32_t productIndex,
                                                          QuelbrandTime* time);
QUELBRAND_EXPORT int32_t QUELBRAND_CALL GetDeadlineTime(int32_t productIndex,
                                                        QuelbrandTime* time);
QUELBRAND_EXPORT int32_t QUELBRAND_CALL GetLastBackupTime(int32_t productIndex,
                                                          QuelbrandTime* time);

#ifdef __cplusplus
}
#endif

#endif
