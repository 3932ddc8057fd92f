// The product groups kept per document: after any change of the document's
// own children, each product's group is the one a search from the first
// child finds.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "../../platform/memory.h"
#include "../../store/product_groups.h"
#include "test_support.h"

using paramstore::ProductCodes;
using paramstore::ProductGroups;
using testing_support::W;

namespace {

void Parse(XMLDocument& document, const std::string& text) {
  // The bytes go in without a terminating zero, so the length is passed along. Nothing here frees
  // the block. A failed ASSERT leaves only this helper, and the calling test runs on.
  auto* block = static_cast<uint8_t*>(platform::AllocateBlock(text.size()));
  std::memcpy(block, text.data(), text.size());
  ASSERT_TRUE(document.ParseBuffer(block, static_cast<uint32_t>(text.size())));
}

// QX and ZUL, rows 0 and 1, stand behind G, so neither is the first child; KOV, which some cases
// add, is absent.
const char kFile[] = "<G/><QX><StartTime>1</StartTime></QX><ZUL/>";

TEST(ProductGroups, FollowEveryChangeOfTheTopLevel) {
  struct Case {
    const char* what;
    std::function<void(XMLDocument&)> change;
  };
  const Case cases[] = {
      {"all children let go", [](XMLDocument& d) { d.ClearChildren(); }},
      {"a group appended", [](XMLDocument& d) { d.AddChild(XMLNodeType::Element, u"KOV"); }},
      {"parsed again, groups elsewhere",
       [](XMLDocument& d) { Parse(d, "<KOV/><ZUL/><QX/><YAN/>"); }},
      {"content taken from another document",
       [](XMLDocument& d) {
         // Destroyed when the lambda returns, before the lookups below, so the nodes taken must
         // outlive the document they were parsed in.
         XMLDocument other;
         Parse(other, "<YAN/><QX><DeadlineTime>2</DeadlineTime></QX>");
         d.TakeContentOf(other);
       }},
      {"content given to another document",
       [](XMLDocument& d) {
         XMLDocument other;
         other.TakeContentOf(d);
       }},
  };
  for (const Case& c : cases) {
    // From an empty document every first lookup misses, so a remembered miss must not hide a group
    // the change brings, such as the appended KOV.
    for (bool emptyFirst : {false, true}) {
      XMLDocument document;
      if (!emptyFirst) Parse(document, kFile);
      // Made once and kept across the change: nothing tells it that the document's children are
      // different now.
      ProductGroups groups(document);
      // Every product looked for before the change, found or not.
      for (int row = 0; row < paramstore::kProductCount; ++row) groups.Find(row);
      c.change(document);
      for (int row = 0; row < paramstore::kProductCount; ++row) {
        // Compares node addresses, not names, and expects null where the changed document has no
        // such group.
        EXPECT_EQ(groups.Find(row), document.FindChildElement(ProductCodes[row]))
            << c.what << (emptyFirst ? ", from an empty document" : "") << ", row " << row;
      }
    }
  }
}

TEST(ProductGroups, AGroupAddedIsTheOneFoundAfterwards) {
  XMLDocument document;
  Parse(document, "<!--QX--><QXX/>");
  ProductGroups groups(document);
  EXPECT_EQ(groups.Find(0), nullptr) << "a comment or a longer name is no group";
  XMLNode* made = groups.FindOrAdd(0);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made, document.lastChild);
  EXPECT_EQ(groups.FindOrAdd(0), made) << "made once";
  EXPECT_EQ(groups.Find(1), nullptr);
  EXPECT_EQ(groups.FindOrAdd(1), document.lastChild);
  // Row 1's group is now the last child, yet row 0 still gives the node made first.
  EXPECT_EQ(groups.Find(0), made);
}

}  // namespace
