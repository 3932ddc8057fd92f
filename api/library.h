// The library's one instance in a process, and the only way the exports
// reach it: a log and a parameter store over the system's table, made at
// the first call of an export and given back when the host unloads the
// library.
#pragma once

#include <cstdint>

#include "../platform/os.h"
#include "find_node.h"

namespace paramstore {

// The store's SetTime: 0 when the time was stored and the file saved, 1
// otherwise (also when the instance cannot be made). Never throws.
int32_t SetTime(int32_t productIndex, const char16_t* key, const platform::SystemTime* time);
// FindNode(productIndex, key): find_node.h.
// The store's GetTime: 0 when `*time` was filled from the key's stored
// time, 1 otherwise (also when the instance cannot be made), `*time` then
// untouched. Never throws.
int32_t GetTime(int32_t productIndex, const char16_t* key, platform::SystemTime* time);

// At unload by the host, not at process exit: writes the records that still
// wait, deletes the instance (the document, the log and its buffer, the
// file lock's kept handle, which the run time's static destruction that
// follows would leave behind), so that a host that loads and unloads the
// library again and again loses nothing. At process exit other threads may
// have been stopped mid-call, with the instance half changed (or the heap's
// lock held), so nothing is given back then. Takes no lock and waits for
// nothing but a short wait for the log's mutex: the loader's lock is held.
void ReleaseAtUnload();

}  // namespace paramstore
