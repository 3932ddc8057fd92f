// Each product's group element in one document, found by one search from
// the document's first child and kept while the document's own children
// stay as they were: a parameter file of thousands of groups would
// otherwise be searched from its start twice at every set.
#pragma once

#include <cstdint>

#include "../xml/xml.h"
#include "product_codes.h"

namespace paramstore {

class ProductGroups {
 public:
  explicit ProductGroups(XMLDocument& document) : document(document) {}
  ProductGroups(const ProductGroups&) = delete;
  ProductGroups& operator=(const ProductGroups&) = delete;

  // The product's group: the first element named by its code among the
  // document's children (a comment that reads like one would swallow the
  // time, since a comment's children are never written), or null.
  // Allocates nothing.
  XMLNode* Find(int32_t productIndex);
  // The group, made at the document's end where there is none.
  XMLNode* FindOrAdd(int32_t productIndex);

 private:
  void ForgetIfChanged();

  XMLDocument& document;
  // The document's TopLevelVersion when the groups below were looked for;
  // any other tells nothing of them.
  uint64_t lookedAt = 0;
  bool looked[kProductCount] = {};
  XMLNode* found[kProductCount] = {};
};

}  // namespace paramstore
