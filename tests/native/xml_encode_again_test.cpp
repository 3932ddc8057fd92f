// Encoding a document again into the bytes of its last encoding: the bytes
// kept of unchanged top-level children are taken, and the result is always
// what a fresh encoding of the tree gives.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <new>
#include <stdexcept>

#include "../../xml/xml.h"
#include "test_support.h"


namespace {

// The text form through the serializer, a walk of its own, in `encoding`.
std::string Expected(const XMLDocument& document, XMLEncoding encoding) {
  const bool utf8 = encoding == XMLEncoding::UTF8BOM;
  std::u16string text = utf8 ? u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                             : u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n";
  document.SerializeChildren(text, -1);
  if (!utf8) {
    std::string bytes = "\xFF\xFE";
    for (char16_t unit : text) bytes += {char(unit & 0xFF), char(unit >> 8)};
    return bytes;
  }
  std::string bytes(text.size() * 3, '\0');
  bytes.resize(EncodeUTF8(text.data(), static_cast<uint32_t>(text.size()),
                          reinterpret_cast<uint8_t*>(&bytes[0]), static_cast<uint32_t>(bytes.size())));
  return "\xEF\xBB\xBF" + bytes;
}

std::string Held(const XMLBytes& bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data), bytes.size);
}

// Three levels, comments at two, attributes, a text beyond ASCII, and
// enough groups that the kept bytes around a change are moved.
const char kFixture[] =
    "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
    "<!-- head -->\r\n"
    "<QX version=\"2\">\r\n\t<StartTime>2016-12-5 18:22:22</StartTime>\r\n</QX>\r\n"
    "<ZUL>\r\n\t<Deep a=\"1\">\r\n\t\t<Leaf>caf\xC3\xA9</Leaf>\r\n\t\t<!-- inner -->\r\n\t</Deep>\r\n</ZUL>\r\n"
    "<KOV>\r\n\t<InstallTime>2016-12-5 18:22:22</InstallTime>\r\n</KOV>\r\n"
    "<YAN/>\r\n"
    "<Tail>\r\n\t<DeadlineTime>2017-1-1 0:0:0</DeadlineTime>\r\n</Tail>\r\n";

void Parse(XMLDocument& document, const std::string& text) {
  uint8_t* block = static_cast<uint8_t*>(platform::AllocateBlock(text.size()));
  std::memcpy(block, text.data(), text.size());
  ASSERT_TRUE(document.ParseBuffer(block, static_cast<uint32_t>(text.size())));
}

// The fixture's node by name. A parse gone wrong loses nodes: that fails
// the test that meets it, and the suite goes on.
XMLNode* Child(XMLNode* parent, const char16_t* name) {
  XMLNode* child = parent ? parent->FindChild(name) : nullptr;
  if (!child) throw std::runtime_error("the fixture has lost a node: its parse went wrong");
  return child;
}

// Takes `node`, a top-level child, out of the document's list by hand, and
// says so, as a change of the top level by hand must.
void Unlink(XMLDocument& document, XMLNode* node) {
  XMLNode** link = &document.firstChild;
  XMLNode* before = nullptr;
  while (*link != node) {
    before = *link;
    link = &(*link)->nextSibling;
  }
  *link = node->nextSibling;
  if (document.lastChild == node) document.lastChild = before;
  node->nextSibling = nullptr;
  document.TopLevelChanged();
}

// A parsed node's memory stays with the document's pool.
void LetGo(XMLNode* node) {
  if (node->pooled) {
    node->~XMLNode();
  } else {
    delete node;
  }
}

struct Mutation {
  const char* name;
  std::function<void(XMLDocument&)> apply;
};

