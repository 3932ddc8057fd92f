// The library's one UTF-16 to UTF-8 encoder, as a counter and a writer that
// take the same walk over the units: the counter says exactly how many bytes
// the writer will put down, so that a caller can take a block of that size
// and the writer needs no checks on the way. Every 16-bit unit gets a form of
// its own; surrogates are not paired, so the decoder reads the same units
// back. Private to the XML library.
#pragma once

#include <cstddef>
#include <cstdint>

#include "../platform/utf8_form.h"

namespace utf8 {

// The walk hands each sink ASCII units by their place in the current run
// (Ascii), then the run's length (Advance), and any other unit by Unit.
struct Counter {
  uint64_t bytes = 0;
  void Ascii(size_t, uint32_t) {}
  void Advance(size_t units) { bytes += units; }
  void Unit(uint32_t unit) { bytes += platform::UTF8FormLength(unit); }
};

struct Writer {
  uint8_t* out;
  void Ascii(size_t place, uint32_t unit) { out[place] = static_cast<uint8_t>(unit); }
  void Advance(size_t units) { out += units; }
  void Unit(uint32_t unit) { out = platform::WriteUTF8Form(unit, out); }
};

// Units in one run of ASCII: the loop over a run is unrolled whole.
constexpr size_t kRun = 16;

// ASCII, and not the terminator.
inline bool IsAsciiUnit(uint32_t unit) { return unit - 1u < 0x7Fu; }

// A NUL-ended text through `sink`, the terminator left out. ASCII, the bulk
// of any parameter file, goes in runs of up to kRun units, one compare each
// and one step of the position per run; a unit is read only once the one
// before it is known not to end the text. The sink goes by value, so that
// it stays in registers: a byte written through the writer could otherwise
// be the writer's own place in memory.
template <typename Sink>
Sink EncodeText(const char16_t* text, Sink sink) {
  for (;;) {
    size_t run = 0;
    while (run < kRun && IsAsciiUnit(text[run])) {
      sink.Ascii(run, text[run]);
      ++run;
    }
    sink.Advance(run);
    text += run;
    if (run == kRun) continue;
    const uint32_t unit = *text++;
    if (unit == 0) return sink;
    sink.Unit(unit);
  }
}

}  // namespace utf8
