// Saving: the declaration and the text form, encoded straight into one
// byte buffer (UTF-8 grown in one pass, UTF-16 sized exactly), then put in
// place of the old file in one step.
#include <cstring>
#include <new>

#include "../platform/file_io.h"
#include "text_form_walk.h"

namespace {

#define DECLARATION_UTF8 "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
#define DECLARATION_UTF16 "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n"
constexpr char16_t kDeclarationUTF8[] = u"" DECLARATION_UTF8;
constexpr char16_t kDeclarationUTF16[] = u"" DECLARATION_UTF16;

// The loader takes sizes of 32 bits: a larger file could not be read back.
constexpr uint64_t kMaxFileBytes = 0xFFFFFFFFull;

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

// What the text form takes besides the texts themselves: markup and
// indentation. Cheap, since no text is read.
struct StructureMeasurer {
  uint64_t bytes = 0;
  void Text(const char16_t*) {}
  void Literal(const char16_t*, const char*, size_t length) { bytes += length; }
  void Indent(int64_t depth) { bytes += static_cast<uint64_t>(depth); }
};

// Writes UTF-8 into a buffer that grows as needed, so that every text is
// read once. Stops writing, and says so, once the bytes would pass `limit`.
class GrowingUtf8Writer {
 public:
  GrowingUtf8Writer(size_t capacity, uint64_t limit)
      : begin_(new uint8_t[capacity]), out_(begin_), end_(begin_ + capacity), limit_(limit) {}
  ~GrowingUtf8Writer() { delete[] begin_; }
  GrowingUtf8Writer(const GrowingUtf8Writer&) = delete;
  GrowingUtf8Writer& operator=(const GrowingUtf8Writer&) = delete;

  bool tooLarge() const { return tooLarge_; }
  size_t size() const { return static_cast<size_t>(out_ - begin_); }
  uint8_t* Release() {
    uint8_t* data = begin_;
    begin_ = out_ = end_ = nullptr;
    return data;
  }

  void Text(const char16_t* text) {
    for (;;) {
      // Room for a run of units at three bytes each, then no checks inside it.
      if (!Room(kRun * 3)) return;
      for (int i = 0; i < kRun; ++i) {
        uint32_t unit = *text++;
        if (unit - 1u < 0x7Fu) {  // ASCII, and not the terminator
          *out_++ = static_cast<uint8_t>(unit);
        } else if (unit == 0) {
          return;
        } else if (unit < 0x800) {
          out_[0] = static_cast<uint8_t>(0xC0 | (unit >> 6));
          out_[1] = static_cast<uint8_t>(0x80 | (unit & 0x3F));
          out_ += 2;
        } else {
          out_[0] = static_cast<uint8_t>(0xE0 | (unit >> 12));
          out_[1] = static_cast<uint8_t>(0x80 | ((unit >> 6) & 0x3F));
          out_[2] = static_cast<uint8_t>(0x80 | (unit & 0x3F));
          out_ += 3;
        }
      }
    }
  }
  void Literal(const char16_t*, const char* narrow, size_t length) {
    if (!Room(length)) return;
    std::memcpy(out_, narrow, length);
    out_ += length;
  }
  void Indent(int64_t depth) {
    if (!Room(static_cast<uint64_t>(depth))) return;
    // Mostly none or one level, where a call to memset costs more than the tab.
    if (depth == 1) {
      *out_++ = '\t';
    } else if (depth > 1) {
      std::memset(out_, '\t', static_cast<size_t>(depth));
      out_ += depth;
    }
  }

 private:
  static constexpr int kRun = 32;

  // Sizes are reckoned in 64 bits, so that nothing wraps where size_t has 32.
  bool Room(uint64_t needed) {
    if (static_cast<uint64_t>(end_ - out_) >= needed) return true;
    if (tooLarge_) return false;
    const uint64_t used = size();
    if (used + needed > limit_) {
      tooLarge_ = true;
      return false;
    }
    const uint64_t capacity = static_cast<uint64_t>(end_ - begin_);
    uint64_t grown = capacity * 2 > used + needed ? capacity * 2 : used + needed;
    if (grown > limit_) grown = limit_;  // still enough: used + needed fits the limit
    if (grown > SIZE_MAX) throw std::bad_alloc();
    uint8_t* bigger = new uint8_t[static_cast<size_t>(grown)];
    std::memcpy(bigger, begin_, static_cast<size_t>(used));
    delete[] begin_;
    begin_ = bigger;
    out_ = bigger + used;
    end_ = bigger + grown;
    return true;
  }

  uint8_t* begin_;
  uint8_t* out_;
  uint8_t* end_;
  uint64_t limit_;
  bool tooLarge_ = false;
};

// UTF-8 in one pass over the texts. The markup and indentation are measured
// first: a tree too deep to save is refused before any memory is spent on it.
bool EncodeUtf8(const XMLDocument& document, bool withMark, XMLBytes& bytes) {
  const size_t markLength = withMark ? 3 : 0;
  const size_t declarationLength = textform::Length(kDeclarationUTF8);
  StructureMeasurer structure;
  textform::WalkChildren(document, -1, structure);
  const uint64_t atLeast = markLength + declarationLength + structure.bytes;
  if (atLeast > kMaxFileBytes || atLeast > SIZE_MAX / 2) return false;

  // Texts in parameter files come to about half of the markup.
  GrowingUtf8Writer writer(static_cast<size_t>(atLeast + atLeast / 2) + 256, kMaxFileBytes);
  writer.Literal(nullptr, "\xEF\xBB\xBF", markLength);
  writer.Literal(kDeclarationUTF8, DECLARATION_UTF8, declarationLength);
  textform::WalkChildren(document, -1, writer);
  // The first buffer may be larger than the limit, so check what was written.
  if (writer.tooLarge() || writer.size() > kMaxFileBytes) return false;
  delete[] bytes.data;
  bytes.size = writer.size();
  bytes.data = writer.Release();
  return true;
}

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
  const size_t length16 = textform::Length(kDeclarationUTF16);
  switch (encoding) {
    case XMLEncoding::UTF8BOM:
      return EncodeUtf8(document, true, bytes);
    case XMLEncoding::UTF8:
      return EncodeUtf8(document, false, bytes);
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