const Mutation kMutations[] = {
    {"nothing", [](XMLDocument&) {}},
    {"value of the same length", [](XMLDocument& d) { Child(Child(&d, u"QX"), u"StartTime")->SetValue(u"2016-12-6 18:22:22"); }},
    {"longer value, kept bytes behind it move back", [](XMLDocument& d) { Child(Child(&d, u"QX"), u"StartTime")->SetValue(u"2016-12-16 18:22:22"); }},
    {"shorter value, kept bytes behind it move forward", [](XMLDocument& d) { Child(Child(&d, u"KOV"), u"InstallTime")->SetValue(u"1"); }},
    {"value at the third level", [](XMLDocument& d) { Child(Child(Child(&d, u"ZUL"), u"Deep"), u"Leaf")->SetValue(u"\u20AC"); }},
    {"name of a top-level element", [](XMLDocument& d) { Child(&d, u"YAN")->SetName(u"NAY"); }},
    {"name of a second-level element", [](XMLDocument& d) { Child(Child(&d, u"Tail"), u"DeadlineTime")->SetName(u"Until"); }},
    {"child of the document", [](XMLDocument& d) { d.AddChild(XMLNodeType::Element, u"New")->AddChild(XMLNodeType::Element, u"StartTime"); }},
    {"child of a top-level element", [](XMLDocument& d) { Child(&d, u"YAN")->AddChild(XMLNodeType::Element, u"StartTime")->SetValue(u"x"); }},
    {"child at the third level", [](XMLDocument& d) { Child(Child(&d, u"ZUL"), u"Deep")->AddChild(XMLNodeType::Element, u"More"); }},
    {"comment in the document", [](XMLDocument& d) { d.AddChild(XMLNodeType::Comment, u" added "); }},
    {"comment in an element", [](XMLDocument& d) { Child(&d, u"KOV")->AddChild(XMLNodeType::Comment, u"c"); }},
    {"attribute", [](XMLDocument& d) {
       XMLAttribute* attribute = new XMLAttribute;
       attribute->name = u"b";
       attribute->value = u"2";
       Child(Child(&d, u"ZUL"), u"Deep")->AppendAttribute(attribute);
     }},
    {"attributes cleared", [](XMLDocument& d) { Child(&d, u"QX")->ClearAttributes(); }},
    {"children of an element cleared", [](XMLDocument& d) { Child(&d, u"ZUL")->ClearChildren(); }},
    {"first child of the document removed", [](XMLDocument& d) {
       XMLNode* head = d.firstChild;
       Unlink(d, head);
       LetGo(head);
     }},
    {"middle child of the document removed", [](XMLDocument& d) {
       XMLNode* kov = Child(&d, u"KOV");
       Unlink(d, kov);
       LetGo(kov);
     }},
    // Parsed nodes are made unmarked: only their root's mark tells.
    {"markup parsed into a top-level element", [](XMLDocument& d) {
       static char16_t markup[32];
       std::memcpy(markup, u"<Inner>v</Inner>", sizeof(u"<Inner>v</Inner>"));
       ASSERT_TRUE(ParseMarkup(Child(&d, u"YAN"), markup, 16));
     }},
    {"document cleared and built again", [](XMLDocument& d) {
       d.ClearChildren();
       d.AddChild(XMLNodeType::Element, u"QX")->SetValue(u"1");
     }},
    {"reload into the same document", [](XMLDocument& d) {
       std::string text = kFixture;
       text.replace(text.find("18:22:22"), 8, "09:09:09");
       ASSERT_NO_FATAL_FAILURE(Parse(d, text));
     }},
    // Made by hand in the memory of a node let go, as the parser makes its
    // nodes: nothing but being new marks it.
    {"node freed and another made at its address", [](XMLDocument& d) {
       XMLNode* kov = Child(&d, u"KOV");
       XMLNode* next = kov->nextSibling;
       kov->~XMLNode();
       XMLNode* made = ::new (static_cast<void*>(kov)) XMLNode(XMLNodeType::Element, &d);
       made->pooled = true;  // the memory is still the pool's
       made->name = u"Other";
       made->nextSibling = next;
       d.TopLevelChanged();
     }},
    // Several groups at once, their kept runs moved both ways.
    {"a group longer, a later one shorter", [](XMLDocument& d) {
       Child(Child(&d, u"QX"), u"StartTime")->SetValue(u"2016-12-16 18:22:22 and more");
       Child(Child(&d, u"KOV"), u"InstallTime")->SetValue(u"1");
     }},
    {"a group shorter, a later one longer", [](XMLDocument& d) {
       Child(Child(&d, u"QX"), u"StartTime")->SetValue(u"1");
       Child(Child(&d, u"KOV"), u"InstallTime")->SetValue(u"2016-12-16 18:22:22 and more");
     }},
    {"the same group changed twice, and the last one", [](XMLDocument& d) {
       Child(Child(&d, u"ZUL"), u"Deep")->SetName(u"Deeper");
       Child(Child(Child(&d, u"ZUL"), u"Deeper"), u"Leaf")->SetValue(u"x");
       Child(Child(&d, u"Tail"), u"DeadlineTime")->SetValue(u"2017-12-31 23:59:59");
     }},
    // A top level that changed: every child is looked at, and the kept
    // bytes behind a longer one move back in the same block.
    {"longer value and a child of the document", [](XMLDocument& d) {
       Child(Child(&d, u"QX"), u"StartTime")->SetValue(u"2016-12-16 18:22:22");
       d.AddChild(XMLNodeType::Comment, u" added ");
     }},
    // More than the document notes: every child is looked at.
    {"every group changed", [](XMLDocument& d) {
       Child(Child(&d, u"QX"), u"StartTime")->SetValue(u"a");
       Child(Child(Child(&d, u"ZUL"), u"Deep"), u"Leaf")->SetValue(u"b");
       Child(Child(&d, u"KOV"), u"InstallTime")->SetValue(u"c");
       Child(&d, u"YAN")->SetValue(u"d");
       Child(Child(&d, u"Tail"), u"DeadlineTime")->SetValue(u"e");
     }},
    // Changed while another document held them, encoded there, and taken
    // back: unmarked, at the addresses the kept bytes name.
    {"content taken away, changed and encoded there, taken back", [](XMLDocument& d) {
       XMLDocument other;
       other.TakeContentOf(d);
       Child(Child(&other, u"QX"), u"StartTime")->SetValue(u"2020-2-2 2:2:2");
       XMLBytes elsewhere;
       EncodeDocument(other, XMLEncoding::UTF8BOM, elsewhere);
       d.TakeContentOf(other);
     }},
    // Their encoding cleared the marks for other bytes: the kept ones no
    // longer tell what changed.
    {"changed, then encoded into other bytes", [](XMLDocument& d) {
       Child(Child(&d, u"QX"), u"StartTime")->SetValue(u"2020-2-2 2:2:2");
       XMLBytes elsewhere;
       EncodeDocument(d, XMLEncoding::UTF8BOM, elsewhere);
     }},
};

