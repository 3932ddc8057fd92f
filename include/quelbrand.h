/* Quelbrand: time stamps per product group in "Quelbrand.xml" beside the
   library. This header stands alone: C or C++, Windows or POSIX.

   Products: `productIndex` 0 to 3 selects the group element "QX", "ZUL",
   "KOV" or "YAN"; any other index fails (1 from a setter, 0 from FindNode).

   Keys: the setters store under "StartTime", "InstallTime", "DeadlineTime"
   and "LastBackupTime". The stored text is the local time as given, without
   leading zeros: 2016-12-5 8:2:9. Milliseconds and the day of the week are
   not stored.

   Calls may come from any thread; the library takes them one at a time.
   Processes that load the library from one folder share its file: each
   call reads what the others saved and sets on top of it, under a lock
   that spans that folder on this machine. */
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
   index, or a file that could not be saved; the time then stays in memory
   and the next successful set saves it). */
QUELBRAND_EXPORT int32_t QUELBRAND_CALL SetAppStartTime(int32_t productIndex,
                                                        const QuelbrandTime* time);
QUELBRAND_EXPORT int32_t QUELBRAND_CALL SetAppInstallTime(int32_t productIndex,
                                                          const QuelbrandTime* time);
QUELBRAND_EXPORT int32_t QUELBRAND_CALL SetDeadlineTime(int32_t productIndex,
                                                        const QuelbrandTime* time);
QUELBRAND_EXPORT int32_t QUELBRAND_CALL SetLastBackupTime(int32_t productIndex,
                                                          const QuelbrandTime* time);

/* 1 when the group holds a key element named `key` (compared unit for unit),
   0 otherwise or for a null `key`. Never writes the file. Only the low byte
   of the result is defined: read it as an unsigned char, not a 4-byte BOOL. */
QUELBRAND_EXPORT unsigned char QUELBRAND_CALL FindNode(int32_t productIndex,
                                                       const QuelbrandChar* key);

#ifdef __cplusplus
}
#endif

#endif
