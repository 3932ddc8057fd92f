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

extern XMLDocument* ParamDocument;  // null until first use; then never replaced
extern std::u16string XMLFilePath;

// First use: composes the file's path and loads the file, once per process.
void OpenXMLFile();
// 0 when the time was stored and the file saved, 1 otherwise. Never throws.
int32_t SetTime(int32_t productIndex, const char16_t* key, const platform::SystemTime* time);
// FindNode(productIndex, key): find_node.h.

// The stored text of a time, "%d-%d-%d %d:%d:%d", into a 50-unit buffer.
void FormatTime(const platform::SystemTime& time, char16_t (&text)[50]);

#ifdef QUELBRAND_TEST_SEAMS
// Only in the test build: back to the state before first use (the document
// is dropped).
void ResetForTesting();
#endif

}  // namespace paramstore
