// The bytes of every encoding, and the UTF-8 check, decoder and encoder.
#include <gtest/gtest.h>

#include "../../xml/xml.h"
#include "../test_text.h"
#include "test_support.h"

using testing_support::ReadBytes;
using testing_support::ScratchFolder;
using testing_support::Utf16Bytes;
using testing_support::W;
using testing_support::WriteBytes;

namespace {

// Builds small trees in memory, turns them into bytes with EncodeDocument and compares the result
// with byte strings written out by hand or made by a direct EncodeUTF8 call. The helper copies the
// bytes into a std::string, so NULs in UTF-16 output are kept and the XMLBytes block can go at
// once. SaveFile is judged by what it leaves in a scratch folder, and the UTF-8 functions are
// called on plain arrays. Each 16-bit unit is encoded by itself throughout, so a surrogate pair
// gives two three-byte forms and never a four-byte one.
std::string Encode(const XMLDocument& document, XMLEncoding encoding) {
  XMLBytes bytes;
  EXPECT_TRUE(EncodeDocument(document, encoding, bytes));
  return std::string(reinterpret_cast<const char*>(bytes.data), bytes.size);
}

const std::string kDeclaration8 = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
const std::string kDeclaration16 = "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n";

TEST(Encodings, EmptyDocumentInEveryCode) {
  XMLDocument empty;
  EXPECT_EQ(Encode(empty, XMLEncoding::UTF8BOM), "\xEF\xBB\xBF" + kDeclaration8);
  // 3 bytes of mark and 40 of declaration, its line end included. In UTF-16 the declaration has 41
  // units, as "UTF-16" is one longer, so 2 + 82 = 84 bytes below.
  EXPECT_EQ(Encode(empty, XMLEncoding::UTF8BOM).size(), 43u);
  EXPECT_EQ(Encode(empty, XMLEncoding::UTF8), kDeclaration8);
  EXPECT_EQ(Encode(empty, XMLEncoding::UTF16LE), "\xFF\xFE" + Utf16Bytes(kDeclaration16, true));
  EXPECT_EQ(Encode(empty, XMLEncoding::UTF16BE), "\xFE\xFF" + Utf16Bytes(kDeclaration16, false));
  EXPECT_EQ(Encode(empty, XMLEncoding::UTF16BE).size(), 84u);
}

TEST(Encodings, HundredByteFile) {
  XMLDocument document;
  XMLNode* qx = document.AddChild(XMLNodeType::Element, u"QX");
  qx->AddChild(XMLNodeType::Element, u"StartTime")->SetValue(u"2016-12-5 18:22:22");
  // 43 bytes of mark and declaration, 6 for the opening QX line, 45 for the indented StartTime
  // line and 7 for the closing line make the 100.
  EXPECT_EQ(Encode(document, XMLEncoding::UTF8BOM), testing_support::kHundredByteFile);
}

TEST(Encodings, NonAsciiUnitsInEachCode) {
  XMLDocument document;
  // e-acute, then a surrogate pair (U+1F600).
  document.AddChild(XMLNodeType::Element, u"a")->SetValue(u"\u00E9\U0001F600");
  // D83D becomes ED A0 BD and DE00 becomes ED B8 80: the pair is not joined into F0 9F 98 80,
  // which DecodeUTF8 would stop at.
  const std::string body8 = "<a>\xC3\xA9\xED\xA0\xBD\xED\xB8\x80</a>\r\n";
  EXPECT_EQ(Encode(document, XMLEncoding::UTF8), kDeclaration8 + body8);
  std::string le = Encode(document, XMLEncoding::UTF16LE);
  // The length 6 is needed because the bytes hold NULs, at which a string made from the literal
  // alone would end.
  EXPECT_NE(le.find(std::string("\xE9\x00\x3D\xD8\x00\xDE", 6)), std::string::npos);
  std::string be = Encode(document, XMLEncoding::UTF16BE);
  EXPECT_NE(be.find(std::string("\x00\xE9\xD8\x3D\xDE\x00", 6)), std::string::npos);
}

// Texts far longer than the markup make the output grow many times over.
TEST(Encodings, LongMixedTextsMatchTheEncoder) {
  std::u16string value;
  // Mixes forms of three, two and one byte. The test for 7 comes first, so index 35 gives the euro
  // sign although 5 divides it too.
  for (int i = 0; i < 40000; ++i) value += (i % 7 == 0) ? u'\u20AC' : (i % 5 == 0) ? u'\u00E9' : u'a' + i % 26;
  XMLDocument document;
  document.AddChild(XMLNodeType::Element, u"a")->SetValue(value.c_str());
  document.AddChild(XMLNodeType::Comment, value.c_str());
  std::u16string text = u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
  document.SerializeChildren(text, -1);
  // Three bytes are the most one unit can take, so this single call has room for everything and
  // gives a reference for output that had to grow on its way.
  std::string expected(text.size() * 3, '\0');
  expected.resize(EncodeUTF8(text.data(), static_cast<uint32_t>(text.size()),
                             reinterpret_cast<uint8_t*>(&expected[0]),
                             static_cast<uint32_t>(expected.size())));
  EXPECT_EQ(Encode(document, XMLEncoding::UTF8), expected);
  EXPECT_EQ(Encode(document, XMLEncoding::UTF8BOM), "\xEF\xBB\xBF" + expected);
}

// A caller that keeps its bytes takes no fresh block per save while the
// text still fills at least half of the one it has.
TEST(Encodings, EncodingAgainWritesOverTheBlockWhileItFits) {
  XMLDocument document;
  XMLNode* a = document.AddChild(XMLNodeType::Element, u"a");
  // The whole text is 43 + 109 = 152 bytes now, 112 with the 60 letters below and 43 once the tree
  // is empty. 112 is more than half of 152 and 43 is less, which is why the block stays the second
  // time and is replaced the third time.
  a->SetValue(std::u16string(100, u'x').c_str());
  XMLBytes bytes;
  ASSERT_TRUE(EncodeDocument(document, XMLEncoding::UTF8BOM, bytes));
  const uint8_t* const first = bytes.data;
  a->SetValue(std::u16string(60, u'y').c_str());
  ASSERT_TRUE(EncodeDocument(document, XMLEncoding::UTF8BOM, bytes));
  EXPECT_EQ(bytes.data, first);
  // Compared with a fresh encoding, so that a size left over from the longer text, or its old
  // tail, would show.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data), bytes.size),
            Encode(document, XMLEncoding::UTF8BOM));
  document.ClearChildren();
  ASSERT_TRUE(EncodeDocument(document, XMLEncoding::UTF8BOM, bytes));
  EXPECT_EQ(bytes.capacity, 43u) << "a block far too large is given back";
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data), bytes.size),
            "\xEF\xBB\xBF" + kDeclaration8);
}

