// The text form of a tree as wide text: tab indentation, CR LF line ends,
// nothing escaped.
#include "text_form_walk.h"

namespace {

// Appends to a wide string.
struct Writer {
  std::u16string& out;
  void Text(const char16_t* text) { out.append(text, textform::TextLength(text)); }
  void Literal(const char16_t* text, const char*, size_t length) { out.append(text, length); }
  void Indent(int64_t depth) { out.append(static_cast<size_t>(depth), u'\t'); }
};

// Counts what a Writer would append.
struct Measurer {
  uint64_t units = 0;
  void Text(const char16_t* text) { units += textform::TextLength(text); }
  void Literal(const char16_t*, const char*, size_t length) { units += length; }
  void Indent(int64_t depth) { units += static_cast<uint64_t>(depth); }
};

}  // namespace

void XMLNode::Serialize(std::u16string& out, int32_t depth) const {
  Writer writer{out};
  textform::Walk(*this, depth, writer);
}

void XMLNode::SerializeChildren(std::u16string& out, int32_t depth) const {
  Writer writer{out};
  textform::WalkChildren(*this, depth, writer);
}

uint64_t XMLNode::SerializedLength(int32_t depth) const {
  Measurer measurer;
  textform::Walk(*this, depth, measurer);
  return measurer.units;
}
