// Any bytes as a loaded file: detection, decoding, parsing and the teardown
// of whatever tree came of it, plus saving what parsed: its texts compacted
// as the store keeps them, and encoded again after a change into the bytes
// of the first encoding, which must equal a fresh one, and once more after
// changes that leave the top level as it was.
#include <cstring>

#include "../../xml/xml.h"

namespace {

bool Same(const XMLBytes& a, const XMLBytes& b) {
  return a.size == b.size && std::memcmp(a.data, b.data, a.size) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0xFFFFFFFFu) return 0;
  uint8_t* raw = static_cast<uint8_t*>(platform::TryAllocateBlock(size + 1));
  if (!raw) return 0;
  std::memcpy(raw, data, size);
  XMLDocument document;
  if (document.ParseBuffer(raw, static_cast<uint32_t>(size))) {
    document.CompactText();
    XMLBytes bytes;
    if (!EncodeDocument(document, XMLEncoding::UTF8BOM, bytes)) return 0;
    // A change in the middle of the tree, and a child added behind it.
    if (XMLNode* child = document.firstChild) {
      for (size_t step = size % 7; step > 0 && child->nextSibling; --step) child = child->nextSibling;
      (child->firstChild ? child->firstChild : child)->SetValue(u"changed");
    }
    document.AddChild(XMLNodeType::Element, u"added");
    if (!EncodeDocument(document, XMLEncoding::UTF8BOM, bytes)) return 0;
    XMLBytes fresh;
    if (EncodeDocument(document, XMLEncoding::UTF8BOM, fresh) && !Same(bytes, fresh)) __builtin_trap();
    // Then changes below the top level alone, one of them maybe in the
    // first child: encoded again in place into the bytes just made.
    if (XMLNode* child = document.firstChild) {
      for (size_t step = size % 5; step > 0 && child->nextSibling; --step) child = child->nextSibling;
      (child->firstChild ? child->firstChild : child)->SetValue(size % 2 ? u"" : u"a longer value");
      if (size % 3 == 0) document.firstChild->SetValue(u"x");
    }
    if (EncodeDocument(document, XMLEncoding::UTF8BOM, fresh)) {
      XMLBytes whole;
      if (EncodeDocument(document, XMLEncoding::UTF8BOM, whole) && !Same(fresh, whole)) __builtin_trap();
    }
    EncodeDocument(document, XMLEncoding::UTF16BE, bytes);
  }
  return 0;
}
