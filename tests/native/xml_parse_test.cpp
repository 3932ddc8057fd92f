// The markup parser, case by case, shown as a compact dump of the tree:
// element  name[attr=value;...]="value"(child,child)
// comment  !{text}
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "../../xml/xml.h"
#include "../test_text.h"
#include "test_support.h"

using testing_support::N;
using testing_support::W;

namespace {

std::string Dump(const XMLNode& node) {
  std::string out;
  if (node.type == XMLNodeType::Comment) return "!{" + N(node.name) + "}";
  out += N(node.name);
  if (node.firstAttribute) {
    out += "[";
    for (const XMLAttribute* a = node.firstAttribute; a; a = a->next) {
      out += N(a->name) + "=" + N(a->value) + (a->next ? ";" : "");
    }
    out += "]";
  }
  if (node.value[0]) out += "=\"" + N(node.value) + "\"";
  if (node.firstChild) {
    out += "(";
    for (const XMLNode* c = node.firstChild; c; c = c->nextSibling) {
      out += Dump(*c) + (c->nextSibling ? "," : "");
    }
    out += ")";
  }
  return out;
}

std::string DumpChildren(const XMLNode& root) {
  std::string out;
  for (const XMLNode* c = root.firstChild; c; c = c->nextSibling) {
    out += Dump(*c) + (c->nextSibling ? "," : "");
  }
  return out;
}

struct ParseCase {
  const char* text;
  bool ok;
  const char* tree;
};

const ParseCase kCases[] = {
    {"", true, ""},
    {"no tags at all", true, ""},
    {"<a>", false, "a"},
    {"</a>", false, ""},
    {"<a></b>", true, "a"},
    {"<a></a></a>", false, "a"},
    {"<a/><b/>", true, "a,b"},
    {"<a>v</a>", true, "a=\"v\""},
    {"<QX>\r\n\t<StartTime>2016-12-5 18:22:22</StartTime>\r\n</QX>\r\n", true,
     "QX(StartTime=\"2016-12-5 18:22:22\")"},
    {"<?xml version=\"1.0\"?>\r\n<a/>", true, "a"},
    // comments and other "!" tags
    {"<!---->", true, "!{}"},
    {"<!----> ", true, "!{}"},
    {"<!-- - > -- -->", true, "!{ - > -- }"},
    {"<!-->", false, ""},
    {"<!-->x", false, ""},
    {"<!-->xyz-->", true, "!{>xyz}"},
    {"<!DOCTYPE x>", true, "!{CTYPE}"},
    {"<!abc>", false, ""},
    {"<a/><!-- open", true, "a"},
    {"<a><!-- open", false, "a"},
    {"<a><!--c-->text</a>", true, "a(!{c})"},
    // tags NextTag cannot read end the parse
    {"<a/><><b/>", true, "a"},
    {"<a><><b/></a>", false, "a"},
    {"<a/><b", true, "a"},
    // element heads
    {"< b/>", true, ""},
    {"<a\tb=\"1\"/>", true, "a\tb=\"1\""},
    {"<a b=\"1\"/>", true, "a[b=1]"},
    {"<a b=\"1\" />", true, "a[b=1]"},
    {"<a x=\"1\" y=\"2\">v</a>", true, "a[x=1;y=2]=\"v\""},
    {"<a b c=\"d\"/>", true, "a[b=d]"},
    {"<a b\"d\"/>", true, "a"},
    {"<a b='c'>x</a>", true, "a=\"x\""},
    {"<a b='c'/>", false, "a"},
    {"<a b='c'/></a>", true, "a"},
    {"<a b=\"x>y\">z</a>", true, "a=\"y\">z\""},
    {"<a/ x=\"1\">", true, "a"},
    {"<a b=\"1\" /\"2\">", true, "a[b=1;=2]"},
    {"<a b=\"1>", false, "a"},
    // values
    {"<a> x \r\n</a>", true, "a=\" x \r\n\""},
    {"<a>&amp;&#65;</a>", true, "a=\"&amp;&#65;\""},
    {"<a>one<?pi?>two</a>", true, "a=\"two\""},
    {"<a><b></b>t</a>", true, "a(b)"},
    {"before<a>in</a>after", true, "a=\"in\""},
};

TEST(Parser, Cases) {
  for (const ParseCase& c : kCases) {
    std::u16string text = W(c.text);
    XMLDocument root;
    bool ok = ParseMarkup(&root, text.empty() ? nullptr : &text[0], static_cast<uint32_t>(text.size()));
    EXPECT_EQ(ok, c.ok) << testing::PrintToString(std::string(c.text));
    EXPECT_EQ(DumpChildren(root), c.tree) << testing::PrintToString(std::string(c.text));
  }
}

TEST(Parser, OverwritesExactlyTheDelimiters) {
  std::u16string text = u"<e a=\"v\">x</e>";
  const std::u16string before = text;
  XMLDocument root;
  ASSERT_TRUE(ParseMarkup(&root, &text[0], static_cast<uint32_t>(text.size())));
  std::vector<size_t> changed;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != before[i]) {
      EXPECT_EQ(text[i], 0);
      changed.push_back(i);
    }
  }
  // the space behind the name, the "=", the closing quote, the "<" of the end tag
  EXPECT_EQ(changed, (std::vector<size_t>{2, 4, 7, 10}));
  const XMLNode* e = root.firstChild;
  EXPECT_EQ(e->name, &text[1]) << "names point into the text";
  EXPECT_EQ(e->value, &text[9]);
  EXPECT_EQ(e->firstAttribute->value, &text[6]);
  EXPECT_FALSE(e->ownsName || e->ownsValue || e->firstAttribute->ownsName);
}

