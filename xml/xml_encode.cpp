// Encoding: the byte-order mark, the declaration and the text form, measured
// first and then written into one block of their size. Encoding a document
// again into the bytes that hold its last encoding writes anew only the
// top-level children changed since, and moves the bytes of the others to
// where they belong now.
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "text_form_encodings.h"
#include "tree_walk.h"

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

// Where a top-level child's bytes stand in the old block, or kFresh when
// they are encoded anew.
constexpr uint32_t kFresh = UINT32_MAX;

// Clears `changed` on `top` and the marked nodes below it; below a node
// that is not marked, none is.
void ClearMarks(const XMLNode& top) {
  xmlwalk::WalkTree(
      top, 0,
      [](const XMLNode& node, int64_t) {
        const bool down = node.changed;
        node.changed = false;
        return down;
      },
      [](const XMLNode&, int64_t) {});
}

// The kept bytes from `from` to `to` (the same block or another), a run of
// neighbours that move together at a time; `pieces` says where each child's
// bytes belong, `old` where they stand. In one block, bytes that go to the
// front move first, front to back, and those that go to the back then, back
// to front, so that no move writes over kept bytes that have yet to move.
void MoveKept(const std::vector<XMLBytes::Piece>& pieces, const std::vector<uint32_t>& old,
              uint32_t headerSize, const uint8_t* from, uint8_t* to) {
  const size_t count = pieces.size();
  auto startOf = [&](size_t i) { return i ? pieces[i - 1].end : headerSize; };
  auto moveRuns = [&](bool forward) {
    for (size_t step = 0; step < count;) {
      const size_t first = forward ? step : count - 1 - step;
      ++step;
      if (old[first] == kFresh) continue;
      const uint32_t shift = startOf(first) - old[first];  // modulo 2^32, as the places
      const bool toFront = startOf(first) <= old[first];
      if (from == to && toFront != forward) continue;
      // Grows the run over each kept neighbour that moves as far: its bytes
      // lie beside the run's in both blocks.
      size_t low = first, high = first;
      while (step < count) {
        const size_t next = forward ? step : count - 1 - step;
        if (old[next] == kFresh || startOf(next) - old[next] != shift) break;
        (forward ? high : low) = next;
        ++step;
      }
      const uint32_t start = startOf(low);
      const uint32_t length = pieces[high].end - start;
      if (from != to || shift != 0) std::memmove(to + start, from + old[low], length);
    }
  };
  moveRuns(true);
  if (from == to) moveRuns(false);
}

// The top-level children noted changed since the last encoding, taken from
// the document as an encoding starts. A child is noted when it is first
// marked, and only an encoding clears its mark, so each is noted once.
struct NotedTops {
  static constexpr int kMax = 4;
  const XMLNode* nodes[kMax];
  int count = 0;
  bool overflow = false;
};

