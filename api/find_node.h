// The instance's look-up behind the FindNode export, declared apart from
// library.h: that header brings in the public header (through the OS
// table's time type), and the export's definition must not see the public
// header's declaration of FindNode (see find_node_export.cpp).
#pragma once

#include <cstdint>

namespace paramstore {

// Whether the group holds a key element named `key`. Never throws.
bool FindNode(int32_t productIndex, const char16_t* key);

}  // namespace paramstore
