// The parameter store: the product table, the process's one document and
// its file, first use, and the set and find operations behind the exports.
#pragma once

#include <cstdint>
#include <string>

#include "../platform/os.h"
#include "find_node.h"
#include "../xml/xml.h"

namespace paramstore {

constexpr int kProductCount = 4;
constexpr int kProductCodeUnits = 50;
extern const char16_t ProductCodes[kProductCount][kProductCodeUnits];

extern XMLDocument* ParamDocument;  // null until first use; then kept until the library is unloaded
extern std::u16string XMLFilePath;

// First use: composes the file's path and loads the file, once per process.
void OpenXMLFile();
// 0 when the time was stored and the file saved, 1 otherwise. Never throws.
int32_t SetTime(int32_t productIndex, const char16_t* key, const platform::SystemTime* time);
// FindNode(productIndex, key): find_node.h.

// The stored text of a time, "%d-%d-%d %d:%d:%d", into a 50-unit buffer.
void FormatTime(const platform::SystemTime& time, char16_t (&text)[50]);

// At unload by the host, not at process exit: deletes the document and
// closes the file lock's kept handle, which the run time's static
// destruction that follows would leave behind, and goes back to the state
// before first use; so a host that loads and unloads the library again and
// again loses nothing. At process exit other threads may have been stopped
// mid-call, with these half changed (or the heap's lock held), so nothing is
// given back then. Takes no lock and waits for nothing: the loader's lock is
// held.
void ReleaseAtUnload();

#ifdef QUELBRAND_TEST_SEAMS
// Only in the test build: as a new process finds it (the above, and any stall
// of the file lock forgotten).
void ResetForTesting();
#endif

}  // namespace paramstore
