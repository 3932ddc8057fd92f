// The node tree: names and values, finding and adding children, and
// destroying subtrees. Nothing here recurses, so a tree of any depth can be
// torn down on a small stack.
#include <cstring>

#include "xml.h"
#include "xml_pool.h"

const char16_t XMLEmptyText[1] = {0};

namespace {

size_t TextLength(const char16_t* text) {
  const char16_t* end = text;
  while (*end) ++end;
  return static_cast<size_t>(end - text);
}

bool SameText(const char16_t* a, const char16_t* b) {
  while (*a && *a == *b) {
    ++a;
    ++b;
  }
  return *a == *b;
}

// Points `field` at an owned copy of `text`. The copy is made before the old
// text is released, so a node may be given its own text back.
void AssignOwned(const char16_t*& field, bool& owned, const char16_t* text) {
  size_t length = TextLength(text);
  char16_t* copy = static_cast<char16_t*>(platform::AllocateBlock((length + 1) * sizeof(char16_t)));
  std::memcpy(copy, text, (length + 1) * sizeof(char16_t));
  if (owned) platform::ReleaseBlock(const_cast<char16_t*>(field));
  field = copy;
  owned = true;
}

void ReleaseOwned(const char16_t*& field, bool& owned) {
  if (owned) platform::ReleaseBlock(const_cast<char16_t*>(field));
  field = XMLEmptyText;
  owned = false;
}

XMLNode* FirstChildNamed(const XMLNode& parent, const char16_t* wanted, bool elementsOnly) {
  for (XMLNode* child = parent.firstChild; child; child = child->nextSibling) {
    if ((!elementsOnly || child->type == XMLNodeType::Element) && SameText(child->name, wanted)) {
      return child;
    }
  }
  return nullptr;
}

// A pooled node's memory goes back with its document's pool.
void Destroy(XMLNode* node) {
  if (node->pooled) {
    node->~XMLNode();
  } else {
    delete node;
  }
}

}  // namespace

void XMLNode::MarkHoldsHeap() {
  for (XMLNode* node = this; node && !node->holdsHeap; node = node->parent) node->holdsHeap = true;
}

XMLNode::~XMLNode() {
  ClearAttributes();
  ClearChildren();
  ReleaseOwned(name, ownsName);
  ReleaseOwned(value, ownsValue);
}

void XMLNode::ForgetEncoding() {
  if (type == XMLNodeType::Document) static_cast<XMLDocument*>(this)->encodedInto = nullptr;
}

void XMLNode::TopLevelChanged() {
  if (type == XMLNodeType::Document) ++static_cast<XMLDocument*>(this)->topLevelVersion;
}

void XMLNode::NoteChangedTop(XMLNode* top) {
  const XMLDocument& document = *static_cast<XMLDocument*>(top->parent);
  if (document.notedTopCount < XMLDocument::kNotedTopsMax) {
    document.notedTops[document.notedTopCount++] = top;
  } else {
    document.notedTopsOverflow = true;
  }
}

void XMLNode::SetName(const char16_t* text) {
  AssignOwned(name, ownsName, text);
  MarkHoldsHeap();
  MarkChanged();
}

void XMLNode::SetValue(const char16_t* text) {
  AssignOwned(value, ownsValue, text);
  MarkHoldsHeap();
  MarkChanged();
}

XMLNode* XMLNode::FindChild(const char16_t* wanted) const {
  return FirstChildNamed(*this, wanted, false);
}

XMLNode* XMLNode::FindChildElement(const char16_t* wanted) const {
  return FirstChildNamed(*this, wanted, true);
}

XMLNode* XMLNode::AddChild(XMLNodeType childType, const char16_t* childName) {
  if (childType != XMLNodeType::Element && childType != XMLNodeType::Comment) return nullptr;
  // Not from a parse pool, whose memory stays until the next load: a child
  // added and cleared again would pile up there.
  XMLNode* child = Make<XMLNode>(nullptr, childType, this);
  if (childName) {
    try {
      child->SetName(childName);
    } catch (...) {
      delete child;
      throw;
    }
  }
  AppendChild(child);
  return child;
}

void XMLNode::ClearAttributes() {
  if (firstAttribute) MarkChanged();
  XMLAttribute* attribute = firstAttribute;
  firstAttribute = lastAttribute = nullptr;
  while (attribute) {
    XMLAttribute* next = attribute->next;
    ReleaseOwned(attribute->name, attribute->ownsName);
    ReleaseOwned(attribute->value, attribute->ownsValue);
    if (!attribute->pooled) delete attribute;
    attribute = next;
  }
}

// Destroys the children front to back, each subtree depth first, in the
// order a recursive teardown would take, but walking with the parent links.
// Only what holds heap memory is visited: a pooled subtree that holds none
// needs nothing but its pool's end, so a parsed document that was only read
// is let go without a look at its nodes.
void XMLNode::ClearChildren() {
  if (firstChild) {
    MarkChanged();
    // Children made from now on are none that a kept encoding holds, even
    // where one takes the place of a node let go here.
    ForgetEncoding();
    TopLevelChanged();
  }
  XMLNode* node = holdsHeap ? firstChild : nullptr;
  firstChild = lastChild = nullptr;
  while (node) {
    XMLNode* next = node->nextSibling;
    XMLNode* up = node->parent;
    if (!node->pooled || node->holdsHeap) {
      node->ClearAttributes();
      if (node->firstChild) {
        // Go down first; the node is finished when the walk comes back to it.
        XMLNode* child = node->firstChild;
        node->firstChild = node->lastChild = nullptr;
        node = child;
        continue;
      }
      Destroy(node);  // childless now, so its destructor does not descend
    }
    node = next ? next : (up == this ? nullptr : up);
  }
  // What this node still holds itself; its attributes are not looked into.
  holdsHeap = ownsName || ownsValue || firstAttribute;
}
