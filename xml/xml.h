// A small XML document library: a tree of document, element and comment
// nodes with attributes, its tab-indented text form, saving in four
// encodings, and loading with an in-place parser over UTF-16 text.
//
// Names and values are never null. Each points at the shared empty text, at
// a place in the document's textBuffer (borrowed, written by the parser), or
// at a copy the node owns (ownsName / ownsValue).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "../platform/memory.h"
#include "../platform/os.h"

// Document is the type of XMLDocument alone.
enum class XMLNodeType : uint8_t { Document = 0, Element = 1, Comment = 2 };

enum class XMLEncoding : int32_t { None = 0, UTF8BOM = 1, UTF8 = 2, UTF16LE = 3, UTF16BE = 4 };

// The one empty text every new name and value points at; never released.
extern const char16_t XMLEmptyText[1];

struct XMLAttribute : platform::BlockAllocated {
  const char16_t* name = XMLEmptyText;
  const char16_t* value = XMLEmptyText;
  bool ownsName = false;
  bool ownsValue = false;
  bool pooled = false;           // lives in the document's parse pool, not on the heap
  XMLAttribute* next = nullptr;  // the element's next attribute, in text order
};

class XMLPool;
struct XMLBytes;
class XMLDocument;
bool EncodeDocument(const XMLDocument& document, XMLEncoding encoding, XMLBytes& bytes);

class XMLNode : public platform::BlockAllocated {
 public:
  // The creator appends the node to the parent's children itself. Defined
  // here, as are the Append calls, so that a parse builds its nodes without
  // a call per node.
  XMLNode(XMLNodeType nodeType, XMLNode* parentNode) : type(nodeType), parent(parentNode) {}
  ~XMLNode();
  XMLNode(const XMLNode&) = delete;
  XMLNode& operator=(const XMLNode&) = delete;

  void SetName(const char16_t* text);
  void SetValue(const char16_t* text);
  // The first child, of any type, whose name equals `name` unit for unit.
  XMLNode* FindChild(const char16_t* name) const;
  // The first child element named `name`; comments are passed over.
  XMLNode* FindChildElement(const char16_t* name) const;
  // Null, creating nothing, unless `type` is Element or Comment.
  XMLNode* AddChild(XMLNodeType type, const char16_t* name);
  void ClearChildren();
  void ClearAttributes();

  // Appends the text form; depth -1 writes the children at depth 0.
  void Serialize(std::u16string& out, int32_t depth) const;
  void SerializeChildren(std::u16string& out, int32_t depth) const;
  // The number of units Serialize would append.
  uint64_t SerializedLength(int32_t depth) const;

  // For the parser, which links nodes it built in place, and for nodes and
  // attributes made by hand.
  void AppendChild(XMLNode* child);
  void AppendAttribute(XMLAttribute* attribute);
  // The same, changing no `changed` mark, for the parser alone: it makes
  // its nodes unmarked, having marked the root it parses into, and a parse
  // into a document gives it children that no kept encoding holds.
  void LinkChild(XMLNode* child);
  void LinkAttribute(XMLAttribute* attribute);
  // Sets `changed` on this node and its ancestors up to the first that has
  // it already, whose own ancestors have it too. A top-level child marked
  // so is noted in its document (XMLDocument::notedTops).
  void MarkChanged() {
    for (XMLNode* node = this; node && !node->changed; node = node->parent) {
      node->changed = true;
      if (node->parent && node->parent->type == XMLNodeType::Document) NoteChangedTop(node);
    }
  }
  // A document's own children changed (see XMLDocument::TopLevelVersion):
  // every operation that changes them says so, and so must a caller who
  // links or unlinks them by hand. Nothing on any other node.
  void TopLevelChanged();

  const char16_t* name = XMLEmptyText;
  const char16_t* value = XMLEmptyText;
  bool ownsName = false;
  bool ownsValue = false;
  bool pooled = false;  // lives in the document's parse pool, not on the heap
  // Something in this node's texts, attributes or subtree is on the heap (an
  // owned text, a node or attribute not from the pool), so its teardown must
  // visit it; every ancestor of a marked node is marked. A subtree that holds
  // nothing goes back with its pool's blocks unvisited. Kept by SetName,
  // SetValue, AddChild and the Append calls: an attribute's texts are to be
  // owned before it is appended.
  bool holdsHeap = false;
  // Changed since the last encoding of its document into a kept block
  // (EncodeDocument), or made since: set by every operation that changes
  // the node, its texts, attributes or children, on the node and its
  // ancestors up to the first that has it already, whose own ancestors have
  // it too. The encoding clears it, and writes the unmarked top-level
  // children from the bytes it kept of them. A parse makes its nodes
  // unmarked under a marked root: no kept bytes hold them yet. Bookkeeping
  // of the encoding, not of the tree, so a const encoding clears it.
  mutable bool changed = true;
  XMLNodeType type;
  XMLAttribute* firstAttribute = nullptr;
  XMLAttribute* lastAttribute = nullptr;
  XMLNode* parent;
  XMLNode* firstChild = nullptr;
  XMLNode* lastChild = nullptr;
  XMLNode* nextSibling = nullptr;

