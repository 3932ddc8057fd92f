// One load or one save of the 1 MiB parameter-shaped document, ours or
// pugixml's, for callgrind, which then counts that function alone:
//   valgrind --tool=callgrind --toggle-collect='Measured*' instruction_counts load|save ours|pugixml [KiB]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pugixml.hpp>
#include <string>

#include "../xml/xml.h"
#include "parameter_documents.h"

namespace {

struct StringWriter : pugi::xml_writer {
  std::string text;
  void write(const void* data, size_t size) override {
    text.append(static_cast<const char*>(data), size);
  }
};

constexpr unsigned kPugixmlFlags = pugi::parse_minimal | pugi::parse_comments;

}  // namespace

__attribute__((noinline)) bool MeasuredLoad(XMLDocument& document, const std::string& bytes) {
  return LoadLikeAFile(document, bytes);
}

__attribute__((noinline)) bool MeasuredPugixmlLoad(pugi::xml_document& document,
                                                   const std::string& bytes) {
  return document.load_buffer(bytes.data(), bytes.size(), kPugixmlFlags, pugi::encoding_auto);
}

__attribute__((noinline)) size_t MeasuredSave(const XMLDocument& document) {
  XMLBytes bytes;
  EncodeDocument(document, XMLEncoding::UTF8BOM, bytes);
  return bytes.size;
}

__attribute__((noinline)) size_t MeasuredPugixmlSave(const pugi::xml_document& document) {
  StringWriter writer;
  document.save(writer, "\t", pugi::format_default | pugi::format_write_bom, pugi::encoding_utf8);
  return writer.text.size();
}

int main(int argc, char** argv) {
  const bool save = argc > 1 && std::strcmp(argv[1], "save") == 0;
  const bool pugixml = argc > 2 && std::strcmp(argv[2], "pugixml") == 0;
  const size_t kibibytes = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 1024;
  const std::string bytes = ParameterFileBytes(kibibytes << 10);
  bool ok;
  if (pugixml) {
    pugi::xml_document document;
    ok = save ? (document.load_buffer(bytes.data(), bytes.size(), kPugixmlFlags), MeasuredPugixmlSave(document) > 0)
              : MeasuredPugixmlLoad(document, bytes);
  } else {
    XMLDocument document;
    ok = save ? (MeasuredLoad(document, bytes), MeasuredSave(document) > 0) : MeasuredLoad(document, bytes);
  }
  std::printf("bytes %zu ok %d\n", bytes.size(), ok);
  return ok ? 0 : 1;
}
