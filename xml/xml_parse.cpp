// The markup parser: one forward pass over writable UTF-16 text that builds
// the tree in place. Names, values and comment texts point into the text,
// each ended by a NUL written over the delimiter behind it; nothing is
// copied, nothing decoded, and the tree is built without recursion.
//
// The pass is written once, over a scanner that finds units: the plain one
// reads four units a compare, the SSE2 one eight. The whole pass is compiled
// for each, so that the scans are inlined into it rather than called per
// tag, and the SSE2 one is taken when the CPU has SSE2.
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

inline bool EndsElementName(char16_t unit) { return unit == kSpace || unit == kSlash; }

inline bool EndsAttributeName(char16_t unit) {
  return unit == kSpace || unit == kEquals || unit == kSlash;
}

// Four units hold `unit` when their word has a zero unit after the xor.
inline bool HasUnit(uint64_t word, uint64_t pattern) {
  uint64_t x = word ^ pattern;
  return ((x - 0x0001000100010001ull) & ~x & 0x8000800080008000ull) != 0;
}

constexpr uint64_t Pattern(char16_t unit) { return 0x0001000100010001ull * unit; }

// Each scan gives the first unit it looks for in [from, end), or null.
struct PlainScan {
  static char16_t* Find(char16_t* from, char16_t* end, char16_t unit) {
    const uint64_t pattern = Pattern(unit);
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

  // Where an element's name ends: its first space, "/" or ">". A start tag
  // without attributes ends at the first of these, so that one scan finds
  // both its name and its end. Names are short: unit by unit, which costs
  // less here than three compares of four units.
  static char16_t* FindNameEnd(char16_t* from, char16_t* end) {
    for (; from < end; ++from) {
      if (EndsElementName(*from) || *from == kGreater) return from;
    }
    return nullptr;
  }
};

#if XML_SSE2_PATH
// Sixteen units a step: the compares of two vectors are packed into one
// byte per unit, so that one mask says where the first match is. A short
// rest is read eight units at once, the last few the plain way.
struct SSE2Scan {
  struct UnitMatch {
    __m128i wanted;
    char16_t unit;
    SSE2_FUNCTION __m128i Match(__m128i units) const { return _mm_cmpeq_epi16(units, wanted); }
    char16_t* Rest(char16_t* from, char16_t* end) const { return PlainScan::Find(from, end, unit); }
  };

  struct NameEndMatch {
    __m128i space, slash, greater;
    SSE2_FUNCTION __m128i Match(__m128i units) const {
      return _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(units, space), _mm_cmpeq_epi16(units, slash)),
                          _mm_cmpeq_epi16(units, greater));
    }
    char16_t* Rest(char16_t* from, char16_t* end) const { return PlainScan::FindNameEnd(from, end); }
  };

  SSE2_FUNCTION static __m128i Load(const char16_t* from) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
  }

  template <typename Matcher>
  SSE2_FUNCTION static char16_t* FindMatch(char16_t* from, char16_t* end, const Matcher& matcher) {
    while (end - from >= 16) {
      const __m128i hits = _mm_packs_epi16(matcher.Match(Load(from)), matcher.Match(Load(from + 8)));
      const int mask = _mm_movemask_epi8(hits);
      if (mask != 0) return from + __builtin_ctz(static_cast<unsigned>(mask));
      from += 16;
    }
    if (end - from >= 8) {
      const int mask = _mm_movemask_epi8(_mm_packs_epi16(matcher.Match(Load(from)), _mm_setzero_si128()));
      if (mask != 0) return from + __builtin_ctz(static_cast<unsigned>(mask));
      from += 8;
    }
    return matcher.Rest(from, end);
  }

  SSE2_FUNCTION static char16_t* Find(char16_t* from, char16_t* end, char16_t unit) {
    return FindMatch(from, end, UnitMatch{_mm_set1_epi16(static_cast<short>(unit)), unit});
  }

  SSE2_FUNCTION static char16_t* FindNameEnd(char16_t* from, char16_t* end) {
    return FindMatch(from, end,
                     NameEndMatch{_mm_set1_epi16(static_cast<short>(kSpace)),
                                  _mm_set1_epi16(static_cast<short>(kSlash)),
                                  _mm_set1_epi16(static_cast<short>(kGreater))});
  }
};
#endif

