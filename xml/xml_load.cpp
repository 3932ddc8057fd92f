// Loading: one read of the whole file, the encoding told by its first bytes,
// and the text parsed in place in the block the document then owns.
#include <cstdlib>
#include <new>

#include "../platform/file_io.h"
#include "../platform/text.h"
#include "xml.h"
#include "xml_pool.h"

XMLDocument::XMLDocument() : XMLNode(XMLNodeType::Document, nullptr) {}

XMLDocument::~XMLDocument() {
  ClearChildren();
  ReleaseText();
}

// Called only once the children are gone: they point into both.
void XMLDocument::ReleaseText() {
  std::free(textBuffer);
  textBuffer = nullptr;
  delete pool;
  pool = nullptr;
}

void XMLDocument::TakeContentOf(XMLDocument& source) {
  if (&source == this) return;
  ClearChildren();
  ClearAttributes();
  ReleaseText();
  firstChild = source.firstChild;
  lastChild = source.lastChild;
  firstAttribute = source.firstAttribute;
  lastAttribute = source.lastAttribute;
  textBuffer = source.textBuffer;
  pool = source.pool;
  for (XMLNode* child = firstChild; child; child = child->nextSibling) child->parent = this;
  source.firstChild = source.lastChild = nullptr;
  source.firstAttribute = source.lastAttribute = nullptr;
  source.textBuffer = nullptr;
  source.pool = nullptr;
}

bool XMLDocument::LoadFile(const char16_t* path) {
  // Later narrow text for the log follows the user's code page from here on.
  platform::SwitchToUserCodePage();
  try {
    platform::RawBuffer raw;
    switch (platform::ReadWholeFile(path, raw)) {
      case platform::ReadResult::OpenFailed:
        return false;
      case platform::ReadResult::ReadFailed:
        break;
      case platform::ReadResult::Ok: {
        uint32_t size = static_cast<uint32_t>(raw.size());
        if (ParseBuffer(raw.Release(), size)) return true;
        break;
      }
    }
  } catch (const std::bad_alloc&) {
    // Out of memory somewhere on the way: a failed load like any other.
  }
  ClearChildren();
  ReleaseText();
  return false;
}

bool XMLDocument::ParseBuffer(uint8_t* raw, uint32_t size) {
  ClearChildren();
  ReleaseText();
  if (size < 3) {
    std::free(raw);
    return false;
  }
  char16_t* text = nullptr;
  uint32_t units = 0;
  if (raw[0] == 0xFE && raw[1] == 0xFF) {
    units = (size - 2) / 2;
    textBuffer = static_cast<char16_t*>(std::malloc(size_t{units} * 2 + 2));
    if (textBuffer) {
      for (uint32_t i = 0; i < units; ++i) {
        textBuffer[i] = static_cast<char16_t>((raw[2 + 2 * i] << 8) | raw[3 + 2 * i]);
      }
    }
    std::free(raw);
    text = textBuffer;
  } else if (raw[0] == 0xFF && raw[1] == 0xFE) {
    units = (size - 2) / 2;
    textBuffer = reinterpret_cast<char16_t*>(raw);  // the block from malloc is aligned for units
    text = textBuffer + 1;
  } else {
    size_t skip = raw[0] == 0xEF && raw[1] == 0xBB && raw[2] == 0xBF ? 3 : 0;
    if (skip == 0 && DetectUTF8(raw, size) == XMLEncoding::None) {
      std::free(raw);
      return false;
    }
    if (size_t{size} <= SIZE_MAX / 2) {
      textBuffer = static_cast<char16_t*>(std::malloc(size_t{size} * 2));
    }
    if (textBuffer) units = DecodeUTF8(raw + skip, static_cast<uint32_t>(size - skip), textBuffer, size);
    std::free(raw);
    text = textBuffer;
  }
  // Out of memory says nothing of the file: the caller must be able to tell
  // it from a file that does not parse. The partial tree is whole as far as
  // it goes; the caller empties it.
  if (!text) throw std::bad_alloc();
  // Typical files hold about one node per 30 units of text.
  pool = new XMLPool(size_t{units} / 30 * (sizeof(XMLNode) + 16));
  return ParseMarkupInto(this, text, units, pool);
}