TEST(Encodings, RefusedCodesTouchNoFile) {
  ScratchFolder folder;
  XMLDocument document;
  WriteBytes(folder.File("x.xml"), "old");
  // Each code is tried on a file that exists and on one that does not: a refusal that came only
  // after opening would empty the first or create the second.
  for (int code : {0, 5, -1}) {
    EXPECT_FALSE(document.SaveFile(static_cast<XMLEncoding>(code), folder.WideFile("x.xml").c_str()));
    EXPECT_FALSE(document.SaveFile(static_cast<XMLEncoding>(code), folder.WideFile("new.xml").c_str()));
  }
  EXPECT_EQ(ReadBytes(folder.File("x.xml")), "old");
  // Listing the whole folder also catches a temporary file left beside the target.
  EXPECT_EQ(testing_support::ListFolder(folder.path()), std::vector<std::string>{"x.xml"});
}

TEST(Encodings, SaveReplacesWholeFileAndRepeatsExactly) {
  ScratchFolder folder;
  const std::u16string path = folder.WideFile("x.xml");
  // Far longer than the 49 bytes saved over it, so a save that did not cut the file would leave a
  // tail of z.
  WriteBytes(folder.File("x.xml"), std::string(5000, 'z'));
  XMLDocument document;
  document.AddChild(XMLNodeType::Element, u"a");
  ASSERT_TRUE(document.SaveFile(XMLEncoding::UTF8BOM, path.c_str()));
  std::string first = ReadBytes(folder.File("x.xml"));
  EXPECT_EQ(first, "\xEF\xBB\xBF" + kDeclaration8 + "<a/>\r\n") << "no old bytes behind the text";
  ASSERT_TRUE(document.SaveFile(XMLEncoding::UTF8BOM, path.c_str()));
  EXPECT_EQ(ReadBytes(folder.File("x.xml")), first);
  // The folder "missing" does not exist, and a save does not make it.
  EXPECT_FALSE(document.SaveFile(XMLEncoding::UTF8, folder.WideFile("missing/x.xml").c_str()));
}

