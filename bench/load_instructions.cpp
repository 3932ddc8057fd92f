// One load of the 1 MiB parameter-shaped document, ours or pugixml's, for
// callgrind, which then counts the instructions of that function alone:
//   valgrind --tool=callgrind --toggle-collect='Measured*' load_instructions [pugixml]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pugixml.hpp>

#include "../xml/xml.h"
#include "parameter_documents.h"

__attribute__((noinline)) bool MeasuredLoad(XMLDocument& document, const std::string& bytes) {
  uint8_t* raw = static_cast<uint8_t*>(std::malloc(bytes.size()));
  std::memcpy(raw, bytes.data(), bytes.size());
  return document.ParseBuffer(raw, static_cast<uint32_t>(bytes.size()));
}

__attribute__((noinline)) bool MeasuredPugixmlLoad(pugi::xml_document& document,
                                                   const std::string& bytes) {
  return document.load_buffer(bytes.data(), bytes.size(), pugi::parse_minimal | pugi::parse_comments,
                              pugi::encoding_auto);
}

int main(int argc, char** argv) {
  const std::string bytes = ParameterFileBytes(1 << 20);
  bool ok;
  if (argc > 1 && std::strcmp(argv[1], "pugixml") == 0) {
    pugi::xml_document document;
    ok = MeasuredPugixmlLoad(document, bytes);
  } else {
    XMLDocument document;
    ok = MeasuredLoad(document, bytes);
  }
  std::printf("bytes %zu loaded %d\n", bytes.size(), ok);
  return ok ? 0 : 1;
}
