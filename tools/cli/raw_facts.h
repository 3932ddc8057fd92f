// The bytes of the parameter file as they lie on the disk, for support:
// its byte-order mark, its encoding and its line ends, whatever the
// library makes of its content. A file edited by hand (a BOM dropped, the
// file saved as UTF-16, LF line ends) is told by these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace cli {

struct RawFacts {
  const char* bom = "none";       // "UTF-8", "UTF-16 LE", "UTF-16 BE" or "none"
  const char* encoding = "UTF-8";  // what the bytes are: "UTF-8", "UTF-16 LE", ..., "not UTF-8"
  // Line ends, counted in the file's own code units.
  size_t crlf = 0;
  size_t lf = 0;  // alone
  size_t cr = 0;  // alone
};

RawFacts ReadRawFacts(const uint8_t* bytes, size_t size);

// "CR LF", "LF", "none", "mixed: 3 CR LF, 1 LF" and the like.
std::string LineEndWords(const RawFacts& facts);

}  // namespace cli