// Reads the attributes of a start tag whose name ends at `nameEnd`, a space
// or a "/" before the tag's ">" at `greater`, and ends the name there. True
// when the tag closes itself.
template <typename Scan>
bool ParseElementHead(char16_t* nameEnd, char16_t* const greater, XMLNode* element,
                      XMLPool* pool) {
  const char16_t ended = *nameEnd;
  *nameEnd = 0;
  if (ended != kSpace) return ended == kSlash;

  char16_t stopUnit = kSpace;
  char16_t* position = nameEnd + 1;
  while (position < greater) {
    while (position < greater && *position == kSpace) ++position;
    char16_t* attributeName = position;
    while (position < greater && !EndsAttributeName(*position)) ++position;
    char16_t* stop = position;
    stopUnit = stop < greater ? *stop : kGreater;
    char16_t* open = Scan::Find(stop, greater, kQuote);
    if (!open) return stopUnit == kSlash;
    char16_t* valueStart = open + 1;
    char16_t* close = Scan::Find(valueStart, greater, kQuote);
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

// The ">" of the tag whose "<" is at `less`, or null when there is none. A
// comment's is the one of the first "-->" behind its opening "<!--"; any
// other tag's is where TagEnd says.
template <typename Scan>
char16_t* TagClose(char16_t* less, char16_t* end) {
  char16_t* const content = less + 1;
  if (end - content > 6 && content[0] == kBang && content[1] == kDash && content[2] == kDash) {
    char16_t* const lastStart = end - 2;
    for (char16_t* dash = Scan::Find(content + 3, lastStart, kDash); dash;
         dash = Scan::Find(dash + 1, lastStart, kDash)) {
      if (dash[1] == kDash && dash[2] == kGreater) return dash + 2;
    }
    return nullptr;
  }
  return TagEnd([end](char16_t unit, char16_t* from) { return Scan::Find(from, end, unit); }, less);
}

// The pass itself. A tag that cannot be read (no ">", "<>", a comment that
// does not end) ends the parse as the end of the text does: whether it
// succeeded then depends on every element being closed.
template <typename Scan>
bool Parse(XMLNode* root, XMLPool* pool, char16_t* text, char16_t* const end) {
  char16_t* cursor = text;
  XMLNode* current = root;
  size_t depth = 0;
  while (cursor < end) {
    char16_t* const pending = cursor;
    char16_t* const less = Scan::Find(cursor, end, kLess);
    if (!less) break;
    char16_t* const content = less + 1;
    if (content == end) break;
    switch (*content) {
      case kBang: {
        char16_t* greater = TagClose<Scan>(less, end);
        if (!greater) return depth == 0;
        // "!", two units behind it, and two in front of the ">".
        if (greater - content < 5) return false;
        XMLNode* comment = Make<XMLNode>(pool, XMLNodeType::Comment, current);
        current->AppendChild(comment);
        comment->name = content + 3;
        greater[-2] = 0;
        cursor = greater + 1;
        break;
      }
      case kSlash: {
        char16_t* greater = TagClose<Scan>(less, end);
        if (!greater) return depth == 0;
        if (depth == 0) return false;
        // Below the root every open node is an element: its text is its
        // value when it has no child.
        if (!current->firstChild) {
          current->value = pending;
          *less = 0;
        }
        current = current->parent;
        --depth;
        cursor = greater + 1;
        break;
      }
      case kQuestion: {
        // A processing instruction, the declaration among them: passed over.
        char16_t* greater = TagClose<Scan>(less, end);
        if (!greater) return depth == 0;
        cursor = greater + 1;
        break;
      }
      default: {
        // A start tag: one scan finds where its name ends, and with it the
        // tag's end when no attribute follows. There is no ">" in front of
        // the name's end, so the first one behind it is where TagEnd says.
        char16_t* nameEnd = Scan::FindNameEnd(content, end);
        if (!nameEnd) return depth == 0;  // no ">" either
        char16_t* greater = nameEnd;
        if (*nameEnd != kGreater) {
          greater = Scan::Find(nameEnd + 1, end, kGreater);
          if (!greater) return depth == 0;
        } else if (nameEnd == content) {
          return depth == 0;  // "<>"
        }
        XMLNode* element = Make<XMLNode>(pool, XMLNodeType::Element, current);
        current->AppendChild(element);
        element->name = content;
        cursor = greater + 1;
        bool closesItself = false;
        if (nameEnd == greater) {
          *nameEnd = 0;
        } else {
          closesItself = ParseElementHead<Scan>(nameEnd, greater, element, pool);
        }
        if (!closesItself) {
          ++depth;
          current = element;
        }
        break;
      }
    }
  }
  return depth == 0;
}

// Each pass is flattened: every scan and every helper it calls is inlined
// into it, which an SSE2 scan can only be into a function compiled for SSE2.
__attribute__((flatten)) bool ParsePlain(XMLNode* root, XMLPool* pool, char16_t* text,
                                         char16_t* end) {
  return Parse<PlainScan>(root, pool, text, end);
}

#if XML_SSE2_PATH
SSE2_FUNCTION __attribute__((flatten)) bool ParseSSE2(XMLNode* root, XMLPool* pool, char16_t* text,
                                                      char16_t* end) {
  return Parse<SSE2Scan>(root, pool, text, end);
}
#endif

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
#if XML_SSE2_PATH
  if (kUseSSE2) return ParseSSE2(root, pool, text, end);
#endif
  return ParsePlain(root, pool, text, end);
}
