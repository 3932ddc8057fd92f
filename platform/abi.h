/* What crosses the library boundary, as hosts on each platform see it:
   the calling convention, the wide character type and the time record. */
#ifndef QUELBRAND_ABI_H
#define QUELBRAND_ABI_H

#include <stdint.h>

#ifdef _WIN32
#include <windows.h>
#define QUELBRAND_CALL __stdcall
#define QUELBRAND_EXPORT
typedef wchar_t QuelbrandChar;
typedef SYSTEMTIME QuelbrandTime;
#else
#define QUELBRAND_CALL
#define QUELBRAND_EXPORT __attribute__((visibility("default")))
#ifdef __cplusplus
typedef char16_t QuelbrandChar;
#else
#include <uchar.h>
typedef char16_t QuelbrandChar;
#endif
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

#endif
