// Saving: the declaration and the text form, encoded straight into one
// buffer of the exact size, then put in place of the old file in one step.
#include <cstring>

#include "../platform/platform.h"
#include "text_form_walk.h"

namespace {

#define DECLARATION_UTF8 "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
#define DECLARATION_UTF16 "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n"
constexpr char16_t kDeclarationUTF8[] = u"" DECLARATION_UTF8;
constexpr char16_t kDeclarationUTF16[] = u"" DECLARATION_UTF16;

// The loader takes sizes of 32 bits: a larger file could not be read back.
constexpr uint64_t kMaxFileBytes = 0xFFFFFFFFull;

// Counts the bytes of the text in UTF-8, each unit on its own (no pairing).
struct Utf8Measurer {
  uint64_t bytes = 0;
  void Text(const char16_t* text) {
    // Nearly every text is ASCII: count it, and classify only when it is not.
    const char16_t* end = text;
    uint32_t seen = 0;
    for (; *end; ++end) seen |= *end;
    bytes += static_cast<uint64_t>(end - text);
    if (seen >= 0x80) {
      for (; text < end; ++text) bytes += (*text >= 0x80) + (*text >= 0x800);
    }
  }
  void Literal(const char16_t*, const char*, size_t length) { bytes += length; }
  void Indent(int64_t depth) { bytes += static_cast<uint64_t>(depth); }
};

struct Utf8Writer {
  uint8_t* out;
  void Text(const char16_t* text) {
    for (;;) {
      uint32_t unit = *text++;
      if (unit - 1u < 0x7Fu) {  // ASCII, and not the terminator
        *out++ = static_cast<uint8_t>(unit);
      } else if (unit == 0) {
        return;
      } else if (unit < 0x800) {
        out[0] = static_cast<uint8_t>(0xC0 | (unit >> 6));
        out[1] = static_cast<uint8_t>(0x80 | (unit & 0x3F));
        out += 2;
      } else {
        out[0] = static_cast<uint8_t>(0xE0 | (unit >> 12));
        out[1] = static_cast<uint8_t>(0x80 | ((unit >> 6) & 0x3F));
        out[2] = static_cast<uint8_t>(0x80 | (unit & 0x3F));
        out += 3;
      }
    }
  }
  void Literal(const char16_t*, const char* narrow, size_t length) {
    std::memcpy(out, narrow, length);
    out += length;
  }
  void Indent(int64_t depth) {
    // Mostly none or one level, where a call to memset costs more than the tab.
    if (depth == 1) {
      *out++ = '\t';
    } else if (depth > 1) {
      std::memset(out, '\t', static_cast<size_t>(depth));
      out += depth;
    }
  }
};

struct Utf16Measurer {
  uint64_t bytes = 0;
  void Text(const char16_t* text) { bytes += 2 * textform::TextLength(text); }
  void Literal(const char16_t*, const char*, size_t length) { bytes += 2 * length; }
  void Indent(int64_t depth) { bytes += 2 * static_cast<uint64_t>(depth); }
};

template <bool kLittle>
struct Utf16Writer {
  uint8_t* out;
  void Unit(char16_t unit) {
    out[kLittle ? 0 : 1] = static_cast<uint8_t>(unit & 0xFF);
    out[kLittle ? 1 : 0] = static_cast<uint8_t>(unit >> 8);
    out += 2;
  }
  void Text(const char16_t* text) {
    for (; *text; ++text) Unit(*text);
  }
  void Literal(const char16_t* text, const char*, size_t length) {
    for (size_t i = 0; i < length; ++i) Unit(text[i]);
  }
  void Indent(int64_t depth) {
    for (int64_t i = 0; i < depth; ++i) Unit(u'\t');
  }
};

template <typename Measurer, typename Writer>
bool Encode(const XMLDocument& document, const char16_t* declaration,
            const char* narrowDeclaration, size_t declarationLength, const char* mark,
            size_t markLength, XMLBytes& bytes) {
  // Measured first: a tree too deep or too large to save is refused before
  // any memory is spent on it, and the bytes are written without regrowing.
  Measurer measurer;
  measurer.Literal(declaration, narrowDeclaration, declarationLength);
  textform::WalkChildren(document, -1, measurer);
  uint64_t total = markLength + measurer.bytes;
  if (total > kMaxFileBytes || total > SIZE_MAX) return false;

  delete[] bytes.data;
  bytes.data = nullptr;
  bytes.size = 0;
  bytes.data = new uint8_t[static_cast<size_t>(total)];
  std::memcpy(bytes.data, mark, markLength);
  Writer writer{bytes.data + markLength};
  writer.Literal(declaration, narrowDeclaration, declarationLength);
  textform::WalkChildren(document, -1, writer);
  bytes.size = static_cast<size_t>(total);
  return true;
}

}  // namespace

bool EncodeDocument(const XMLDocument& document, XMLEncoding encoding, XMLBytes& bytes) {
  const size_t length8 = textform::Length(kDeclarationUTF8);
  const size_t length16 = textform::Length(kDeclarationUTF16);
  switch (encoding) {
    case XMLEncoding::UTF8BOM:
      return Encode<Utf8Measurer, Utf8Writer>(document, kDeclarationUTF8, DECLARATION_UTF8, length8,
                                              "\xEF\xBB\xBF", 3, bytes);
    case XMLEncoding::UTF8:
      return Encode<Utf8Measurer, Utf8Writer>(document, kDeclarationUTF8, DECLARATION_UTF8, length8,
                                              "", 0, bytes);
    case XMLEncoding::UTF16LE:
      return Encode<Utf16Measurer, Utf16Writer<true>>(document, kDeclarationUTF16, DECLARATION_UTF16,
                                                      length16, "\xFF\xFE", 2, bytes);
    case XMLEncoding::UTF16BE:
      return Encode<Utf16Measurer, Utf16Writer<false>>(document, kDeclarationUTF16, DECLARATION_UTF16,
                                                       length16, "\xFE\xFF", 2, bytes);
    default:
      return false;
  }
}

bool XMLDocument::SaveFile(XMLEncoding encoding, const char16_t* path) const {
  XMLBytes bytes;
  return EncodeDocument(*this, encoding, bytes) &&
         platform::ReplaceFileContents(path, bytes.data, bytes.size);
}
