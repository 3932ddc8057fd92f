// The walk over a tree that writes its text form, shared by everything that
// measures or writes it in some encoding. Private to the XML library.
#pragma once

#include "tree_walk.h"
#include "xml.h"

namespace textform {

inline size_t TextLength(const char16_t* text) {
  const char16_t* end = text;
  while (*end) ++end;
  return static_cast<size_t>(end - text);
}

template <size_t N>
constexpr size_t Length(const char16_t (&)[N]) {
  return N - 1;
}

// Lines are indented by a tab per level down to this depth, and not at all
// below it. No parameter file nests so deep; a file of deeply nested small
// elements would otherwise grow with the square of its depth (each level's
// two lines one tab longer than its parent's), and a small file saved could
// not be read back in the memory a host has. Below it a saved file is at
// most about twice what it takes to write its markup.
constexpr int64_t kDeepestIndentedLevel = 64;

inline int64_t IndentAt(int64_t depth) { return depth <= kDeepestIndentedLevel ? depth : 0; }

// Markup is ASCII: sinks get it both wide and narrow, with its length known
// at compile time, so that a byte writer can copy it in one move.
#define TEXTFORM_LITERAL(sink, text) (sink).Literal(u"" text, "" text, sizeof("" text) - 1)

inline bool WritesChildren(const XMLNode& node) {
  return node.type != XMLNodeType::Comment && node.firstChild != nullptr;
}

// Writes everything of `node` that comes before its children, and says
// whether the walk should go down into them. At a negative depth a node is
// only a container: its children are written one level deeper.
template <typename Sink>
bool Open(const XMLNode& node, int64_t depth, Sink& sink) {
  if (depth < 0) return node.firstChild != nullptr;
  sink.Indent(IndentAt(depth));
  if (node.type == XMLNodeType::Comment) {
    TEXTFORM_LITERAL(sink, "<!--");
    sink.Text(node.name);
    TEXTFORM_LITERAL(sink, "-->\r\n");
    return false;
  }
  TEXTFORM_LITERAL(sink, "<");
  sink.Text(node.name);
  for (const XMLAttribute* attribute = node.firstAttribute; attribute; attribute = attribute->next) {
    TEXTFORM_LITERAL(sink, " ");
    sink.Text(attribute->name);
    TEXTFORM_LITERAL(sink, "=\"");
    sink.Text(attribute->value);
    TEXTFORM_LITERAL(sink, "\"");
  }
  if (WritesChildren(node)) {
    TEXTFORM_LITERAL(sink, ">\r\n");
    return true;
  }
  if (node.value[0] == 0) {
    TEXTFORM_LITERAL(sink, "/>\r\n");
    return false;
  }
  TEXTFORM_LITERAL(sink, ">");
  sink.Text(node.value);
  TEXTFORM_LITERAL(sink, "</");
  sink.Text(node.name);
  TEXTFORM_LITERAL(sink, ">\r\n");
  return false;
}

// The end tag of an element whose children have been written.
template <typename Sink>
void Close(const XMLNode& node, int64_t depth, Sink& sink) {
  if (depth < 0) return;
  sink.Indent(IndentAt(depth));
  TEXTFORM_LITERAL(sink, "</");
  sink.Text(node.name);
  TEXTFORM_LITERAL(sink, ">\r\n");
}

// Writes `top` and its subtree at `topDepth`.
template <typename Sink>
void Walk(const XMLNode& top, int64_t topDepth, Sink& sink) {
  xmlwalk::WalkTree(
      top, topDepth, [&](const XMLNode& node, int64_t depth) { return Open(node, depth, sink); },
      [&](const XMLNode& node, int64_t depth) { Close(node, depth, sink); });
}

// The children of `parent`, each at `depth` + 1.
template <typename Sink>
void WalkChildren(const XMLNode& parent, int32_t depth, Sink& sink) {
  for (const XMLNode* child = parent.firstChild; child; child = child->nextSibling) {
    Walk(*child, static_cast<int64_t>(depth) + 1, sink);
  }
}

}  // namespace textform
