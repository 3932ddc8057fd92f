/* A C host of the installed library: the public header alone, in C. */
#include <quelbrand.h>
#include <stdio.h>

int main(void) {
  QuelbrandTime time = {2016, 12, 1, 5, 8, 2, 9, 500};
  static const QuelbrandChar key[] = u"StartTime";
  int32_t stored = SetAppStartTime(0, &time);
  unsigned char found = FindNode(0, key);
  printf("stored %d found %u\n", stored, found);
  return stored == 0 && found == 1 ? 0 : 1;
}