TEST(EncodeAgain, EveryMutationGivesTheBytesOfAFreshEncoding) {
  for (XMLEncoding encoding : {XMLEncoding::UTF8BOM, XMLEncoding::UTF16LE}) {
    for (const Mutation& mutation : kMutations) {
      SCOPED_TRACE(mutation.name);
      SCOPED_TRACE(encoding == XMLEncoding::UTF8BOM ? "UTF-8" : "UTF-16");
      XMLDocument document;
      ASSERT_NO_FATAL_FAILURE(Parse(document, kFixture));
      XMLBytes kept;
      // Encoded with a longer last value first, so that the block has room
      // and bytes that grow stay in it, the kept ones moving back.
      XMLNode* last = Child(Child(&document, u"Tail"), u"DeadlineTime");
      last->SetValue(u"2017-1-1 0:0:0 and some room behind it, for what grows");
      ASSERT_TRUE(EncodeDocument(document, encoding, kept));
      ASSERT_EQ(Held(kept), Expected(document, encoding));
      last->SetValue(u"2017-1-1 0:0:0");
      ASSERT_TRUE(EncodeDocument(document, encoding, kept));
      ASSERT_EQ(Held(kept), Expected(document, encoding));
      mutation.apply(document);
      ASSERT_TRUE(EncodeDocument(document, encoding, kept));
      EXPECT_EQ(Held(kept), Expected(document, encoding));
      // What the second encoding kept serves the next one as well.
      document.AddChild(XMLNodeType::Element, u"Last")->SetValue(u"v");
      ASSERT_TRUE(EncodeDocument(document, encoding, kept));
      EXPECT_EQ(Held(kept), Expected(document, encoding));
    }
  }
}

