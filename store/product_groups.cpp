#include "product_groups.h"

namespace paramstore {

void ProductGroups::ForgetIfChanged() {
  if (lookedAt == document.TopLevelVersion()) return;
  lookedAt = document.TopLevelVersion();
  for (bool& one : looked) one = false;
}

XMLNode* ProductGroups::Find(int32_t productIndex) {
  ForgetIfChanged();
  if (!looked[productIndex]) {
    found[productIndex] = document.FindChildElement(ProductCodes[productIndex]);
    looked[productIndex] = true;
  }
  return found[productIndex];
}

XMLNode* ProductGroups::FindOrAdd(int32_t productIndex) {
  if (XMLNode* group = Find(productIndex)) return group;
  XMLNode* group = document.AddChild(XMLNodeType::Element, ProductCodes[productIndex]);
  // The only element of its name, so the first. The others are looked for
  // again when asked, as after any change of the top level.
  ForgetIfChanged();
  looked[productIndex] = true;
  found[productIndex] = group;
  return group;
}

}  // namespace paramstore
