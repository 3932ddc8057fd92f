// The markup parser: one forward pass over writable UTF-16 text that builds
// the tree in place. Names, values and comment texts point into the text,
// each ended by a NUL written over the delimiter behind it; nothing is
// copied, nothing decoded, and the tree is built without recursion.
#include <cstring>

#include "sse2.h"
#include "xml.h"
#include "xml_pool.h"

namespace {

constexpr char16_t kLess = u'<';
constexpr char16_t kGreater = u'>';
constexpr char16_t kSlash = u'/';
constexpr char16_t kBang = u'!';
constexpr char16_t kQuestion = u'?';
constexpr char16_t kDash = u'-';
constexpr char16_t kEquals = u'=';
constexpr char16_t kSpace = u' ';
constexpr char16_t kQuote = u'"';

// Four units hold `unit` when their word has a zero unit after the xor.
inline bool HasUnit(uint64_t word, uint64_t pattern) {
  uint64_t x = word ^ pattern;
  return ((x - 0x0001000100010001ull) & ~x & 0x8000800080008000ull) != 0;
}

// The first `unit` in [from, end), or null: four units a compare.
inline char16_t* FindPlain(char16_t* from, char16_t* end, char16_t unit) {
  const uint64_t pattern = 0x0001000100010001ull * unit;
  while (end - from >= 4) {
    uint64_t word;
    std::memcpy(&word, from, sizeof word);
    if (HasUnit(word, pattern)) break;
    from += 4;
  }
  for (; from < end; ++from) {
    if (*from == unit) return from;
  }
  return nullptr;
}

#if XML_SSE2_PATH
// The same, eight units a compare; fewer than eight left go the plain way.
SSE2_FUNCTION char16_t* FindSSE2(char16_t* from, char16_t* end, char16_t unit) {
  const __m128i wanted = _mm_set1_epi16(static_cast<short>(unit));
  while (end - from >= 8) {
    __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    int mask = _mm_movemask_epi8(_mm_cmpeq_epi16(units, wanted));
    if (mask != 0) return from + __builtin_ctz(static_cast<unsigned>(mask)) / 2;
    from += 8;
  }
  return FindPlain(from, end, unit);
}
#endif

inline char16_t* Find(char16_t* from, char16_t* end, char16_t unit) {
#if XML_SSE2_PATH
  if (kUseSSE2) return FindSSE2(from, end, unit);
#endif
  return FindPlain(from, end, unit);
}

struct Tag {
  char16_t* content;  // just behind the "<"
  uint32_t length;    // up to, not including, the ">"
};

// Finds the next tag from `cursor`, at most `count` units, and moves the
// cursor just behind it.
bool NextTag(char16_t*& cursor, uint32_t count, Tag& tag) {
  char16_t* const end = cursor + count;
  char16_t* less = Find(cursor, end, kLess);
  if (!less) return false;
  char16_t* content = less + 1;
  size_t remainder = static_cast<size_t>(end - content);
  if (remainder > 6 && content[0] == kBang && content[1] == kDash && content[2] == kDash) {
    // A comment runs to the first "-->" behind its opening "<!--".
    char16_t* const lastStart = end - 2;
    for (char16_t* dash = Find(content + 3, lastStart, kDash); dash;
         dash = Find(dash + 1, lastStart, kDash)) {
      if (dash[1] == kDash && dash[2] == kGreater) {
        tag.content = content;
        tag.length = static_cast<uint32_t>(dash + 2 - content);
        cursor = dash + 3;
        return true;
      }
    }
    return false;
  }
  // Any other tag, a processing instruction among them.
  char16_t* greater =
      TagEnd([end](char16_t unit, char16_t* from) { return Find(from, end, unit); }, less);
  if (!greater) return false;
  tag.content = content;
  tag.length = static_cast<uint32_t>(greater - content);
  cursor = greater + 1;
  return tag.length != 0;
}

inline bool EndsElementName(char16_t unit) { return unit == kSpace || unit == kSlash; }

inline bool EndsAttributeName(char16_t unit) {
  return unit == kSpace || unit == kEquals || unit == kSlash;
}

// Reads a start tag into `element`: its name and attributes. True when the
// tag closes itself.
bool ParseElementHead(char16_t* content, uint32_t length, XMLNode* element, XMLPool* pool) {
  char16_t* const greater = content + length;  // every scan stops here
  char16_t* position = content;
  while (position < greater && !EndsElementName(*position)) ++position;
  element->name = content;
  const char16_t ended = position < greater ? *position : kGreater;
  *position = 0;
  if (ended != kSpace) return ended == kSlash;

  char16_t stopUnit = kSpace;
  ++position;
  while (position < greater) {
    while (position < greater && *position == kSpace) ++position;
    char16_t* attributeName = position;
    while (position < greater && !EndsAttributeName(*position)) ++position;
    char16_t* stop = position;
    stopUnit = stop < greater ? *stop : kGreater;
    char16_t* open = Find(stop, greater, kQuote);
    if (!open) return stopUnit == kSlash;
    char16_t* valueStart = open + 1;
    char16_t* close = Find(valueStart, greater, kQuote);
    if (!close) return false;
    XMLAttribute* attribute = Make<XMLAttribute>(pool);
    element->AppendAttribute(attribute);
    attribute->name = attributeName;
    attribute->value = valueStart;
    *stop = 0;
    *close = 0;
    position = close + 1;
  }
  return stopUnit == kSlash;
}

}  // namespace

bool ParseMarkup(XMLNode* root, char16_t* text, uint32_t length) {
  // Nodes parsed into a document come from its pool, made at its first
  // parse and given back with its text; under any other root each node has
  // a block of its own.
  XMLPool* pool = nullptr;
  if (root->type == XMLNodeType::Document) {
    XMLDocument* document = static_cast<XMLDocument*>(root);
    // Typical files hold about one node per 30 units of text.
    if (!document->pool) document->pool = new XMLPool(size_t{length} / 30 * (sizeof(XMLNode) + 16));
    pool = document->pool;
  }
  char16_t* const end = text + length;
  char16_t* cursor = text;
  XMLNode* current = root;
  int64_t depth = 0;
  while (cursor < end) {
    char16_t* pending = cursor;
    Tag tag;
    if (!NextTag(cursor, static_cast<uint32_t>(end - cursor), tag)) break;
    switch (tag.content[0]) {
      case kBang: {
        if (tag.length < 5) return false;
        XMLNode* comment = Make<XMLNode>(pool, XMLNodeType::Comment, current);
        current->AppendChild(comment);
        comment->name = tag.content + 3;
        tag.content[tag.length - 2] = 0;
        break;
      }
      case kSlash:
        if (depth < 1) return false;
        if (current->type == XMLNodeType::Element && !current->firstChild) {
          current->value = pending;
          tag.content[-1] = 0;
        }
        current = current->parent;
        --depth;
        break;
      case kQuestion:
        break;
      default: {
        XMLNode* element = Make<XMLNode>(pool, XMLNodeType::Element, current);
        current->AppendChild(element);
        if (!ParseElementHead(tag.content, tag.length, element, pool)) {
          ++depth;
          current = element;
        }
        break;
      }
    }
  }
  return depth == 0;
}
