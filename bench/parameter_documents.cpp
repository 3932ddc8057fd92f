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

std::string ParameterFileBytes(size_t targetBytes) {
  static const char16_t* const kCodes[] = {u"QX", u"ZUL", u"KOV", u"YAN"};
  XMLDocument document;
  // Owned attribute texts live as long as the document.
  static const char16_t kAttributeName[] = u"version";
  static const char16_t kAttributeValue[] = u"2.4.1";
  std::string bytes;
  for (size_t group = 0;; ++group) {
    if (group % 16 == 0) document.AddChild(XMLNodeType::Comment, u" products installed by setup ");
    XMLNode* node = document.AddChild(XMLNodeType::Element, kCodes[group % 4]);
    if (group % 8 == 0) {
      auto* attribute = new XMLAttribute;
      attribute->name = kAttributeName;
      attribute->value = kAttributeValue;
      node->AppendAttribute(attribute);
    }
    for (int key = 0; key < 3; ++key) {
      node->AddChild(XMLNodeType::Element, quelbrand::kSetters[(group + key) % 4].key)
          ->SetValue(u"2016-12-5 18:22:22");
    }
    // Roughly 150 bytes a group: check the size now and then.
    if (group % 64 == 63 || group * 150 >= targetBytes) {
      XMLBytes encoded;
      EncodeDocument(document, XMLEncoding::UTF8BOM, encoded);
      if (encoded.size >= targetBytes) {
        bytes.assign(reinterpret_cast<const char*>(encoded.data), encoded.size);
        return bytes;
      }
    }
  }
}
