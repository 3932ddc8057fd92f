// What the compiler's runtime, linked into the Windows DLL, takes at load and
// would otherwise keep until the process ends.
#pragma once

namespace platform {

// At unload by the host, last of all (never at process exit): gives back
// the block of the runtime's reserve for exceptions thrown while memory runs
// out, and arms the closing of the semaphore that the 32-bit unwinder's
// frame registry makes at load, which is closed once the registry is taken
// down after this. Waits for nothing.
void ReleaseRuntimeAtUnload();

}  // namespace platform
