// The product groups: the exports' `productIndex`, 0 to 3, selects the
// group element of this name at the document's top. The library and the
// command-line tool read the one list.
#pragma once

namespace paramstore {

constexpr int kProductCount = 4;
inline constexpr const char16_t* const ProductCodes[kProductCount] = {u"QX", u"ZUL", u"KOV",
                                                                        u"YAN"};

}  // namespace paramstore