 protected:
  // Sets holdsHeap on this node and its ancestors up to the first that has
  // it already, whose own ancestors have it too.
  void MarkHoldsHeap();
  // A document's kept encoding no longer tells anything of its children.
  void ForgetEncoding();
  static void NoteChangedTop(XMLNode* top);
};

inline void XMLNode::LinkChild(XMLNode* child) {
  if (!child->pooled || child->holdsHeap) MarkHoldsHeap();
  if (lastChild) {
    lastChild->nextSibling = child;
  } else {
    firstChild = child;
  }
  lastChild = child;
}

inline void XMLNode::LinkAttribute(XMLAttribute* attribute) {
  if (!attribute->pooled || attribute->ownsName || attribute->ownsValue) MarkHoldsHeap();
  if (lastAttribute) {
    lastAttribute->next = attribute;
  } else {
    firstAttribute = attribute;
  }
  lastAttribute = attribute;
}

inline void XMLNode::AppendChild(XMLNode* child) {
  MarkChanged();
  LinkChild(child);
  if (type == XMLNodeType::Document) TopLevelChanged();
}

inline void XMLNode::AppendAttribute(XMLAttribute* attribute) {
  MarkChanged();
  LinkAttribute(attribute);
}

class XMLDocument : public XMLNode {
 public:
  XMLDocument();
  ~XMLDocument();  // the children go before the text they point into

  // Reads, decodes and parses a whole file. False leaves the document empty,
  // except when the file could not be opened: then it is left as it was.
  // Through `os`, the system's table unless a caller gives another.
  bool LoadFile(const char16_t* path, const platform::OsServices& os = platform::SystemOs());
  // Takes ownership of `raw`, a block of `size` bytes from
  // platform::AllocateBlock. False when the text is refused or does not
  // parse; std::bad_alloc when memory runs out, which says nothing of the
  // text.
  bool ParseBuffer(uint8_t* raw, uint32_t size);
  // The same for a block that may hold room for the text: with
  // `roomInFront`, `block` holds `size` bytes of room and then the file's
  // `size` bytes, and the text is decoded into that same block, so that a
  // load takes one large block instead of two (LoadFile reads files so).
  bool ParseBlock(uint8_t* block, uint32_t size, bool roomInFront);
  // Moves the texts the nodes borrow from the parsed file into blocks of
  // their own size, one copy of each repeated element or attribute name
  // shared by all, and lets the file's text go: a document kept for long
  // holds its names and values, not the markup around them. Costs a walk of
  // the tree and a copy of its texts; without memory for that, nothing
  // changes.
  void CompactText();
  // Empties this document and moves every node and the text of `source`
  // into it; `source` is left empty. The document object stays the same.
  void TakeContentOf(XMLDocument& source);
  // Writes the declaration and the children to the file at `path`, any
  // path of any length; false for a refused code, or when the file could
  // not be saved (then it keeps its old bytes). True means the file holds
  // exactly the new bytes, flushed to the disk.
  //   Normally a new file is made beside it and put in its place in one
  //   step: a crash leaves the old file or the new one, and a reader sees
  //   the one or the other. What was set on the file stays: attributes and
  //   security on Windows; mode, owner and group on POSIX, where a symbolic
  //   link stays a link (followed only when it could not have been planted
  //   by another user) and its file is saved. A read-only file is not saved.
  //   The file is written over in place instead when the one step would
  //   lose something (other hard links, an owner that cannot be given) or
  //   stays refused (another process holds it open without delete
  //   sharing). A complete copy beside it is made first, which LoadFile
  //   reads in its stead until the file is whole again: a crash then loses
  //   nothing, but a reader of the bare file may see a mix meanwhile.
  //   In a folder that lets no new file be made, it is written over with
  //   no copy: a crash midway can leave it torn.
  //   Two saves of one file at once leave one of them whole.
  bool SaveFile(XMLEncoding encoding, const char16_t* path,
                const platform::OsServices& os = platform::SystemOs()) const;

  char16_t* textBuffer = nullptr;  // from platform::AllocateBlock; owned

  // Changes whenever the document's own children do: one appended, all let
  // go, the content taken from or given to another document, a parse, or
  // TopLevelChanged after a change by hand. What a caller found among them
  // by an earlier version may stand elsewhere now, or be gone.
  uint64_t TopLevelVersion() const { return topLevelVersion; }