TEST(Parser, NeverWritesOutsideItsLength) {
  // The length ends inside the text: the parser must not look past it.
  std::u16string text = u"<a>v</a><b>";
  XMLDocument root;
  EXPECT_TRUE(ParseMarkup(&root, &text[0], 8));
  EXPECT_EQ(text.substr(8), u"<b>");
  std::u16string cut = u"<a>v</a>";
  EXPECT_FALSE(ParseMarkup(&root, &cut[0], 7)) << "the end tag's '>' lies outside";
}

// The scans read many units at a time: every delimiter must be found at any
// distance from where a scan starts, within a whole step, at its edges and
// in the few units left at the end, and none behind the parse's length.
TEST(Parser, DelimitersAtEveryDistance) {
  for (size_t n = 1; n <= 40; ++n) {
    const std::string name(n, 'n'), value(n, 'v'), gap(n, ' ');
    // Each shape whole, and cut one unit short, before its last ">".
    const struct {
      std::string text;
      std::string tree;
      bool cutOk;
      std::string cutTree;
    } shapes[] = {
        {"<" + name + ">" + value + "</" + name + ">", name + "=\"" + value + "\"", false, name},
        {"<" + name + gap + "a=\"" + value + "\"" + gap + "/>", name + "[a=" + value + "]", true, ""},
        {"<" + name + "/>" + gap + "<!--" + value + "-->", name + ",!{" + value + "}", true, name},
    };
    for (const auto& shape : shapes) {
      // Each text in a block of its own size, so that the sanitizer sees any
      // read behind it.
      const std::u16string units = W(shape.text);
      std::unique_ptr<char16_t[]> text(new char16_t[units.size()]);
      std::copy(units.begin(), units.end(), text.get());
      XMLDocument root;
      EXPECT_TRUE(ParseMarkup(&root, text.get(), static_cast<uint32_t>(units.size()))) << shape.text;
      EXPECT_EQ(DumpChildren(root), shape.tree) << shape.text;
      std::unique_ptr<char16_t[]> cut(new char16_t[units.size()]);
      std::copy(units.begin(), units.end(), cut.get());
      XMLDocument partial;
      EXPECT_EQ(ParseMarkup(&partial, cut.get(), static_cast<uint32_t>(units.size() - 1)), shape.cutOk)
          << shape.text;
      EXPECT_EQ(DumpChildren(partial), shape.cutTree) << shape.text;
      EXPECT_EQ(cut[units.size() - 1], u'>') << shape.text;
    }
  }
}

TEST(Parser, NodesGoBehindExistingChildren) {
  XMLDocument root;
  root.AddChild(XMLNodeType::Element, u"old");
  std::u16string text = u"<new/>";
  ASSERT_TRUE(ParseMarkup(&root, &text[0], static_cast<uint32_t>(text.size())));
  EXPECT_EQ(DumpChildren(root), "old,new");
}

TEST(Parser, MillionLevelsClosedAndUnclosed) {
  for (bool closed : {true, false}) {
    std::u16string text = testing_support::Nested<std::u16string>(1000000, closed);
    auto root = std::make_unique<XMLDocument>();
    EXPECT_EQ(ParseMarkup(root.get(), &text[0], static_cast<uint32_t>(text.size())), closed);
    const XMLNode* node = root.get();
    int depth = 0;
    while (node->firstChild) {
      node = node->firstChild;
      ++depth;
    }
    EXPECT_EQ(depth, 1000000);
    root.reset();  // teardown walks, it does not recurse
  }
}

}  // namespace
