// Encoding: the byte-order mark, the declaration and the text form, measured
// first and then written into one block of their size. Encoding a document
// again into the bytes that hold its last encoding writes anew only the
// top-level children changed since, and moves the bytes of the others to
// where they belong now.
#include <cstring>
#include <utility>
#include <vector>

#include "text_form_encodings.h"

namespace {

struct Line {
  const char16_t* wide;
  const char* narrow;
  size_t length;
};

#define SAVE_LINE(text) Line{u"" text, "" text, sizeof("" text) - 1}
const Line kDeclarationUTF8 = SAVE_LINE("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n");
const Line kDeclarationUTF16 = SAVE_LINE("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n");
#undef SAVE_LINE

// The byte-order mark is this character in the file's own encoding.
constexpr char16_t kMark[] = u"\uFEFF";

// The loader takes sizes of 32 bits: a larger file could not be read back.
constexpr uint64_t kMaxFileBytes = 0xFFFFFFFFull;

// A top-level child in the new bytes, and where its bytes stand in the old
// block when they are kept. Every place is below kMaxFileBytes.
struct Placed {
  const XMLNode* node;
  uint32_t start;
  uint32_t length;
  uint32_t oldStart;
  bool kept;
};

// Clears `changed` on `top` and the marked nodes below it; below a node
// that is not marked, none is.
void ClearMarks(const XMLNode& top) {
  const XMLNode* node = &top;
  for (;;) {
    const bool down = node->changed && node->firstChild;
    node->changed = false;
    if (down) {
      node = node->firstChild;
      continue;
    }
    for (;;) {
      if (node == &top) return;
      if (node->nextSibling) {
        node = node->nextSibling;
        break;
      }
      node = node->parent;
    }
  }
}

// The kept bytes of `placed`, from `from` to `to` (the same block or
// another), a run of neighbours that move together at a time. In one block,
// bytes that go to the front move first, front to back, and those that go to
// the back then, back to front, so that no move writes over kept bytes that
// have yet to move.
void MoveKept(const std::vector<Placed>& placed, const uint8_t* from, uint8_t* to) {
  auto moveRuns = [&](bool forward) {
    const size_t count = placed.size();
    for (size_t step = 0; step < count;) {
      const size_t first = forward ? step : count - 1 - step;
      const Placed& head = placed[first];
      ++step;
      if (!head.kept) continue;
      const bool toFront = head.start <= head.oldStart;
      if (from == to && toFront != forward) continue;
      // Grows the run over each kept neighbour that moves as far: its bytes
      // lie beside the run's in both blocks.
      uint32_t start = head.start, oldStart = head.oldStart, length = head.length;
      while (step < count) {
        const Placed& next = placed[forward ? step : count - 1 - step];
        if (!next.kept || next.start - next.oldStart != head.start - head.oldStart) break;
        if (!forward) {
          start = next.start;
          oldStart = next.oldStart;
        }
        length += next.length;
        ++step;
      }
      if (from != to || start != oldStart) std::memmove(to + start, from + oldStart, length);
    }
  };
  moveRuns(true);
  if (from == to) moveRuns(false);
}

// Refused before any memory is spent when the bytes would be too many. The
// bytes of a child that is not marked changed come from the last encoding
// when `bytes` holds that of this document, in this encoding.
template <typename Encoding>
bool Encode(const XMLDocument& document, XMLEncoding encoding, bool withMark,
            const Line& declaration, XMLBytes& bytes, const XMLBytes* const keptBy) {
  auto header = [&](auto& sink) {
    if (withMark) sink.Text(kMark);
    sink.Literal(declaration.wide, declaration.narrow, declaration.length);
  };
  const uint64_t headerSize = textform::Measure<Encoding>(header);
  const bool reuse = keptBy == &bytes && bytes.document == &document &&
                     bytes.encoding == encoding && bytes.data;
  std::vector<Placed> placed;
  placed.reserve(bytes.pieces.size() + 1);
  // From here on the pieces tell nothing until the block holds what they
  // will say: a failure midway leaves none.
  std::vector<XMLBytes::Piece> pieces;
  pieces.swap(bytes.pieces);
  bytes.document = nullptr;

  // The kept pieces are in the order of the children they hold: a child's
  // is looked for behind the last one found.
  size_t unmatched = 0;
  uint64_t size = headerSize;
  for (const XMLNode* child = document.firstChild; child; child = child->nextSibling) {
    Placed place{child, static_cast<uint32_t>(size), 0, 0, false};
    if (reuse && !child->changed) {
      for (size_t i = unmatched; i < pieces.size(); ++i) {
        if (pieces[i].node != child) continue;
        place.oldStart = i ? pieces[i - 1].end : static_cast<uint32_t>(headerSize);
        place.length = pieces[i].end - place.oldStart;
        place.kept = true;
        unmatched = i + 1;
        break;
      }
    }
    uint64_t length = place.length;
    if (!place.kept) {
      length = textform::Measure<Encoding>([&](auto& sink) { textform::Walk(*child, 0, sink); });
      // Cleared on the way, while the node is at hand: a failure later
      // leaves the document with no kept bytes, and the next encoding
      // takes none.
      if (child->changed) ClearMarks(*child);
    }
    size += length;
    if (size > kMaxFileBytes || size > SIZE_MAX) return false;
    place.length = static_cast<uint32_t>(length);
    placed.push_back(place);
  }

  if (size <= bytes.capacity && size >= bytes.capacity / 2) {
    if (reuse) MoveKept(placed, bytes.data, bytes.data);
  } else {
    XMLBytes fresh;
    fresh.data = static_cast<uint8_t*>(platform::AllocateBlock(static_cast<size_t>(size)));
    fresh.capacity = static_cast<size_t>(size);
    if (reuse) MoveKept(placed, bytes.data, fresh.data);
    std::swap(bytes.data, fresh.data);  // the old block goes with `fresh`
    std::swap(bytes.capacity, fresh.capacity);
  }
  textform::Write<Encoding>(header, bytes.data);
  for (const Placed& place : placed) {
    if (place.kept) continue;
    textform::Write<Encoding>([&](auto& sink) { textform::Walk(*place.node, 0, sink); },
                              bytes.data + place.start);
  }
  bytes.size = static_cast<size_t>(size);

  pieces.resize(placed.size());
  for (size_t i = 0; i < placed.size(); ++i) {
    pieces[i] = XMLBytes::Piece{placed[i].node, placed[i].start + placed[i].length};
  }
  pieces.swap(bytes.pieces);
  bytes.document = &document;
  bytes.encoding = encoding;
  return true;
}

}  // namespace

bool EncodeDocument(const XMLDocument& document, XMLEncoding encoding, XMLBytes& bytes) {
  // Whatever happens now, the marks are no longer those of another block.
  const XMLBytes* const keptBy = document.encodedInto;
  document.encodedInto = nullptr;
  bool encoded = false;
  switch (encoding) {
    case XMLEncoding::UTF8BOM:
      encoded = Encode<textform::UTF8>(document, encoding, true, kDeclarationUTF8, bytes, keptBy);
      break;
    case XMLEncoding::UTF8:
      encoded = Encode<textform::UTF8>(document, encoding, false, kDeclarationUTF8, bytes, keptBy);
      break;
    case XMLEncoding::UTF16LE:
      encoded = Encode<textform::UTF16<true>>(document, encoding, true, kDeclarationUTF16,
                                                     bytes, keptBy);
      break;
    case XMLEncoding::UTF16BE:
      encoded = Encode<textform::UTF16<false>>(document, encoding, true, kDeclarationUTF16,
                                                      bytes, keptBy);
      break;
    default:
      break;
  }
  if (encoded) {
    document.changed = false;
    document.encodedInto = &bytes;
  }
  return encoded;
}
