// Documents shaped like a parameter file: many top-level groups with a few
// key elements each, tab-indented, CR LF, a few comments and attributes.
#pragma once

#include <cstddef>
#include <string>

// The bytes of such a document, UTF-8 with a byte-order mark, of about
// `targetBytes` bytes.
std::string ParameterFileBytes(size_t targetBytes);

class XMLDocument;
// Loads `bytes` as LoadFile does once it has read them: at the end of one
// block with room for the text in front.
bool LoadLikeAFile(XMLDocument& document, const std::string& bytes);