// Encodes again in place, into the kept bytes of this document, where its
// top level is as it was then (the same children, in the same order) and
// every child changed since is noted: those alone are measured and
// written, and the runs of kept bytes between them moved, with no look at
// the other children. False, with nothing touched, where that does not hold
// or the block has no room for the new bytes: the general way takes over.
template <typename Encoding>
bool EncodeNotedInPlace(const XMLDocument& document, const NotedTops& noted, uint32_t headerSize,
                        XMLBytes& bytes) {
  if (noted.overflow || bytes.topLevelVersion != document.TopLevelVersion()) return false;
  std::vector<XMLBytes::Piece>& pieces = bytes.pieces;
  struct Change {
    size_t index;      // among the pieces
    uint32_t oldStart;
    uint64_t length;   // of its new bytes
  };
  Change changes[NotedTops::kMax];
  int count = 0;
  // In the pieces' order, so in the children's.
  for (size_t i = 0; i < pieces.size() && count < noted.count; ++i) {
    if (std::find(noted.nodes, noted.nodes + noted.count, pieces[i].node) != noted.nodes + noted.count) {
      changes[count++] = Change{i, i ? pieces[i - 1].end : headerSize, 0};
    }
  }
  // The run of kept bytes behind change c, up to the next change or the
  // end, moves by what the changes up to c added.
  int64_t shifts[NotedTops::kMax];
  int64_t shift = 0;
  for (int c = 0; c < count; ++c) {
    const XMLNode& child = *pieces[changes[c].index].node;
    changes[c].length =
        textform::Measure<Encoding>([&](auto& sink) { textform::Walk(child, 0, sink); });
    shift += static_cast<int64_t>(changes[c].length) -
             static_cast<int64_t>(pieces[changes[c].index].end - changes[c].oldStart);
    shifts[c] = shift;
  }
  const int64_t size = static_cast<int64_t>(bytes.size) + shift;
  if (size < 0 || static_cast<uint64_t>(size) > kMaxFileBytes ||
      static_cast<uint64_t>(size) > bytes.capacity ||
      static_cast<uint64_t>(size) < bytes.capacity / 2) {
    return false;
  }
  // Runs that go to the front move first, front to back, then those that go
  // to the back, back to front, so that no move writes over kept bytes that
  // have yet to move.
  auto runStart = [&](int c) { return pieces[changes[c].index].end; };
  auto runEnd = [&](int c) {
    return c + 1 < count ? changes[c + 1].oldStart : static_cast<uint32_t>(bytes.size);
  };
  auto moveRun = [&](int c) {
    std::memmove(bytes.data + runStart(c) + shifts[c], bytes.data + runStart(c),
                 runEnd(c) - runStart(c));
  };
  for (int c = 0; c < count; ++c) {
    if (shifts[c] < 0) moveRun(c);
  }
  for (int c = count - 1; c >= 0; --c) {
    if (shifts[c] > 0) moveRun(c);
  }
  // The pieces' ends, front to back: a changed child's from the end before
  // it, the others' by their run's move.
  for (int c = 0; c < count; ++c) {
    const size_t index = changes[c].index;
    const size_t next = c + 1 < count ? changes[c + 1].index : pieces.size();
    const uint32_t start = index ? pieces[index - 1].end : headerSize;
    pieces[index].end = static_cast<uint32_t>(start + changes[c].length);
    for (size_t i = index + 1; i < next; ++i) {
      pieces[i].end = static_cast<uint32_t>(pieces[i].end + shifts[c]);
    }
    const XMLNode& child = *pieces[index].node;
    textform::Write<Encoding>([&](auto& sink) { textform::Walk(child, 0, sink); },
                              bytes.data + start);
    ClearMarks(child);
  }
  bytes.size = static_cast<size_t>(size);
  return true;
}

