// One build of the peer table; compiled once as is and once with
// PUGIXML_WCHAR_MODE, beside the pugixml build of the same mode.
#include "pugixml_peer.h"

#include <pugixml.hpp>

namespace {

// Entities and line ends stay as written: "&amp;" remains five characters of text.
constexpr unsigned kParseFlags = pugi::parse_minimal | pugi::parse_comments;

struct StringWriter : pugi::xml_writer {
  std::string text;
  // pugixml hands over its output in pieces, so they are joined here; the size is in bytes in the
  // wide build too.
  void write(const void* data, size_t size) override {
    text.append(static_cast<const char*>(data), size);
  }
};

// The parser works on its own copy, so the string need not outlive the call.
void* Load(const std::string& bytes) {
  auto* document = new pugi::xml_document;
  if (document->load_buffer(bytes.data(), bytes.size(), kParseFlags, pugi::encoding_auto)) return document;
  delete document;
  return nullptr;
}

void Free(void* document) { delete static_cast<pugi::xml_document*>(document); }

size_t Save(const void* document) {
  StringWriter writer;
  static_cast<const pugi::xml_document*>(document)->save(
      writer, PUGIXML_TEXT("\t"), pugi::format_default | pugi::format_write_bom, pugi::encoding_utf8);
  return writer.text.size();
}

// Set these while no document of this build lives: a block from the old allocate would otherwise
// go to the new release.
void CountMemory(void* (*allocate)(size_t), void (*release)(void*)) {
  pugi::set_memory_management_functions(allocate, release);
}

}  // namespace

#ifdef PUGIXML_WCHAR_MODE
extern const PugixmlPeer kPugixmlWide = {"pugixml wide", Load, Free, Save, CountMemory};
#else
extern const PugixmlPeer kPugixmlUTF8 = {"pugixml UTF-8", Load, Free, Save, CountMemory};
#endif
