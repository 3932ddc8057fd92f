// The text form in bytes: what each encoding makes of texts, markup and
// tabs, and the one way every text form is produced, by the serializer and
// by saving alike: measured exactly first, then written into a block of that
// size with no check on the way. Private to the XML library.
#pragma once

#include <cstring>

#include "text_form_walk.h"
#include "utf8_encoder.h"

namespace textform {

// Markup and tabs are ASCII: one byte each.
struct UTF8 {
  static constexpr uint64_t kAsciiBytes = 1;
  static uint64_t TextBytes(const char16_t* text) {
    return utf8::EncodeText(text, utf8::Counter{}).bytes;
  }
  static uint8_t* PutText(const char16_t* text, uint8_t* out) {
    return utf8::EncodeText(text, utf8::Writer{out}).out;
  }
  static uint8_t* PutAscii(const char16_t*, const char* narrow, size_t length, uint8_t* out) {
    std::memcpy(out, narrow, length);
    return out + length;
  }
  static uint8_t* PutTabs(size_t count, uint8_t* out) {
    // Mostly none or one level, where a call to memset costs more than the tab.
    if (count == 1) {
      *out = '\t';
    } else if (count > 1) {
      std::memset(out, '\t', count);
    }
    return out + count;
  }
};

constexpr bool kLittleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

// Units in the order asked; in the machine's own order they are copied whole.
template <bool kLittle>
struct UTF16 {
  static constexpr uint64_t kAsciiBytes = 2;
  static uint64_t TextBytes(const char16_t* text) { return 2 * uint64_t{TextLength(text)}; }
  static uint8_t* PutText(const char16_t* text, uint8_t* out) {
    return PutUnits(text, TextLength(text), out);
  }
  static uint8_t* PutAscii(const char16_t* wide, const char*, size_t length, uint8_t* out) {
    return PutUnits(wide, length, out);
  }
  static uint8_t* PutTabs(size_t count, uint8_t* out) {
    for (size_t i = 0; i < count; ++i) out = PutUnits(u"\t", 1, out);
    return out;
  }
  static uint8_t* PutUnits(const char16_t* units, size_t count, uint8_t* out) {
    if (kLittle == kLittleEndian) {
      std::memcpy(out, units, count * 2);
      return out + count * 2;
    }
    for (size_t i = 0; i < count; ++i, out += 2) {
      out[kLittle ? 0 : 1] = static_cast<uint8_t>(units[i] & 0xFF);
      out[kLittle ? 1 : 0] = static_cast<uint8_t>(units[i] >> 8);
    }
    return out;
  }
};

// Wide text in memory, as the serializer appends it.
using NativeUTF16 = UTF16<kLittleEndian>;

template <typename Encoding>
struct Measurer {
  uint64_t bytes = 0;
  void Text(const char16_t* text) { bytes += Encoding::TextBytes(text); }
  void Literal(const char16_t*, const char*, size_t length) { bytes += Encoding::kAsciiBytes * length; }
  void Indent(int64_t depth) { bytes += Encoding::kAsciiBytes * static_cast<uint64_t>(depth); }
};

template <typename Encoding>
struct Writer {
  uint8_t* out;
  void Text(const char16_t* text) { out = Encoding::PutText(text, out); }
  void Literal(const char16_t* wide, const char* narrow, size_t length) {
    out = Encoding::PutAscii(wide, narrow, length, out);
  }
  void Indent(int64_t depth) { out = Encoding::PutTabs(static_cast<size_t>(depth), out); }
};

// `put(sink)` writes a text form into any sink. Measure says how many bytes
// it takes in `Encoding`; Write puts them at `block`, which must have room.
template <typename Encoding, typename Put>
uint64_t Measure(Put put) {
  Measurer<Encoding> measurer;
  put(measurer);
  return measurer.bytes;
}

// Where the bytes written end.
template <typename Encoding, typename Put>
uint8_t* Write(Put put, uint8_t* block) {
  Writer<Encoding> writer{block};
  put(writer);
  return writer.out;
}

}  // namespace textform
