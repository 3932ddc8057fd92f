// Compaction: the texts a parsed document's nodes borrow, moved out of the
// decoded file into its node pool, one copy for each repeated name, so that
// the file's text, markup and all, can go.
#include <cstring>
#include <new>

#include "text_form_walk.h"
#include "tree_walk.h"
#include "xml_pool.h"

namespace {

// Names repeat in every group of a parameter file (the same keys under each
// product), values do not: names are looked up here by a hash of their
// length and of three of their units (a hash of every unit, one multiply
// after another, cost the compaction a fifth of its time), and the last one
// of each hash is shared. A name whose slot holds another is copied, so
// that a clash costs memory, never a wrong name.
class SharedNames {
 public:
  const char16_t* Find(const char16_t* name, size_t length, size_t& slot) const {
    uint32_t hash = static_cast<uint32_t>(length) * 0x9E3779B1u;
    if (length > 0) {
      hash ^= name[0] * 0x85EBCA77u ^ name[length / 2] * 0xC2B2AE3Du ^
              name[length - 1] * 0x27D4EB2Fu;
    }
    slot = (hash ^ (hash >> 15)) % kSlots;
    const char16_t* kept = slots[slot];
    if (kept && lengths[slot] == length && std::memcmp(kept, name, length * sizeof(char16_t)) == 0) {
      return kept;
    }
    return nullptr;
  }
  void Keep(size_t slot, const char16_t* copy, size_t length) {
    slots[slot] = copy;
    lengths[slot] = length;
  }

 private:
  static constexpr size_t kSlots = 251;
  const char16_t* slots[kSlots] = {};
  size_t lengths[kSlots] = {};
};

class TextMover {
 public:
  explicit TextMover(XMLPool& textPool) : pool(textPool) {}
  // Points `text` at a copy in the pool, unless it is the shared empty text
  // or owned (then it is not the buffer's).
  void Move(const char16_t*& text, bool owned, bool isName) {
    if (owned || text == XMLEmptyText) return;
    const size_t length = textform::TextLength(text);
    size_t slot = 0;
    if (isName) {
      if (const char16_t* kept = names.Find(text, length, slot)) {
        text = kept;
        return;
      }
    }
    char16_t* copy = pool.AllocateUnits(length + 1);
    std::memcpy(copy, text, (length + 1) * sizeof(char16_t));
    if (isName) names.Keep(slot, copy, length);
    text = copy;
  }

 private:
  XMLPool& pool;
  SharedNames names;
};

}  // namespace

void XMLDocument::CompactText() {
  if (!textBuffer || !pool) return;
  TextMover mover(*pool);
  try {
    auto move = [&](XMLNode& node, int64_t) {
      mover.Move(node.name, node.ownsName, node.type == XMLNodeType::Element);
      mover.Move(node.value, node.ownsValue, false);
      for (XMLAttribute* attribute = node.firstAttribute; attribute; attribute = attribute->next) {
        mover.Move(attribute->name, attribute->ownsName, true);
        mover.Move(attribute->value, attribute->ownsValue, false);
      }
      return true;
    };
    for (XMLNode* child = firstChild; child; child = child->nextSibling) {
      xmlwalk::WalkTree(*child, 0, move, [](XMLNode&, int64_t) {});
    }
  } catch (const std::bad_alloc&) {
    // Every text points at a copy or still into the buffer, which stays.
    pool->EndUnits();
    return;
  }
  pool->EndUnits();
  platform::ReleaseBlock(textBuffer);
  textBuffer = nullptr;
}
