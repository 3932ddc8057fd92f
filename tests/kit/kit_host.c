/* A C host built from the release kit alone with MinGW: the kit's header
   and its libQuelbrand.dll.a, bound at link time. */
#include <quelbrand.h>
#include <stdio.h>

int main(void) {
  SYSTEMTIME time = {2016, 12, 1, 5, 8, 2, 9, 500};
  int32_t stored = SetAppStartTime(0, &time);
  unsigned char found = FindNode(0, L"StartTime");
  SYSTEMTIME back = {0};
  int32_t read = GetAppStartTime(0, &back);
  printf("stored %d found %u read %d: %u-%u-%u %u:%u:%u day %u\n", (int)stored, found, (int)read,
         back.wYear, back.wMonth, back.wDay, back.wHour, back.wMinute, back.wSecond,
         back.wDayOfWeek);
  return stored == 0 && found == 1 && read == 0 ? 0 : 1;
}
