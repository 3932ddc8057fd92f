// A host bound to the DLL at link time through its import library, with the
// declarations of the public header.
#include <cstdio>

#include "../../include/quelbrand.h"

int main() {
  SYSTEMTIME time = {};
  time.wYear = 2016;
  time.wMonth = 12;
  time.wDay = 5;
  int stored = SetAppStartTime(0, &time);
  int found = FindNode(0, L"StartTime");
  std::printf("stored %d found %d\n", stored, found);
  return stored == 0 && found == 1 ? 0 : 1;
}
