// Saving: declaration and text form, encoded with the code's byte-order mark,
// and put in place of the old file in one step.
#include <cstring>

#include "../platform/platform.h"
#include "xml.h"

namespace {

constexpr char16_t kDeclarationUTF8[] = u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
constexpr char16_t kDeclarationUTF16[] = u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n";

// The largest text whose file the loader can read back: it takes sizes of
// 32 bits, and a unit takes up to three bytes in UTF-8.
constexpr uint64_t kMaxSavedUnits = (0xFFFFFFFFull - 3) / 3;

bool IsUTF8(XMLEncoding encoding) {
  return encoding == XMLEncoding::UTF8BOM || encoding == XMLEncoding::UTF8;
}

}  // namespace

bool EncodeDocument(const XMLDocument& document, XMLEncoding encoding, XMLBytes& bytes) {
  if (encoding != XMLEncoding::UTF8BOM && encoding != XMLEncoding::UTF8 &&
      encoding != XMLEncoding::UTF16LE && encoding != XMLEncoding::UTF16BE) {
    return false;
  }
  const char16_t* declaration = IsUTF8(encoding) ? kDeclarationUTF8 : kDeclarationUTF16;
  size_t declarationLength = IsUTF8(encoding) ? sizeof kDeclarationUTF8 / 2 - 1
                                              : sizeof kDeclarationUTF16 / 2 - 1;
  // Measured first: a tree too deep or too large to save is refused before
  // any memory is spent on it, and the text is built without regrowing.
  uint64_t units = declarationLength + document.SerializedLength(-1);
  if (units > kMaxSavedUnits) return false;

  std::u16string text;
  text.reserve(static_cast<size_t>(units));
  text.append(declaration, declarationLength);
  document.SerializeChildren(text, -1);
  const uint32_t count = static_cast<uint32_t>(text.size());

  delete[] bytes.data;
  bytes.data = nullptr;
  bytes.size = 0;
  switch (encoding) {
    case XMLEncoding::UTF8BOM:
    case XMLEncoding::UTF8: {
      size_t mark = encoding == XMLEncoding::UTF8BOM ? 3 : 0;
      uint32_t capacity = count * 3;
      bytes.data = new uint8_t[mark + capacity];
      std::memcpy(bytes.data, "\xEF\xBB\xBF", mark);
      bytes.size = mark + EncodeUTF8(text.data(), count, bytes.data + mark, capacity);
      break;
    }
    case XMLEncoding::UTF16LE:
    case XMLEncoding::UTF16BE: {
      bool little = encoding == XMLEncoding::UTF16LE;
      bytes.size = 2 + size_t{count} * 2;
      bytes.data = new uint8_t[bytes.size];
      uint8_t* out = bytes.data;
      *out++ = little ? 0xFF : 0xFE;
      *out++ = little ? 0xFE : 0xFF;
      for (char16_t unit : text) {
        uint8_t low = static_cast<uint8_t>(unit & 0xFF);
        uint8_t high = static_cast<uint8_t>(unit >> 8);
        *out++ = little ? low : high;
        *out++ = little ? high : low;
      }
      break;
    }
    default:
      return false;
  }
  return true;
}

bool XMLDocument::SaveFile(XMLEncoding encoding, const char16_t* path) const {
  XMLBytes bytes;
  return EncodeDocument(*this, encoding, bytes) &&
         platform::ReplaceFileContents(path, bytes.data, bytes.size);
}
