/* A C host of the installed library: the public header alone, in C. */
#include <quelbrand.h>
#include <stdio.h>

int main(void) {
  QuelbrandTime time = {2016, 12, 1, 5, 8, 2, 9, 500};
  static const QuelbrandChar key[] = u"StartTime";
  int32_t stored = SetAppStartTime(0, &time);
  unsigned char found = FindNode(0, key);
  QuelbrandTime back = {0};
  int32_t read = GetAppStartTime(0, &back);
  printf("stored %d found %u read %d: %u-%u-%u %u:%u:%u day %u\n", stored, found, read,
         back.wYear, back.wMonth, back.wDay, back.wHour, back.wMinute, back.wSecond,
         back.wDayOfWeek);
  return stored == 0 && found == 1 && read == 0 ? 0 : 1;
}
