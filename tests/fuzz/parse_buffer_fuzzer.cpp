// Any bytes as a loaded file: detection, decoding, parsing and the teardown
// of whatever tree came of it, plus saving what parsed.
#include <cstring>

#include "../../xml/xml.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0xFFFFFFFFu) return 0;
  uint8_t* raw = static_cast<uint8_t*>(platform::TryAllocateBlock(size + 1));
  if (!raw) return 0;
  std::memcpy(raw, data, size);
  XMLDocument document;
  if (document.ParseBuffer(raw, static_cast<uint32_t>(size))) {
    XMLBytes bytes;
    EncodeDocument(document, XMLEncoding::UTF8BOM, bytes);
    EncodeDocument(document, XMLEncoding::UTF16BE, bytes);
  }
  return 0;
}
