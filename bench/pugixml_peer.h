// pugixml as the benchmarks' peer, in its two builds from the same source:
// UTF-8, its default, which keeps the file's bytes as its text, and wide
// (PUGIXML_WCHAR_MODE), which widens them to wchar_t as our tree widens them
// to UTF-16 and so does the same work. The two builds live in one program
// under two namespaces (bench/CMakeLists.txt), and the programs reach each
// through this table alone.
#pragma once

#include <cstddef>
#include <string>

struct PugixmlPeer {
  const char* name;
  // A document parsed from `bytes` (any encoding, told by its mark) with the
  // fastest parse that keeps elements, attributes, text and comments; null
  // when it does not parse.
  void* (*load)(const std::string& bytes);
  // The document's end: its nodes and text given back.
  void (*free)(void* document);
  // The bytes of its text form, UTF-8 with a mark, tab-indented, as ours.
  size_t (*save)(const void* document);
  // The routines every later block of this build comes from and goes to.
  void (*countMemory)(void* (*allocate)(size_t), void (*release)(void*));
};

extern const PugixmlPeer kPugixmlUTF8;
extern const PugixmlPeer kPugixmlWide;
