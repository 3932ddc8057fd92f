// The text form of a tree: tab indentation, CR LF line ends, nothing escaped.
// One walk, without recursion, serves both for measuring and for writing, so
// the two can never disagree.
#include "xml.h"

namespace {

size_t TextLength(const char16_t* text) {
  const char16_t* end = text;
  while (*end) ++end;
  return static_cast<size_t>(end - text);
}

// Appends to a wide string.
struct Writer {
  std::u16string& out;
  void Text(const char16_t* text) { out.append(text, TextLength(text)); }
  void Literal(const char16_t* text, size_t length) { out.append(text, length); }
  void Indent(int64_t depth) { out.append(static_cast<size_t>(depth), u'\t'); }
};

// Counts what a Writer would append.
struct Measurer {
  uint64_t units = 0;
  void Text(const char16_t* text) { units += TextLength(text); }
  void Literal(const char16_t*, size_t length) { units += length; }
  void Indent(int64_t depth) { units += static_cast<uint64_t>(depth); }
};

template <size_t N>
constexpr size_t Length(const char16_t (&)[N]) {
  return N - 1;
}

#define LITERAL(sink, text) (sink).Literal(text, Length(text))

bool WritesChildren(const XMLNode& node) {
  return node.type != XMLNodeType::Comment && node.firstChild != nullptr;
}

// Writes everything of `node` that comes before its children, and says
// whether the walk should go down into them. At a negative depth a node is
// only a container: its children are written one level deeper.
template <typename Sink>
bool Open(const XMLNode& node, int64_t depth, Sink& sink) {
  if (depth < 0) return node.firstChild != nullptr;
  sink.Indent(depth);
  if (node.type == XMLNodeType::Comment) {
    LITERAL(sink, u"<!--");
    sink.Text(node.name);
    LITERAL(sink, u"-->\r\n");
    return false;
  }
  LITERAL(sink, u"<");
  sink.Text(node.name);
  for (const XMLAttribute* attribute = node.firstAttribute; attribute; attribute = attribute->next) {
    LITERAL(sink, u" ");
    sink.Text(attribute->name);
    LITERAL(sink, u"=\"");
    sink.Text(attribute->value);
    LITERAL(sink, u"\"");
  }
  if (WritesChildren(node)) {
    LITERAL(sink, u">\r\n");
    return true;
  }
  if (node.value[0] == 0) {
    LITERAL(sink, u"/>\r\n");
    return false;
  }
  LITERAL(sink, u">");
  sink.Text(node.value);
  LITERAL(sink, u"</");
  sink.Text(node.name);
  LITERAL(sink, u">\r\n");
  return false;
}

// The end tag of an element whose children have been written.
template <typename Sink>
void Close(const XMLNode& node, int64_t depth, Sink& sink) {
  if (depth < 0) return;
  sink.Indent(depth);
  LITERAL(sink, u"</");
  sink.Text(node.name);
  LITERAL(sink, u">\r\n");
}

template <typename Sink>
void Walk(const XMLNode& top, int64_t topDepth, Sink& sink) {
  const XMLNode* node = &top;
  int64_t depth = topDepth;
  for (;;) {
    if (Open(*node, depth, sink)) {
      node = node->firstChild;
      ++depth;
      continue;
    }
    // Done with this node: on to its next sibling, closing every ancestor
    // whose last child this was.
    for (;;) {
      if (node == &top) return;
      if (node->nextSibling) {
        node = node->nextSibling;
        break;
      }
      node = node->parent;
      --depth;
      Close(*node, depth, sink);
    }
  }
}

}  // namespace

void XMLNode::Serialize(std::u16string& out, int32_t depth) const {
  Writer writer{out};
  Walk(*this, depth, writer);
}

void XMLNode::SerializeChildren(std::u16string& out, int32_t depth) const {
  for (const XMLNode* child = firstChild; child; child = child->nextSibling) {
    Writer writer{out};
    Walk(*child, static_cast<int64_t>(depth) + 1, writer);
  }
}

uint64_t XMLNode::SerializedLength(int32_t depth) const {
  Measurer measurer;
  Walk(*this, depth, measurer);
  return measurer.units;
}
