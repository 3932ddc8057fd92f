// The node tree and its text form.
#include <gtest/gtest.h>

#include "../../xml/xml.h"
#include "test_support.h"

using testing_support::N;
using testing_support::W;

namespace {

// Besides producing the text, each call checks that SerializedLength promises exactly the units
// Serialize writes, so every test built on this helper tests the measuring too. A document is
// passed with depth -1, because children are written one level deeper than their parent: its top
// elements land at depth 0, without a tab.
std::string TextForm(const XMLNode& node, int32_t depth) {
  std::u16string out;
  node.Serialize(out, depth);
  EXPECT_EQ(out.size(), node.SerializedLength(depth)) << "measure and write must agree";
  return N(out);
}

// The converted name and value are temporaries that end with their statements, so the node needs
// copies of its own. With an empty value SetValue is not called, and the node keeps the value it
// was created with.
XMLNode* Element(XMLNode& parent, const char* name, const char* value = "") {
  XMLNode* node = parent.AddChild(XMLNodeType::Element, W(name).c_str());
  if (*value) node->SetValue(W(value).c_str());
  return node;
}

// The attribute keeps both pointers as given, without a copy, so they must outlive the node; the
// callers pass literals.
void AddAttribute(XMLNode& node, const char16_t* name, const char16_t* value) {
  auto* attribute = new XMLAttribute;
  attribute->name = name;
  attribute->value = value;
  node.AppendAttribute(attribute);
}

TEST(TextForm, WorkedExampleAndLineRules) {
  XMLDocument document;
  EXPECT_EQ(TextForm(document, -1), "") << "a document without children writes nothing";

  XMLNode* qx = Element(document, "QX");
  Element(*qx, "StartTime", "2016-12-5 18:22:22");
  EXPECT_EQ(TextForm(document, -1),
            "<QX>\r\n\t<StartTime>2016-12-5 18:22:22</StartTime>\r\n</QX>\r\n");

  // This node has no parent and is written itself, so it starts at depth 0 rather than -1.
  XMLNode lone(XMLNodeType::Element, nullptr);
  lone.SetName(u"QX");
  AddAttribute(lone, u"a", u"b");
  EXPECT_EQ(TextForm(lone, 0), "<QX a=\"b\"/>\r\n");
}

TEST(TextForm, Cases) {
  struct Case {
    const char* what;
    std::function<void(XMLDocument&)> build;
    const char* expected;
  };
  const Case cases[] = {
      {"leaf with value on one line",
       [](XMLDocument& d) { Element(d, "a", "v"); }, "<a>v</a>\r\n"},
      {"children win over a value, end tag indented like the start",
       [](XMLDocument& d) {
         XMLNode* a = Element(d, "a", "dropped");
         XMLNode* b = Element(*a, "b");
         Element(*b, "c", "x");
       },
       "<a>\r\n\t<b>\r\n\t\t<c>x</c>\r\n\t</b>\r\n</a>\r\n"},
      {"comment writes no children and no value",
       [](XMLDocument& d) {
         // The tree accepts a value and a child on a comment; only the writing leaves them out.
         XMLNode* c = d.AddChild(XMLNodeType::Comment, u" note ");
         c->SetValue(u"ignored");
         Element(*c, "hidden");
       },
       "<!-- note -->\r\n"},
      {"nothing escaped",
       [](XMLDocument& d) { Element(d, "a", "<&>\"\r\n"); }, "<a><&>\"\r\n</a>\r\n"},
      {"null name gives an empty name",
       [](XMLDocument& d) { d.AddChild(XMLNodeType::Element, nullptr); }, "</>\r\n"},
      {"empty value makes an element self-closing again",
       [](XMLDocument& d) { Element(d, "a", "v")->SetValue(u""); }, "<a/>\r\n"},
      {"attributes in order, no space before the slash",
       [](XMLDocument& d) {
         XMLNode* a = Element(d, "a");
         AddAttribute(*a, u"x", u"1");
         // An empty attribute value is still written as "", unlike an empty element value, which
         // turns the element into its self-closing form.
         AddAttribute(*a, u"y", u"");
       },
       "<a x=\"1\" y=\"\"/>\r\n"},
  };
  for (const Case& c : cases) {
    XMLDocument document;
    c.build(document);
    EXPECT_EQ(TextForm(document, -1), c.expected) << c.what;
  }
}

TEST(TextForm, DepthIndentsEveryLine) {
  XMLDocument document;
  XMLNode* a = Element(document, "a");
  Element(*a, "b");
  EXPECT_EQ(TextForm(*a, 2), "\t\t<a>\r\n\t\t\t<b/>\r\n\t\t</a>\r\n");
  std::u16string children;
  // The depth is that of the node whose children are written, not of the children: 0 gives <b/>
  // one tab.
  a->SerializeChildren(children, 0);
  EXPECT_EQ(N(children), "\t<b/>\r\n");
}

TEST(Tree, FindChildMatchesExactlyAndFirst) {
  XMLDocument document;
  // A comment's text is kept as its name, which is why a search by name can meet it.
  XMLNode* comment = document.AddChild(XMLNodeType::Comment, u"QX");
  XMLNode* first = Element(document, "QX");
  Element(document, "QX");
  EXPECT_EQ(document.FindChild(u"QX"), comment) << "comments take part";
  EXPECT_EQ(document.FindChildElement(u"QX"), first);
  EXPECT_EQ(document.FindChild(u"qx"), nullptr) << "case matters";
  // A prefix and a longer name must both fail, so a comparison may not stop where the shorter text
  // ends.
  EXPECT_EQ(document.FindChild(u"Q"), nullptr);
  EXPECT_EQ(document.FindChild(u"QXX"), nullptr);
  EXPECT_EQ(document.FindChild(u""), nullptr);
}

TEST(Tree, AddChildRefusesOtherTypes) {
  XMLDocument document;
  for (int type : {0, 3, -1, 100}) {
    EXPECT_EQ(document.AddChild(static_cast<XMLNodeType>(type), u"x"), nullptr) << type;
  }
  // A refused type must leave nothing linked into the tree.
  EXPECT_EQ(document.firstChild, nullptr);
  XMLNode* comment = document.AddChild(XMLNodeType::Comment, nullptr);
  ASSERT_NE(comment, nullptr);
  EXPECT_EQ(comment->name, XMLEmptyText);
  EXPECT_FALSE(comment->ownsName);
  EXPECT_EQ(comment->parent, &document);
}

TEST(Tree, OwnershipOfNamesAndValues) {
  XMLDocument document;
  XMLNode* node = document.AddChild(XMLNodeType::Element, nullptr);
  EXPECT_EQ(node->value, XMLEmptyText) << "new texts share the empty text";
  EXPECT_FALSE(node->ownsValue);

  // A borrowed value: setting it copies and leaves the buffer alone.
  char16_t buffer[] = u"borrowed";
  // Assigning the pointer directly leaves ownsValue false, so SetValue must not release this stack
  // array.
  node->value = buffer;
  node->SetValue(u"owned");
  EXPECT_TRUE(node->ownsValue);
  EXPECT_EQ(std::u16string(buffer), u"borrowed");
  EXPECT_EQ(std::u16string(node->value), u"owned");
  const char16_t* firstCopy = node->value;
  node->SetValue(u"again");  // the first copy is released (ASan would see a leak)
  // The addresses are sure to differ only if the new copy is made while the old one still exists,
  // since an allocator may hand a released block out again. The same order lets a node be given
  // its own text, as the next calls do.
  EXPECT_NE(node->value, firstCopy);
  // Its own text back is safe.
  node->SetValue(node->value);
  EXPECT_EQ(std::u16string(node->value), u"again");
  node->SetName(u"n");
  node->SetName(node->name);
  EXPECT_EQ(std::u16string(node->name), u"n");
}

TEST(Tree, ClearKeepsOwnTextsAndAttributes) {
  XMLDocument document;
  XMLNode* a = Element(document, "a", "v");
  Element(*a, "b");
  AddAttribute(*a, u"k", u"v");
  a->ClearChildren();
  EXPECT_EQ(a->firstChild, nullptr);
  // A lastChild left behind would make the next AddChild link to a released node.
  EXPECT_EQ(a->lastChild, nullptr);
  EXPECT_NE(a->firstAttribute, nullptr);
  // The value was there all along, hidden by the child <b>; with the children gone it is written
  // again.
  EXPECT_EQ(TextForm(*a, 0), "<a k=\"v\">v</a>\r\n");
  a->ClearAttributes();
  EXPECT_EQ(TextForm(*a, 0), "<a>v</a>\r\n");
  Element(*a, "c");
  EXPECT_EQ(TextForm(*a, 0), "<a>\r\n\t<c/>\r\n</a>\r\n") << "lists work after clearing";
}

// A million levels: teardown and the text form must not use the stack per level.
TEST(Tree, MillionLevelsDestroyAndMeasureWithoutRecursion) {
  auto document = std::make_unique<XMLDocument>();
  XMLNode* node = document.get();
  for (int i = 0; i < 1000000; ++i) {
    node = node->AddChild(XMLNodeType::Element, u"a");
    if (i % 3 == 0) node->AddChild(XMLNodeType::Comment, u"c");
  }
  // Below the deepest indented level no line takes tabs: the length grows
  // with the depth, not with its square.
  EXPECT_LT(document->SerializedLength(-1), 1000000ull * 32);
  document.reset();
}

// A tab per level down to 64 levels, as always; none below, so that the
// lines of a deep file stop growing.
TEST(TextForm, IndentationStopsBelowSixtyFourLevels) {
  XMLDocument document;
  XMLNode* node = &document;
  for (int i = 0; i < 70; ++i) node = node->AddChild(XMLNodeType::Element, u"x");
  const std::string text = TextForm(document, -1);
  // The pairs stand on both sides of the limit: depth 64 still has its 64 tabs, depth 65 has none.
  for (const auto& [depth, tabs] : std::vector<std::pair<int, int>>{
           {0, 0}, {1, 1}, {63, 63}, {64, 64}, {65, 0}, {69, 0}}) {
    SCOPED_TRACE(depth);
    size_t line = 0;  // the start tag of the element at `depth`
    // Down to the innermost element each line holds one start tag, so skipping `depth` line ends
    // reaches the element at that depth.
    for (int i = 0; i < depth; ++i) line = text.find("\r\n", line) + 2;
    const std::string expected = std::string(tabs, '\t') + (depth == 69 ? "<x/>\r\n" : "<x>\r\n");
    EXPECT_EQ(text.substr(line, expected.size()), expected);
    // The leading line end pins the tab count; without it, a line with more tabs would match too.
    const std::string end = "\r\n" + std::string(tabs, '\t') + "</x>\r\n";
    // The element at depth 69 is an empty leaf, written as <x/>, and has no end tag to look for.
    if (depth < 69) EXPECT_NE(text.find(end), std::string::npos);
  }
}

TEST(Tree, DeepButSmallSerializes) {
  XMLDocument document;
  XMLNode* node = &document;
  for (int i = 0; i < 2000; ++i) node = node->AddChild(XMLNodeType::Element, u"x");
  node->SetValue(u"v");
  std::u16string out;
  document.SerializeChildren(out, -1);
  // The two agree because the document adds no line of its own around its children.
  EXPECT_EQ(out.size(), document.SerializedLength(-1));
  // The last six units are the outermost end tag and its line end.
  EXPECT_EQ(out.substr(out.size() - 6), u"</x>\r\n");
}

}  // namespace
