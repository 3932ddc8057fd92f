// Linked into a benchmark program, puts the XML library on its path without
// SSE2 whatever this CPU has: the path the 32-bit library takes on an i686
// CPU without it. The program then leaves the library's own answer out.
#include "../xml/sse2.h"

bool CPUHasSSE2() { return false; }
