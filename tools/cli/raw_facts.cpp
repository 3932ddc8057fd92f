/*
 * Looks for a byte-order mark, checks bytes without a UTF-16 mark for UTF-8, and counts line ends
 * in one pass over units of one or two bytes. The results land in a RawFacts, from which
 * LineEndWords makes its wording without needing the bytes again.
 */
#include "raw_facts.h"

namespace cli {
namespace {

// Whether the bytes are UTF-8 throughout (the shortest forms, no surrogates).
bool IsUtf8(const uint8_t* bytes, size_t size) {
  for (size_t at = 0; at < size;) {
    const uint8_t lead = bytes[at];
    if (lead < 0x80) {
      ++at;
      continue;
    }
    size_t extra = 0;
    uint32_t point = 0, least = 0;
    // C0 and C1 could only begin overlong forms and F5 upwards only points past 10FFFF, so they
    // fall to the last branch along with stray continuation bytes.
    if (lead >= 0xC2 && lead <= 0xDF) {
      extra = 1, point = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      extra = 2, point = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      extra = 3, point = lead & 0x07, least = 0x10000;
    } else {
      return false;
    }
    // The loop keeps at below size, so the subtraction cannot wrap, and this test keeps the reads
    // below inside the buffer.
    if (size - at <= extra) return false;
    for (size_t i = 1; i <= extra; ++i) {
      if ((bytes[at + i] & 0xC0) != 0x80) return false;
      point = point << 6 | (bytes[at + i] & 0x3F);
    }
    // E0 9F BF, for example, decodes to 0x7FF, below the 0x800 that three bytes must reach, and is
    // refused.
    if (point < least || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return false;
    at += extra + 1;
  }
  return true;
}

}  // namespace

RawFacts ReadRawFacts(const uint8_t* bytes, size_t size) {
  RawFacts facts;
  size_t start = 0, unit = 1;
  bool bigEndian = false;
  if (size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
    facts.bom = "UTF-8";
    start = 3;
  } else if (size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
    facts.bom = facts.encoding = "UTF-16 LE";
    start = 2, unit = 2;
  } else if (size >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
    facts.bom = facts.encoding = "UTF-16 BE";
    start = 2, unit = 2, bigEndian = true;
  }
  // UTF-16 is known by its mark alone; an empty file passes as UTF-8.
  if (unit == 1 && !IsUtf8(bytes + start, size - start)) facts.encoding = "not UTF-8";
  auto at = [&](size_t index) -> uint32_t {
    const uint8_t* place = bytes + start + index * unit;
    return unit == 1 ? place[0] : bigEndian ? place[0] << 8 | place[1] : place[1] << 8 | place[0];
  };
  // The division leaves an odd last byte of a UTF-16 file out of the count.
  const size_t units = (size - start) / unit;
  for (size_t index = 0; index < units; ++index) {
    // The pair is tried first and its second unit skipped, so CR CR LF counts as one cr and one
    // crlf, with no lf.
    if (at(index) == '\r' && index + 1 < units && at(index + 1) == '\n') {
      ++facts.crlf;
      ++index;
    } else if (at(index) == '\r') {
      ++facts.cr;
    } else if (at(index) == '\n') {
      ++facts.lf;
    }
  }
  return facts;
}

std::string LineEndWords(const RawFacts& facts) {
  const int kinds = (facts.crlf > 0) + (facts.lf > 0) + (facts.cr > 0);
  if (kinds == 0) return "none";
  if (kinds == 1) return facts.crlf ? "CR LF" : facts.lf ? "LF" : "CR";
  std::string words = "mixed:";
  const char* separator = " ";
  auto add = [&](size_t count, const char* name) {
    if (count == 0) return;
    words += separator + std::to_string(count) + " " + name;
    separator = ", ";
  };
  add(facts.crlf, "CR LF");
  add(facts.lf, "LF");
  add(facts.cr, "CR");
  return words;
}

}  // namespace cli
