// One load, one end or one save of a parameter-shaped document (1 MiB
// unless told), ours or pugixml's in one of its modes, for callgrind, which
// then counts that function alone:
//   valgrind --tool=callgrind --toggle-collect='Measured*' instruction_counts load|end|save ours|utf8|wide [KiB]
// Everything the measured call does not count comes before it and leaves
// the heap as it found it, so that no merging of freed blocks is counted.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "../xml/xml.h"
#include "parameter_documents.h"
#include "pugixml_peer.h"

__attribute__((noinline)) XMLDocument* MeasuredLoad(const std::string& bytes) {
  auto* document = new XMLDocument;
  LoadLikeAFile(*document, bytes);
  return document;
}

__attribute__((noinline)) void MeasuredEnd(XMLDocument* document) { delete document; }

__attribute__((noinline)) size_t MeasuredSave(const XMLDocument& document) {
  XMLBytes bytes;
  EncodeDocument(document, XMLEncoding::UTF8BOM, bytes);
  return bytes.size;
}

__attribute__((noinline)) void* MeasuredPeerLoad(const PugixmlPeer& peer, const std::string& bytes) {
  return peer.load(bytes);
}

__attribute__((noinline)) void MeasuredPeerEnd(const PugixmlPeer& peer, void* document) {
  peer.free(document);
}

__attribute__((noinline)) size_t MeasuredPeerSave(const PugixmlPeer& peer, const void* document) {
  return peer.save(document);
}

int main(int argc, char** argv) {
  const char* task = argc > 1 ? argv[1] : "load";
  const char* which = argc > 2 ? argv[2] : "ours";
  const size_t kibibytes = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 1024;
  const std::string bytes = ParameterFileBytes(kibibytes << 10);
  const bool end = std::strcmp(task, "end") == 0, save = std::strcmp(task, "save") == 0;
  bool ok;
  if (std::strcmp(which, "ours") == 0) {
    XMLDocument* document = MeasuredLoad(bytes);
    ok = document->firstChild != nullptr;
    if (save) ok = ok && MeasuredSave(*document) > 0;
    if (end) {
      MeasuredEnd(document);
    } else {
      delete document;
    }
  } else {
    const PugixmlPeer& peer = std::strcmp(which, "wide") == 0 ? kPugixmlWide : kPugixmlUTF8;
    void* document = MeasuredPeerLoad(peer, bytes);
    ok = document != nullptr;
    if (save) ok = ok && MeasuredPeerSave(peer, document) > 0;
    if (end) {
      MeasuredPeerEnd(peer, document);
    } else {
      peer.free(document);
    }
  }
  std::printf("bytes %zu ok %d\n", bytes.size(), ok);
  return ok ? 0 : 1;
}
