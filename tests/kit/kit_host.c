/* A C host built from the release kit alone with MinGW: the kit's header
   and its libQuelbrand.dll.a, bound at link time. */
#include <quelbrand.h>
#include <stdio.h>

int main(void) {
  SYSTEMTIME time = {2016, 12, 1, 5, 8, 2, 9, 500};
  int32_t stored = SetAppStartTime(0, &time);
  unsigned char found = FindNode(0, L"StartTime");
  printf("stored %d found %u\n", stored, found);
  return stored == 0 && found == 1 ? 0 : 1;
}