// Refused before any memory is spent when the bytes would be too many. The
// bytes of a child that is not marked changed come from the last encoding
// when `bytes` holds that of this document, in this encoding.
template <typename Encoding>
bool Encode(const XMLDocument& document, XMLEncoding encoding, bool withMark,
            const Line& declaration, XMLBytes& bytes, const XMLBytes* const keptBy,
            const NotedTops& noted) {
  auto header = [&](auto& sink) {
    if (withMark) sink.Text(kMark);
    sink.Literal(declaration.wide, declaration.narrow, declaration.length);
  };
  const uint32_t headerSize = static_cast<uint32_t>(textform::Measure<Encoding>(header));
  const bool reuse = keptBy == &bytes && bytes.document == &document &&
                     bytes.encoding == encoding && bytes.data;
  if (reuse && EncodeNotedInPlace<Encoding>(document, noted, headerSize, bytes)) return true;
  // From here on the old pieces tell nothing until the block holds what the
  // new ones will say: a failure midway leaves none.
  std::vector<XMLBytes::Piece> oldPieces;
  oldPieces.swap(bytes.pieces);
  bytes.document = nullptr;
  std::vector<XMLBytes::Piece> pieces;
  pieces.swap(bytes.sparePieces);
  pieces.clear();
  std::vector<uint32_t> old;  // for each child, where its bytes stand in the block
  old.swap(bytes.oldStarts);
  old.clear();
  uint64_t size = headerSize;
  if (reuse) {
    // As many children as last time, but for one added.
    pieces.reserve(oldPieces.size() + 1);
    old.reserve(oldPieces.size() + 1);
    // The old pieces are in the order of the children they hold: a child's
    // is looked for behind the last one found.
    size_t unmatched = 0;
    for (const XMLNode* child = document.firstChild; child; child = child->nextSibling) {
      uint32_t oldStart = kFresh;
      uint64_t length = 0;
      if (!child->changed) {
        for (size_t i = unmatched; i < oldPieces.size(); ++i) {
          if (oldPieces[i].node != child) continue;
          oldStart = i ? oldPieces[i - 1].end : headerSize;
          length = oldPieces[i].end - oldStart;
          unmatched = i + 1;
          break;
        }
      }
      if (oldStart == kFresh) {
        length = textform::Measure<Encoding>([&](auto& sink) { textform::Walk(*child, 0, sink); });
        // Cleared on the way, while the node is at hand: a failure later
        // leaves the document with no kept bytes, and the next encoding
        // takes none.
        if (child->changed) ClearMarks(*child);
      }
      size += length;
      if (size > kMaxFileBytes) return false;
      pieces.push_back(XMLBytes::Piece{child, static_cast<uint32_t>(size)});
      old.push_back(oldStart);
    }
  } else {
    // Everything anew, in one walk to measure, which counts the children
    // for their pieces, and one to write.
    size_t count = 0;
    size += textform::Measure<Encoding>([&](auto& sink) {
      for (const XMLNode* child = document.firstChild; child; child = child->nextSibling) {
        textform::Walk(*child, 0, sink);
        ++count;
      }
    });
    if (size > kMaxFileBytes || size > SIZE_MAX) return false;
    pieces.reserve(count);
  }

  if (size <= bytes.capacity && size >= bytes.capacity / 2) {
    if (reuse) MoveKept(pieces, old, headerSize, bytes.data, bytes.data);
  } else {
    // A block that grows once is likely to grow again (a set that adds a
    // key, a time that gains a digit): room for a little more spares the
    // next save a fresh block and a copy of every byte.
    const uint64_t room = reuse ? std::min<uint64_t>(size + size / 16, kMaxFileBytes) : size;
    XMLBytes fresh;
    fresh.data = static_cast<uint8_t*>(platform::AllocateBlock(static_cast<size_t>(room)));
    fresh.capacity = static_cast<size_t>(room);
    if (reuse) MoveKept(pieces, old, headerSize, bytes.data, fresh.data);
    std::swap(bytes.data, fresh.data);  // the old block goes with `fresh`
    std::swap(bytes.capacity, fresh.capacity);
  }
  // Until the last byte is down the block holds nothing whole; a full
  // encoding that runs out of memory for its pieces midway leaves it so.
  bytes.size = 0;
  textform::Write<Encoding>(header, bytes.data);
  if (reuse) {
    for (size_t i = 0; i < pieces.size(); ++i) {
      if (old[i] != kFresh) continue;
      textform::Write<Encoding>([&](auto& sink) { textform::Walk(*pieces[i].node, 0, sink); },
                                bytes.data + (i ? pieces[i - 1].end : headerSize));
    }
  } else {
    // Each child's end taken as it is written.
    uint8_t* out = bytes.data + headerSize;
    for (const XMLNode* child = document.firstChild; child; child = child->nextSibling) {
      out = textform::Write<Encoding>([&](auto& sink) { textform::Walk(*child, 0, sink); }, out);
      if (child->changed) ClearMarks(*child);
      pieces.push_back(XMLBytes::Piece{child, static_cast<uint32_t>(out - bytes.data)});
    }
  }
  bytes.size = static_cast<size_t>(size);
  pieces.swap(bytes.pieces);
  oldPieces.swap(bytes.sparePieces);
  old.swap(bytes.oldStarts);
  bytes.topLevelVersion = document.TopLevelVersion();
  bytes.document = &document;
  bytes.encoding = encoding;
  return true;
}

}  // namespace

bool EncodeDocument(const XMLDocument& document, XMLEncoding encoding, XMLBytes& bytes) {
  // Whatever happens now, the marks are no longer those of another block.
  const XMLBytes* const keptBy = document.encodedInto;
  document.encodedInto = nullptr;
  // The children marked since the last encoding; from now on the document
  // notes those marked after this one.
  NotedTops noted;
  static_assert(NotedTops::kMax == XMLDocument::kNotedTopsMax);
  noted.overflow = document.notedTopsOverflow;
  noted.count = document.notedTopCount;
  std::copy(document.notedTops, document.notedTops + noted.count, noted.nodes);
  document.notedTopCount = 0;
  document.notedTopsOverflow = false;
  bool encoded = false;
  switch (encoding) {
    case XMLEncoding::UTF8BOM:
      encoded = Encode<textform::UTF8>(document, encoding, true, kDeclarationUTF8, bytes, keptBy, noted);
      break;
    case XMLEncoding::UTF8:
      encoded = Encode<textform::UTF8>(document, encoding, false, kDeclarationUTF8, bytes, keptBy, noted);
      break;
    case XMLEncoding::UTF16LE:
      encoded = Encode<textform::UTF16<true>>(document, encoding, true, kDeclarationUTF16,
                                                     bytes, keptBy, noted);
      break;
    case XMLEncoding::UTF16BE:
      encoded = Encode<textform::UTF16<false>>(document, encoding, true, kDeclarationUTF16,
                                                      bytes, keptBy, noted);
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