 private:
  friend class XMLNode;
  friend bool ParseMarkup(XMLNode* root, char16_t* text, uint32_t length);
  friend bool EncodeDocument(const XMLDocument& document, XMLEncoding encoding, XMLBytes& bytes);
  void ReleaseText();  // and the pool of the nodes parsed from it
  XMLPool* pool = nullptr;  // made by the first parse into the document
  // The bytes whose encoding last cleared the children's `changed` marks,
  // which only they may take for what the unmarked children hold. Null
  // when a load, TakeContentOf or ClearChildren gave the document children
  // that no bytes hold.
  mutable const XMLBytes* encodedInto = nullptr;
  uint64_t topLevelVersion = 0;
  // The top-level children marked changed since the last encoding, while
  // they are few: an encoding again into the kept bytes of an unchanged top
  // level finds them here rather than by a look at every child. Once more
  // are marked than are noted, `notedTopsOverflow` says so and the encoding
  // looks at every child.
  static constexpr int kNotedTopsMax = 4;
  mutable const XMLNode* notedTops[kNotedTopsMax] = {};
  mutable int notedTopCount = 0;
  mutable bool notedTopsOverflow = false;
};

// The bytes SaveFile writes: mark, declaration and text form. False for a
// refused code or a text too large to be read back. Encoding again into the
// same bytes writes over their block when the new bytes fit it and take at
// least half of it, so that a caller who keeps them takes no fresh block per
// save. Encoding the same document again into the bytes that last encoded it
// encodes only the top-level children changed since (XMLNode::changed),
// and moves the kept bytes of the others into their new places: a set of
// one value costs its group and a move, not the whole tree. Either way the
// bytes are those a fresh encoding makes. One encoding of a document at a
// time: it clears the document's marks.
struct XMLBytes {
  uint8_t* data = nullptr;  // from platform::AllocateBlock; owned
  size_t size = 0;
  size_t capacity = 0;  // of the block at `data`
  // Where each top-level child's bytes end in the block, in order; its
  // bytes start where the one before it ends, the first behind the mark
  // and declaration. Only compared with the document's children, never
  // followed: a child let go since is merely not found.
  struct Piece {
    const XMLNode* node;
    uint32_t end;
  };
  const XMLDocument* document = nullptr;  // the one the pieces were encoded from
  XMLEncoding encoding = XMLEncoding::None;
  uint64_t topLevelVersion = 0;  // the document's, when the pieces were taken
  std::vector<Piece> pieces;
  // Room the next encoding builds its pieces and notes in, kept from one
  // encoding to the next: a fresh vector of a large document's pieces is
  // fresh memory, whose every page costs a fault.
  std::vector<Piece> sparePieces;
  std::vector<uint32_t> oldStarts;
  XMLBytes() = default;
  XMLBytes(const XMLBytes&) = delete;
  XMLBytes& operator=(const XMLBytes&) = delete;
  // The block changes hands; `other` gets the one this held. What either
  // block was encoded from is forgotten: a document's kept encoding is
  // known by the address of the bytes that hold it.
  XMLBytes& operator=(XMLBytes&& other) noexcept {
    std::swap(data, other.data);
    std::swap(size, other.size);
    std::swap(capacity, other.capacity);
    ForgetPieces();
    other.ForgetPieces();
    return *this;
  }
  ~XMLBytes() { platform::ReleaseBlock(data); }
  void ForgetPieces() {
    document = nullptr;
    pieces.clear();
  }
};
bool EncodeDocument(const XMLDocument& document, XMLEncoding encoding, XMLBytes& bytes);

// Builds the tree under `root` in place over `text` (`length` units). Nodes
// parsed into a document keep their memory until its next load or its end,
// which give it back by the pool's block, not node by node.
bool ParseMarkup(XMLNode* root, char16_t* text, uint32_t length);

// Where a tag other than a comment ends: a processing instruction (the
// declaration among them) like any other, at the first ">" behind the "<"
// at `open`, so that "<?>" is one whole instruction and "<?x?>" another.
// The parser takes it from here, and so does whoever must read a file as
// the parser does. `find(unit, from)` gives the place of the first `unit` at
// `from` or behind it, or the caller's mark for none; a place is a pointer
// or an index, as the caller reads its text.
template <typename Place, typename FindUnit>
Place TagEnd(const FindUnit& find, Place open) {
  return find(u'>', open + 1);
}

uint32_t EncodeUTF8(const char16_t* source, uint32_t count, uint8_t* destination,
                    uint32_t capacity);
XMLEncoding DetectUTF8(const uint8_t* bytes, uint32_t count);
uint32_t DecodeUTF8(const uint8_t* source, uint32_t count, char16_t* destination,
                    uint32_t capacity);