// The bytes of unchanged children are taken from the block, not encoded
// again: a byte changed in the block by hand stays. A change of the
// encoding, or of the bytes' document, encodes everything.
TEST(EncodeAgain, OnlyChangedChildrenAreEncodedAgain) {
  XMLDocument document;
  ASSERT_NO_FATAL_FAILURE(Parse(document, kFixture));
  XMLBytes kept;
  ASSERT_TRUE(EncodeDocument(document, XMLEncoding::UTF8BOM, kept));
  const std::string first = Held(kept);
  const size_t tail = first.find("<Tail>");
  kept.data[tail + 1] = 'M';
  Child(Child(&document, u"QX"), u"StartTime")->SetValue(u"2016-12-16 18:22:22");
  ASSERT_TRUE(EncodeDocument(document, XMLEncoding::UTF8BOM, kept));
  EXPECT_NE(Held(kept).find("<Mail>"), std::string::npos) << Held(kept);
  EXPECT_NE(Held(kept).find("2016-12-16 18:22:22"), std::string::npos);

  ASSERT_TRUE(EncodeDocument(document, XMLEncoding::UTF8, kept));
  ASSERT_TRUE(EncodeDocument(document, XMLEncoding::UTF8BOM, kept));
  EXPECT_EQ(Held(kept), Expected(document, XMLEncoding::UTF8BOM));
  XMLDocument same;
  ASSERT_NO_FATAL_FAILURE(Parse(same, kFixture));
  Child(Child(&same, u"QX"), u"StartTime")->SetValue(u"2016-12-16 18:22:22");
  ASSERT_TRUE(EncodeDocument(same, XMLEncoding::UTF8BOM, kept));
  EXPECT_EQ(Held(kept), Expected(same, XMLEncoding::UTF8BOM));
}

// Changes in two groups of a document, each to a value that far outgrows
// or undercuts the bytes between them, encoded again and again into the
// same bytes: every run of kept bytes lands whole wherever the others move.
TEST(EncodeAgain, KeptRunsMoveBothWaysWithoutOverwritingEachOther) {
  // Longer than a group between them, short enough that every size stays
  // within the block the first encoding took (see XMLBytes).
  const std::u16string longText(120, u'x');
  const char16_t* const values[] = {u"s", longText.c_str(), u"2016-12-5 18:22:22"};
  XMLDocument document;
  ASSERT_NO_FATAL_FAILURE(Parse(document, kFixture));
  XMLNode* first = Child(Child(&document, u"QX"), u"StartTime");
  XMLNode* second = Child(Child(&document, u"KOV"), u"InstallTime");
  // A block with room for both long values, and a last group that keeps
  // the smallest sizes above half of it.
  first->SetValue(longText.c_str());
  second->SetValue(longText.c_str());
  Child(Child(&document, u"Tail"), u"DeadlineTime")->SetValue(longText.c_str());
  XMLBytes kept;
  ASSERT_TRUE(EncodeDocument(document, XMLEncoding::UTF8BOM, kept));
  const size_t room = kept.capacity;
  for (const char16_t* a : values) {
    for (const char16_t* b : values) {
      first->SetValue(a);
      second->SetValue(b);
      ASSERT_TRUE(EncodeDocument(document, XMLEncoding::UTF8BOM, kept));
      ASSERT_EQ(Held(kept), Expected(document, XMLEncoding::UTF8BOM))
          << "first " << std::u16string(a).size() << ", second " << std::u16string(b).size();
      ASSERT_EQ(kept.capacity, room) << "encoded in the first block";
    }
  }
  // Past the block's room: the bytes move to a larger one.
  first->SetValue((longText + longText).c_str());
  second->SetValue((longText + longText).c_str());
  ASSERT_TRUE(EncodeDocument(document, XMLEncoding::UTF8BOM, kept));
  EXPECT_GT(kept.capacity, room);
  EXPECT_EQ(Held(kept), Expected(document, XMLEncoding::UTF8BOM));
}

}  // namespace
