// The one walk over a subtree in document order, for everything that visits
// nodes before their children: writing the text form, clearing the marks of
// a kept encoding, moving texts out of a parsed file. Private to the XML
// library.
#pragma once

#include <cstdint>

namespace xmlwalk {

// Visits `top` (at `topDepth`) and the nodes below it, walking with the
// parent links instead of recursing, so that any depth fits on the stack.
// `enter(node, depth)` answers whether the walk goes down into the node's
// children; `leave(node, depth)` follows for each node it went down into,
// once the last of them is done. `Node` is XMLNode or const XMLNode.
template <typename Node, typename Enter, typename Leave>
void WalkTree(Node& top, int64_t topDepth, Enter&& enter, Leave&& leave) {
  Node* node = &top;
  int64_t depth = topDepth;
  for (;;) {
    if (enter(*node, depth) && node->firstChild) {
      node = node->firstChild;
      ++depth;
      continue;
    }
    // Done with this node: on to its next sibling, leaving every ancestor
    // whose last child this was.
    for (;;) {
      if (node == &top) return;
      if (node->nextSibling) {
        node = node->nextSibling;
        break;
      }
      node = node->parent;
      --depth;
      leave(*node, depth);
    }
  }
}

}  // namespace xmlwalk
