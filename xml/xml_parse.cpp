// The markup parser: one forward pass over writable UTF-16 text that builds
// the tree in place. Names, values and comment texts point into the text,
// each ended by a NUL written over the delimiter behind it; nothing is
// copied, nothing decoded, and the tree is built without recursion.
//
// The pass is written once, over a scanner that finds units: the plain one
// reads four units a compare, the SSE2 one keeps masks of where the markup
// lies. The whole pass is compiled for each, so that the scans are inlined
// into it rather than called per tag, and the SSE2 one is taken when the
// CPU has SSE2.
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

// Each scan gives the first unit it looks for in [from, end), or null.
struct PlainScan {
  static char16_t* Find(char16_t* from, char16_t* end, char16_t unit) {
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
// Where the markup units lie, read 32 units at a time into bit masks, one
// bit a unit: "<", ">", and what ends an element's name. A parse's scans
// follow one another, each starting where the one before it ended, so a
// scan that reads the text itself must wait for the one before it; a scan
// of the masks only shifts a word already at hand. The units the parser
// writes over (with NULs) always lie in front of where the next scan
// starts, so the masks never need reading again. Other units, rarer in
// markup, are looked for in the text eight at a time.
class SSE2Scan {
 public:
  explicit SSE2Scan(char16_t* textEnd) : textEnd(textEnd) {}

  SSE2_FUNCTION char16_t* Find(char16_t* from, char16_t* end, char16_t unit) {
    if (unit == kLess) return FindMarked(from, end, kLessMarks);
    if (unit == kGreater) return FindMarked(from, end, kGreaterMarks);
    return FindUnit(from, end, unit);
  }

  SSE2_FUNCTION char16_t* FindNameEnd(char16_t* from, char16_t* end) {
    return FindMarked(from, end, kNameEndMarks);
  }

 private:
  enum Marks { kLessMarks, kGreaterMarks, kNameEndMarks, kMarkKinds };
  static constexpr size_t kWindow = 32;

  SSE2_FUNCTION static char16_t* FindUnit(char16_t* from, char16_t* end, char16_t unit) {
    const __m128i wanted = _mm_set1_epi16(static_cast<short>(unit));
    while (end - from >= 8) {
      __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
      int mask = _mm_movemask_epi8(_mm_cmpeq_epi16(units, wanted));
      if (mask != 0) return from + __builtin_ctz(static_cast<unsigned>(mask)) / 2;
      from += 8;
    }
    return PlainScan::Find(from, end, unit);
  }

  SSE2_FUNCTION char16_t* FindMarked(char16_t* from, char16_t* end, Marks kind) {
    while (from < end) {
      if (from < windowStart || from >= windowEnd) Read(from);
      const uint32_t bits = marks[kind] >> (from - windowStart);
      if (bits != 0) {
        char16_t* found = from + __builtin_ctz(bits);
        return found < end ? found : nullptr;
      }
      from = windowEnd;
    }
    return nullptr;
  }

  // One bit a unit of the window's 16: the compares packed into one byte a
  // unit, then their top bits.
  SSE2_FUNCTION static uint32_t Bits(__m128i low, __m128i high) {
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(low, high)));
  }

  // Makes the window start at `from`: 32 units, or what is left of the text.
  SSE2_FUNCTION void Read(char16_t* from) {
    windowStart = from;
    if (static_cast<size_t>(textEnd - from) < kWindow) {
      windowEnd = textEnd;
      marks[kLessMarks] = marks[kGreaterMarks] = marks[kNameEndMarks] = 0;
      for (uint32_t i = 0; from + i < textEnd; ++i) {
        const char16_t unit = from[i];
        marks[kLessMarks] |= uint32_t{unit == kLess} << i;
        marks[kGreaterMarks] |= uint32_t{unit == kGreater} << i;
        marks[kNameEndMarks] |= uint32_t{EndsElementName(unit) || unit == kGreater} << i;
      }
      return;
    }
    windowEnd = from + kWindow;
    const __m128i less = _mm_set1_epi16(static_cast<short>(kLess));
    const __m128i greater = _mm_set1_epi16(static_cast<short>(kGreater));
    const __m128i space = _mm_set1_epi16(static_cast<short>(kSpace));
    const __m128i slash = _mm_set1_epi16(static_cast<short>(kSlash));
    __m128i isLess[4], isGreater[4], endsName[4];
    for (int i = 0; i < 4; ++i) {
      const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 8 * i));
      isLess[i] = _mm_cmpeq_epi16(units, less);
      isGreater[i] = _mm_cmpeq_epi16(units, greater);
      endsName[i] = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(units, space), _mm_cmpeq_epi16(units, slash)),
                                 isGreater[i]);
    }
    marks[kLessMarks] = Bits(isLess[0], isLess[1]) | Bits(isLess[2], isLess[3]) << 16;
    marks[kGreaterMarks] = Bits(isGreater[0], isGreater[1]) | Bits(isGreater[2], isGreater[3]) << 16;
    marks[kNameEndMarks] = Bits(endsName[0], endsName[1]) | Bits(endsName[2], endsName[3]) << 16;
  }

  char16_t* const textEnd;
  // The window read last, [windowStart, windowEnd), and its masks: bit i
  // for the unit at windowStart + i.
  char16_t* windowStart = nullptr;
  char16_t* windowEnd = nullptr;
  uint32_t marks[kMarkKinds] = {};
};
#endif