TEST(Utf8, EncoderWorkedExampleAndCapacity) {
  const char16_t units[] = {0x41, 0xE9, 0x20AC, 0xD83D, 0xDE00};
  uint8_t out[16];
  // 1 + 2 + 3 + 3 + 3 = 12 bytes, with the last two units each encoded as a form of its own.
  ASSERT_EQ(EncodeUTF8(units, 5, out, sizeof out), 12u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 12),
            "\x41\xC3\xA9\xE2\x82\xAC\xED\xA0\xBD\xED\xB8\x80");
  EXPECT_EQ(EncodeUTF8(units, 0, out, sizeof out), 0u);
  EXPECT_EQ(EncodeUTF8(units, 5, out, 5), 3u) << "no partial form: 41 C3 A9, then E2 82 AC does not fit";
  EXPECT_EQ(EncodeUTF8(units, 5, out, 0), 0u);
  const char16_t ascii[] = u"abcdefghij";
  // With one-byte forms the room is used to the last byte, and the remaining four units are left
  // out.
  EXPECT_EQ(EncodeUTF8(ascii, 10, out, 6), 6u);
}

TEST(Utf8, Detect) {
  struct Case {
    std::string bytes;
    XMLEncoding expected;
  };
  // The lead byte says how many bytes of the pattern 10xxxxxx must follow. C3 28 fails because 28
  // is not one, and F8 and FF because they lead no form. The last case puts a lead byte directly
  // behind eight ASCII bytes, where a check that steps over whole words must still see it.
  const Case cases[] = {
      {"", XMLEncoding::UTF8},
      {"plain ascii text, long enough for whole words", XMLEncoding::UTF8},
      {"\xC3\xA9", XMLEncoding::UTF8},
      {"\xE2\x82\xAC", XMLEncoding::UTF8},
      {"\xF0\x9F\x98\x80", XMLEncoding::UTF8},
      {"\xC0\x80", XMLEncoding::UTF8},          // overlong: only bit patterns count
      {"\xED\xA0\xBD", XMLEncoding::UTF8},      // an encoded surrogate
      {"\xF7\xBF\xBF\xBF", XMLEncoding::UTF8},  // above F4
      {"abc\x80", XMLEncoding::None},
      {"\xF8\x80\x80\x80\x80", XMLEncoding::None},
      {"\xFF", XMLEncoding::None},
      {"\xC3\x28", XMLEncoding::None},
      {"\xE2\x82", XMLEncoding::None},  // cut short by the end
      {"12345678\xC3", XMLEncoding::None},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DetectUTF8(reinterpret_cast<const uint8_t*>(c.bytes.data()),
                         static_cast<uint32_t>(c.bytes.size())),
              c.expected)
        << testing::PrintToString(c.bytes);
  }
}

TEST(Utf8, Decode) {
  struct Case {
    std::string bytes;
    std::u16string expected;
  };
  // C3 28 gives (03 << 6) | 28 = E8, and C0 80 gives 0 by the same rule. The literals are split
  // before "cd" because c and d are hex digits and would be read into the escape.
  const Case cases[] = {
      {"A\xC3\xA9\xE2\x82\xAC", u"A\u00E9\u20AC"},
      {std::string("\xC0\x80", 2), std::u16string(1, u'\0')},
      {"ab\xF0\x9F\x98\x80" "cd", u"ab"},  // no four-byte forms: the text ends
      {"ab\x80" "cd", u"ab"},
      {"ab\xE2\x82", u"ab"},
      {"\xC3\x28", u"\u00E8"},  // following bytes are not tested
      {"0123456789abcdefXYZ", u"0123456789abcdefXYZ"},
  };
  for (const Case& c : cases) {
    char16_t out[64];
    uint32_t n = DecodeUTF8(reinterpret_cast<const uint8_t*>(c.bytes.data()),
                            static_cast<uint32_t>(c.bytes.size()), out, 64);
    // Built from the returned count and not up to a NUL, since the C0 80 case decodes to a NUL
    // that must be counted.
    EXPECT_EQ(std::u16string(out, n), c.expected) << testing::PrintToString(c.bytes);
  }
  char16_t out[4];
  EXPECT_EQ(DecodeUTF8(reinterpret_cast<const uint8_t*>("abcdefgh"), 8, out, 3), 3u);
  EXPECT_EQ(DecodeUTF8(reinterpret_cast<const uint8_t*>("abc"), 3, out, 0), 0u);
}

}  // namespace
