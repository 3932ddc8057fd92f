// Saving: the byte-order mark, the declaration and the text form, encoded
// straight into one block of exactly their size, then put in place of the
// old file in one step.
#include <cstring>
#include <utility>

#include "../files/file_io.h"
#include "text_form_encodings.h"

namespace {

struct Line {
  const char16_t* wide;
  const char* narrow;
  size_t length;
};

#define SAVE_LINE(text) Line{u"" text, "" text, sizeof("" text) - 1}
const Line kDeclarationUTF8 = SAVE_LINE("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n");
const Line kDeclarationUTF16 = SAVE_LINE("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n");
#undef SAVE_LINE

// The byte-order mark is this character in the file's own encoding.
constexpr char16_t kMark[] = u"\uFEFF";

// The loader takes sizes of 32 bits: a larger file could not be read back.
constexpr uint64_t kMaxFileBytes = 0xFFFFFFFFull;

// Measured first: a tree too large to save is refused before any memory is
// spent on it, and the bytes are written into a block of their exact size,
// or into the block `bytes` already has.
template <typename Encoding>
bool Encode(const XMLDocument& document, bool withMark, const Line& declaration,
            XMLBytes& bytes) {
  auto put = [&](auto& sink) {
    if (withMark) sink.Text(kMark);
    sink.Literal(declaration.wide, declaration.narrow, declaration.length);
    textform::WalkChildren(document, -1, sink);
  };
  const uint64_t size = textform::Measure<Encoding>(put);
  if (size > kMaxFileBytes || size > SIZE_MAX) return false;
  if (size > bytes.capacity || size < bytes.capacity / 2) {
    XMLBytes fresh;
    fresh.data = static_cast<uint8_t*>(platform::AllocateBlock(static_cast<size_t>(size)));
    fresh.capacity = static_cast<size_t>(size);
    bytes = std::move(fresh);  // the old block goes with `fresh`
  }
  textform::Write<Encoding>(put, bytes.data);
  bytes.size = static_cast<size_t>(size);
  return true;
}

}  // namespace

bool EncodeDocument(const XMLDocument& document, XMLEncoding encoding, XMLBytes& bytes) {
  switch (encoding) {
    case XMLEncoding::UTF8BOM:
      return Encode<textform::UTF8>(document, true, kDeclarationUTF8, bytes);
    case XMLEncoding::UTF8:
      return Encode<textform::UTF8>(document, false, kDeclarationUTF8, bytes);
    case XMLEncoding::UTF16LE:
      return Encode<textform::UTF16<true>>(document, true, kDeclarationUTF16, bytes);
    case XMLEncoding::UTF16BE:
      return Encode<textform::UTF16<false>>(document, true, kDeclarationUTF16, bytes);
    default:
      return false;
  }
}

bool XMLDocument::SaveFile(XMLEncoding encoding, const char16_t* path,
                           const platform::OsServices& os) const {
  XMLBytes bytes;
  return EncodeDocument(*this, encoding, bytes) &&
         !platform::ReplaceFileContents(os, path, bytes.data, bytes.size);
}