// Reads the attributes of a start tag whose name ends at `nameEnd`, a space
// or a "/" before the tag's ">" at `greater`, and ends the name there. True
// when the tag closes itself.
template <typename Scan>
bool ParseElementHead(Scan& scan, char16_t* nameEnd, char16_t* const greater, XMLNode* element,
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
    char16_t* open = scan.Find(stop, greater, kQuote);
    if (!open) return stopUnit == kSlash;
    char16_t* valueStart = open + 1;
    char16_t* close = scan.Find(valueStart, greater, kQuote);
    if (!close) return false;
    XMLAttribute* attribute = Make<XMLAttribute>(pool);
    element->LinkAttribute(attribute);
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
char16_t* TagClose(Scan& scan, char16_t* less, char16_t* end) {
  char16_t* const content = less + 1;
  if (end - content > 6 && content[0] == kBang && content[1] == kDash && content[2] == kDash) {
    char16_t* const lastStart = end - 2;
    for (char16_t* dash = scan.Find(content + 3, lastStart, kDash); dash;
         dash = scan.Find(dash + 1, lastStart, kDash)) {
      if (dash[1] == kDash && dash[2] == kGreater) return dash + 2;
    }
    return nullptr;
  }
  return TagEnd([&scan, end](char16_t unit, char16_t* from) { return scan.Find(from, end, unit); }, less);
}

// The pass itself. A tag that cannot be read (no ">", "<>", a comment that
// does not end) ends the parse as the end of the text does: whether it
// succeeded then depends on every element being closed.
template <typename Scan>
bool Parse(Scan& scan, XMLNode* root, XMLPool* pool, char16_t* text, char16_t* const end) {
  char16_t* cursor = text;
  XMLNode* current = root;
  size_t depth = 0;
  while (cursor < end) {
    char16_t* const pending = cursor;
    char16_t* const less = scan.Find(cursor, end, kLess);
    if (!less) break;
    char16_t* const content = less + 1;
    if (content == end) break;
    switch (*content) {
      case kBang: {
        char16_t* greater = TagClose(scan, less, end);
        if (!greater) return depth == 0;
        // "!", two units behind it, and two in front of the ">".
        if (greater - content < 5) return false;
        XMLNode* comment = Make<XMLNode>(pool, XMLNodeType::Comment, current);
        comment->changed = false;
        current->LinkChild(comment);
        comment->name = content + 3;
        greater[-2] = 0;
        cursor = greater + 1;
        break;
      }
      case kSlash: {
        char16_t* greater = TagClose(scan, less, end);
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
        char16_t* greater = TagClose(scan, less, end);
        if (!greater) return depth == 0;
        cursor = greater + 1;
        break;
      }
      default: {
        // A start tag: one scan finds where its name ends, and with it the
        // tag's end when no attribute follows. There is no ">" in front of
        // the name's end, so the first one behind it is where TagEnd says.
        char16_t* nameEnd = scan.FindNameEnd(content, end);
        if (!nameEnd) return depth == 0;  // no ">" either
        char16_t* greater = nameEnd;
        if (*nameEnd != kGreater) {
          greater = scan.Find(nameEnd + 1, end, kGreater);
          if (!greater) return depth == 0;
        } else if (nameEnd == content) {
          return depth == 0;  // "<>"
        }
        XMLNode* element = Make<XMLNode>(pool, XMLNodeType::Element, current);
        element->changed = false;
        current->LinkChild(element);
        element->name = content;
        cursor = greater + 1;
        bool closesItself = false;
        if (nameEnd == greater) {
          *nameEnd = 0;
        } else {
          closesItself = ParseElementHead(scan, nameEnd, greater, element, pool);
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
  PlainScan scan;
  return Parse(scan, root, pool, text, end);
}

#if XML_SSE2_PATH
SSE2_FUNCTION __attribute__((flatten)) bool ParseSSE2(XMLNode* root, XMLPool* pool, char16_t* text,
                                                      char16_t* end) {
  SSE2Scan scan(end);
  return Parse(scan, root, pool, text, end);
}
#endif

}  // namespace

bool ParseMarkup(XMLNode* root, char16_t* text, uint32_t length) {
  // Nodes parsed into a document come from its pool, made at its first
  // parse and given back with its text; under any other root each node has
  // a block of its own.
  XMLPool* pool = nullptr;
  // The nodes are made unmarked: marking the root tells an encoding that
  // everything below it is to be written anew, and a document no longer
  // matches the bytes it was last encoded into.
  root->MarkChanged();
  if (root->type == XMLNodeType::Document) {
    XMLDocument* document = static_cast<XMLDocument*>(root);
    document->encodedInto = nullptr;
    document->TopLevelChanged();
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
