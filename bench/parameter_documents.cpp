#include "parameter_documents.h"

#include <cstring>
#include <string>

#include "../api/setters.h"
#include "../xml/xml.h"

bool LoadLikeAFile(XMLDocument& document, const std::string& bytes) {
  uint8_t* block = static_cast<uint8_t*>(platform::AllocateBlock(2 * bytes.size() + 1));
  std::memcpy(block + bytes.size(), bytes.data(), bytes.size());
  return document.ParseBlock(block, static_cast<uint32_t>(bytes.size()), true);
}

// Written as text into one block reserved up front, in the form the saver
// writes: a generator that built a tree and encoded it would leave freed
// blocks in the C runtime's heap, and the first large request of the
// measured load would then pay for merging them.
std::string ParameterFileBytes(size_t targetBytes) {
  static const char* const kCodes[] = {"QX", "ZUL", "KOV", "YAN"};
  // The longest group, so that the last one fits the reservation too.
  constexpr size_t kGroupBytes = 256;
  std::string text;
  text.reserve(targetBytes + kGroupBytes);
  text.append("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n");
  for (size_t group = 0; text.size() < targetBytes; ++group) {
    if (group % 16 == 0) text.append("<!-- products installed by setup -->\r\n");
    const char* code = kCodes[group % 4];
    text.append("<").append(code).append(group % 8 == 0 ? " version=\"2.4.1\">\r\n" : ">\r\n");
    for (size_t key = 0; key < 3; ++key) {
      const char* name = quelbrand::kSetters[(group + key) % 4].keyText;
      text.append("\t<").append(name).append(">2016-12-5 18:22:22</").append(name).append(">\r\n");
    }
    text.append("</").append(code).append(">\r\n");
  }
  return text;
}
