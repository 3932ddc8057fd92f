// Loading files: encodings, refused forms, odd sizes, checked reads, and
// round trips through every encoding.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>

#include "../../xml/xml.h"
#include "../test_text.h"
#include "test_support.h"

using testing_support::FakeOs;
using testing_support::ReadBytes;
using testing_support::ScratchFolder;
using testing_support::W;
using testing_support::Utf16Bytes;
using testing_support::WriteBytes;

namespace {

// Writes chosen bytes to a scratch file, loads them into a document and compares the tree's text
// form, which has no XML declaration, with what is expected. One document serves all loads of a
// test, so the tests also show what a load does to the tree that was there: a file that does not
// open leaves it alone, while one that opens and then fails to read or parse leaves the document
// empty. Failures of the system come from a FakeOs whose table is passed to LoadFile. The later
// tests cover round trips, the release of nodes added after a load, and extreme depth.
std::string TextForm(const XMLDocument& document) {
  std::u16string out;
  document.SerializeChildren(out, -1);
  return testing_support::N(out);
}

class LoadTest : public ::testing::Test {
 protected:
  // Writes over the same file each time but keeps the document, so a second call in a test loads
  // on top of the first tree.
  bool Load(const std::string& bytes) {
    WriteBytes(folder.File("f.xml"), bytes);
    return document.LoadFile(folder.WideFile("f.xml").c_str());
  }
  // Asks for the buffer too: a load that dropped the nodes but held on to their text would not
  // count as empty.
  bool IsEmpty() const { return document.firstChild == nullptr && document.textBuffer == nullptr; }
  ScratchFolder folder;
  XMLDocument document;
};

TEST_F(LoadTest, AcceptedEncodingsGiveTheSameTree) {
  const std::u16string text = u"<?xml version=\"1.0\"?>\r\n<QX k=\"v\">\r\n\t<a>\u00E9\u20AC</a>\r\n</QX>\r\n";
  std::string plain = testing_support::N(text);
  const std::string expected = "<QX k=\"v\">\r\n\t<a>" + testing_support::N(u"\u00E9\u20AC") + "</a>\r\n</QX>\r\n";
  const std::string files[] = {
      "\xEF\xBB\xBF" + plain,
      plain,
      "\xFF\xFE" + Utf16Bytes(text, true),
      "\xFE\xFF" + Utf16Bytes(text, false),
      "\xFF\xFE" + Utf16Bytes(text, true) + "x",  // an odd last byte is dropped
  };
  for (const std::string& file : files) {
    ASSERT_TRUE(Load(file)) << testing::PrintToString(file.substr(0, 4));
    EXPECT_EQ(TextForm(document), expected);
    // A block of the bytes alone, without room for the text in front.
    XMLDocument parsed;
    // The block is handed to ParseBuffer and not released here. It is exactly as long as the file,
    // so a read past the end leaves the allocation.
    uint8_t* raw = static_cast<uint8_t*>(platform::AllocateBlock(file.size()));
    std::memcpy(raw, file.data(), file.size());
    ASSERT_TRUE(parsed.ParseBuffer(raw, static_cast<uint32_t>(file.size())));
    EXPECT_EQ(TextForm(parsed), expected) << testing::PrintToString(file.substr(0, 4));
  }
}

// The texts leave the file's buffer, which goes (a text left in it would
// be read after its release), and read as before; repeated names share one
// copy, which a rename of one node leaves to the others.
TEST_F(LoadTest, CompactedTextsOutliveTheFileText) {
  const std::u16string text =
      u"<?xml version=\"1.0\"?>\r\n<!-- c -->\r\n<QX k=\"v\" k2=\"\">\r\n\t<StartTime>\u00E9\u20AC</StartTime>\r\n"
      u"\t<Empty></Empty>\r\n\t<Closed/>\r\n</QX>\r\n<QX k=\"w\">\r\n\t<StartTime>2</StartTime>\r\n</QX>\r\n";
  for (const std::string& file : {"\xEF\xBB\xBF" + testing_support::N(text), "\xFF\xFE" + Utf16Bytes(text, true),
                                  "\xFE\xFF" + Utf16Bytes(text, false)}) {
    ASSERT_TRUE(Load(file));
    const std::string before = TextForm(document);
    document.CompactText();
    EXPECT_EQ(document.textBuffer, nullptr);
    EXPECT_EQ(TextForm(document), before);
    XMLNode* first = document.FindChild(u"QX");
    XMLNode* second = first->nextSibling;
    EXPECT_EQ(first->name, second->name);
    EXPECT_EQ(first->firstAttribute->name, second->firstAttribute->name);
    second->SetName(u"ZUL");
    EXPECT_EQ(testing_support::N(first->name), "QX");
    EXPECT_NE(TextForm(document).find("<ZUL k=\"w\">"), std::string::npos);
  }
  // More distinct names than any table of shared ones has room for: some
  // meet in one place, and each keeps its own.
  std::string many = "<?xml version=\"1.0\"?>\r\n";
  for (int i = 0; i < 3000; ++i) many += "<n" + std::to_string(i) + " a" + std::to_string(i) + "=\"\"/>\r\n";
  ASSERT_TRUE(Load(many));
  const std::string before = TextForm(document);
  document.CompactText();
  EXPECT_EQ(TextForm(document), before);
}

TEST_F(LoadTest, RefusedAndShortFilesLeaveItEmpty) {
  // The first four are shorter than three bytes, the least that loads. The next four have no mark
  // and fail the UTF-8 check: a following byte without a lead, F8 which leads nothing, C3 before
  // "(", and a form cut short by the end.
  const std::string refused[] = {
      "", "a", "\xFF\xFE", "\xFE\xFF",
      "<a>\x80</a>", "<a>\xF8</a>", "<a>\xC3(</a>", "<a/>\xE2\x82",
      "<a>",               // does not parse
      "\xEF\xBB\xBF<a>",   // nor with a mark
      "<a>\xF0\x9F\x98\x80</a>",  // the text ends before the four-byte form, inside <a>
  };
  for (const std::string& file : refused) {
    // A good tree goes in first each time, so an empty document afterwards is the work of the
    // refused load.
    ASSERT_TRUE(Load("<old/>"));
    EXPECT_FALSE(Load(file)) << testing::PrintToString(file);
    EXPECT_TRUE(IsEmpty()) << testing::PrintToString(file);
  }
}

TEST_F(LoadTest, ThreeByteFilesGiveEmptyTrees) {
  // Nothing is left to parse after the bare mark, or after a UTF-16 mark once the odd byte is
  // dropped. "abc" is text outside any element and makes no node.
  for (const std::string& file : {std::string("\xEF\xBB\xBF"), std::string("\xFF\xFEx"),
                                  std::string("\xFE\xFFx"), std::string("abc")}) {
    EXPECT_TRUE(Load(file)) << testing::PrintToString(file);
    EXPECT_EQ(document.firstChild, nullptr);
  }
}

TEST_F(LoadTest, Utf16WithoutMarkIsReadAsUtf8WithNuls) {
  // The bytes are 3C 00 61 00 and so on, all below 80, so they pass as UTF-8 and each zero byte
  // becomes a NUL unit.
  ASSERT_TRUE(Load(Utf16Bytes(u"<a/>", true)));
  ASSERT_NE(document.firstChild, nullptr);
  EXPECT_EQ(document.firstChild->name[0], u'\0') << "the NUL after '<' ends the name";
}

TEST_F(LoadTest, MarkedUtf8IsDecodedWithoutTesting) {
  // Bad following bytes decode by the bit rule; the text stops at F0.
  ASSERT_TRUE(Load("\xEF\xBB\xBF<a>\xC3(</a>"));
  // "(" is 28, so C3 28 decodes to (03 << 6) | 28 = E8. The same bytes without a mark are refused
  // in the test above, as only unmarked files are checked.
  EXPECT_EQ(document.firstChild->value, std::u16string(u"\u00E8"));
  ASSERT_TRUE(Load("\xEF\xBB\xBF<a/>\xF0<b/>"));
  EXPECT_EQ(TextForm(document), "<a/>\r\n");
}

TEST_F(LoadTest, MissingFileLeavesTheDocumentAlone) {
  ASSERT_TRUE(Load("<kept/>"));
  EXPECT_FALSE(document.LoadFile(folder.WideFile("missing.xml").c_str()));
  EXPECT_EQ(TextForm(document), "<kept/>\r\n");
  // The kept names and values may point into this buffer, so the tree is whole only if the buffer
  // stayed with it.
  EXPECT_NE(document.textBuffer, nullptr);
}

TEST_F(LoadTest, SecondLoadReplacesTheFirst) {
  ASSERT_TRUE(Load("<first/>"));
  ASSERT_TRUE(Load("\xFF\xFE" + Utf16Bytes(u"<second/>", true)));
  EXPECT_EQ(TextForm(document), "<second/>\r\n");
  EXPECT_FALSE(Load("<third>"));
  EXPECT_TRUE(IsEmpty());
}

TEST_F(LoadTest, LittleEndianIsParsedInTheBufferItWasReadInto) {
  ASSERT_TRUE(Load("\xFF\xFE" + Utf16Bytes(u"<a>v</a>", true)));
  // Equal pointers mean the name was not copied: unit 0 is the mark, 1 the "<" and 2 the "a". The
  // buffer therefore has to live as long as the nodes.
  EXPECT_EQ(document.firstChild->name, document.textBuffer + 2) << "mark, then '<'";
}

TEST_F(LoadTest, ShortReadTooLargeAndFailedOpen) {
  WriteBytes(folder.File("f.xml"), "<a>v</a>");
  {
    FakeOs os;
    os.shortRead.From(0);  // the file ends before the size said
    // Gives the document content to lose, so that IsEmpty below shows the failed load cleared it.
    // Each FakeOs has a block of its own, so its fault ends before the next one starts.
    document.AddChild(XMLNodeType::Element, u"x");
    EXPECT_FALSE(document.LoadFile(folder.WideFile("f.xml").c_str(), os.table));
    EXPECT_TRUE(IsEmpty());
  }
  {
    FakeOs os;
    os.reportedSize = 0x100000000ull;  // does not fit 32 bits
    document.AddChild(XMLNodeType::Element, u"x");
    EXPECT_FALSE(document.LoadFile(folder.WideFile("f.xml").c_str(), os.table));
    EXPECT_TRUE(IsEmpty());
  }
  {
    FakeOs os;
    os.openRead.From(0, platform::FileStatus::AccessDenied);
    document.AddChild(XMLNodeType::Element, u"x");
    EXPECT_FALSE(document.LoadFile(folder.WideFile("f.xml").c_str(), os.table));
    EXPECT_NE(document.firstChild, nullptr) << "a file that did not open changes nothing";
    document.ClearChildren();
  }
}

TEST_F(LoadTest, OpenRetriesWhileAnotherProcessReplacesTheFile) {
  WriteBytes(folder.File("f.xml"), "<a/>");
  FakeOs os;
  // On the fake clock, with Windows' timer tick, so that the tries the
  // bound allows do not depend on how busy the machine is.
  os.tickMicroseconds = 15625;
  os.openRead.From(0, platform::FileStatus::Busy);
  EXPECT_FALSE(document.LoadFile(folder.WideFile("f.xml").c_str(), os.table));
  EXPECT_GE(os.openRead.calls, 5) << "it retried before giving up";
  EXPECT_LE(os.openRead.calls, 20) << "for about 100 ms, not for ever";
}

// Trees the serializer writes read back to the same bytes, in every encoding.
TEST_F(LoadTest, RoundTripsInAllEncodings) {
  XMLDocument source;
  source.AddChild(XMLNodeType::Comment, u" groups \u00E9 ");
  XMLNode* qx = source.AddChild(XMLNodeType::Element, u"QX");
  qx->AddChild(XMLNodeType::Element, u"StartTime")->SetValue(u"2016-12-5 18:22:22");
  qx->AddChild(XMLNodeType::Element, u"Empty");
  XMLNode* deep = source.AddChild(XMLNodeType::Element, u"ZUL");
  // Leaves deep at the innermost of five nested nodes, so the value below sits under several
  // levels of indentation.
  for (int i = 0; i < 5; ++i) deep = deep->AddChild(XMLNodeType::Element, u"n");
  // Survives UTF-8 only because the pair is written as two three-byte forms, which the decoder
  // reads back one by one; it would end the text at a four-byte form. The markup characters test
  // escaping in the same pass.
  deep->SetValue(u"\u20AC \U0001F600 & > \"");
  auto* attribute = new XMLAttribute;
  // Name and value are literals, so ownsValue is not set, unlike for the allocated value in the
  // release test below.
  attribute->name = u"k";
  attribute->value = u"v w";
  qx->AppendAttribute(attribute);

  for (XMLEncoding encoding : {XMLEncoding::UTF8BOM, XMLEncoding::UTF8, XMLEncoding::UTF16LE,
                               XMLEncoding::UTF16BE}) {
    const std::u16string path = folder.WideFile("round.xml");
    ASSERT_TRUE(source.SaveFile(encoding, path.c_str()));
    const std::string first = ReadBytes(folder.File("round.xml"));
    ASSERT_TRUE(document.LoadFile(path.c_str())) << static_cast<int>(encoding);
    ASSERT_TRUE(document.SaveFile(encoding, path.c_str()));
    // The second save went over the first file, so equal bytes show that neither the load nor the
    // save lost or changed anything.
    EXPECT_EQ(ReadBytes(folder.File("round.xml")), first) << static_cast<int>(encoding);
  }
}

// A parsed document lets its nodes go by its pool's blocks, unvisited, at
// its end, at its next load and when its content moves on. Whatever was put
// on the heap after the load, deep or at the top, must still be released
// then (the sanitizer build's leak checker sees what is not), and the
// document must stay whole for the next load.
TEST_F(LoadTest, WhatIsAddedAfterALoadIsReleasedWithTheTree) {
  WriteBytes(folder.File("f.xml"), "<QX v=\"1\"><StartTime>t</StartTime><Deep><a><b/></a></Deep></QX><ZUL/>");
  const std::u16string path = folder.WideFile("f.xml");
  // Follows the path without null checks, so the file above must keep QX, Deep and a.
  auto deep = [](XMLDocument& d) { return d.FindChild(u"QX")->FindChild(u"Deep")->FindChild(u"a"); };
  struct Change {
    const char* what;
    std::function<void(XMLDocument&)> apply;
  };
  // Each change puts a different kind of thing on the heap, deep or at the top, because a release
  // that skips visiting nodes could miss any one of them.
  const Change changes[] = {
      {"a value of its own, deep", [&](XMLDocument& d) { deep(d)->FindChild(u"b")->SetValue(u"owned"); }},
      {"a name of its own, at the top, on a node emptied after",
       [](XMLDocument& d) {
         XMLNode* group = d.FindChild(u"ZUL");
         group->SetName(u"KOV");
         group->ClearChildren();
       }},
      {"a node added deep, with no text", [&](XMLDocument& d) { deep(d)->AddChild(XMLNodeType::Comment, nullptr); }},
      {"a node added at the top", [](XMLDocument& d) { d.AddChild(XMLNodeType::Element, u"YAN"); }},
      {"an attribute made by hand, with a value of its own",
       [](XMLDocument& d) {
         auto* attribute = new XMLAttribute;
         attribute->name = u"k";
         auto* value = static_cast<char16_t*>(platform::AllocateBlock(2 * sizeof(char16_t)));
         value[0] = u'v';
         value[1] = 0;
         attribute->value = value;
         // Marks the block as the attribute's to release. The name is a literal and must not be
         // marked so.
         attribute->ownsValue = true;
         d.FindChild(u"QX")->FindChild(u"StartTime")->AppendAttribute(attribute);
       }},
  };
  ASSERT_TRUE(document.LoadFile(path.c_str()));
  const std::string unchanged = TextForm(document);
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    std::string changed;
    {
      XMLDocument ended;
      ASSERT_TRUE(ended.LoadFile(path.c_str()));
      change.apply(ended);
      changed = TextForm(ended);
      // Shows that the change took effect. Without it the comparisons below could pass on an
      // unchanged tree.
      EXPECT_NE(changed, unchanged);
    }
    XMLDocument reused;
    ASSERT_TRUE(reused.LoadFile(path.c_str()));
    change.apply(reused);
    // Loads over the changed tree, the second of the ways to let it go; the first was the end of
    // the block above.
    ASSERT_TRUE(reused.LoadFile(path.c_str()));
    EXPECT_EQ(TextForm(reused), unchanged) << "the next load let the changed tree go";
    change.apply(reused);
    XMLDocument taker;
    // Moves the changed tree to taker, which must show all of it, added parts included. What
    // reused then loads and changes again is released at its own end, apart from taker's.
    taker.TakeContentOf(reused);
    EXPECT_EQ(TextForm(taker), changed);
    ASSERT_TRUE(reused.LoadFile(path.c_str())) << "the emptied source loads again";
    change.apply(reused);
    EXPECT_EQ(TextForm(reused), changed);
  }
}

TEST_F(LoadTest, MillionLevelsThroughTheLoader) {
  std::string text;
  for (int i = 0; i < 1000000; ++i) text += "<a>";
  EXPECT_FALSE(Load(text)) << "unclosed: the failed tree is torn down";
  EXPECT_TRUE(IsEmpty());
  for (int i = 0; i < 1000000; ++i) text += "</a>";
  EXPECT_TRUE(Load(text));
  // Lines below the deepest indented level carry no tabs: the text form
  // grows with the depth, so the tree saves small and loads back.
  ASSERT_TRUE(document.SaveFile(XMLEncoding::UTF8BOM, folder.WideFile("deep.xml").c_str()));
  const std::string saved = ReadBytes(folder.File("deep.xml"));
  EXPECT_LE(saved.size(), 4 * text.size());
  ASSERT_TRUE(Load(saved));
  ASSERT_TRUE(document.SaveFile(XMLEncoding::UTF8BOM, folder.WideFile("again.xml").c_str()));
  EXPECT_TRUE(ReadBytes(folder.File("again.xml")) == saved) << "loaded back whole";
}

}  // namespace
