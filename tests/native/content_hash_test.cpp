// The keyed hash that stands for the bytes a process last read of its file,
// and the compare that stands in for it where the bytes are its own save.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "../../store/bytes_equal.h"
#include "../../store/content_hash.h"
#include "../../platform/os.h"

namespace {

using paramstore::ContentHasher;
using paramstore::Hash128;
using paramstore::HashKey;
using paramstore::HashOf;

// The key of the published vectors: the bytes 00 to 0f.
constexpr HashKey kVectorKey{0x0706050403020100u, 0x0F0E0D0C0B0A0908u};

Hash128 Of(const std::string& text, const HashKey& key = kVectorKey) {
  return HashOf(key, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

std::string Hex(const Hash128& hash) {
  std::string text;
  char pair[3];
  for (uint64_t half : {hash.low, hash.high}) {
    for (int byte = 0; byte < 8; ++byte) {
      std::snprintf(pair, sizeof pair, "%02x", static_cast<unsigned>(half >> (8 * byte)) & 0xFF);
      text += pair;
    }
  }
  return text;
}

// The 128-bit results in the hash's authors' reference code, in its byte
// order: the messages 00, 00 01, ... of 0 to 63 bytes under kVectorKey.
const char* const kPublishedVectors[64] = {
    "a3817f04ba25a8e66df67214c7550293",
    "da87c1d86b99af44347659119b22fc45",
    "8177228da4a45dc7fca38bdef60affe4",
    "9c70b60c5267a94e5f33b6b02985ed51",
    "f88164c12d9c8faf7d0f6e7c7bcd5579",
    "1368875980776f8854527a07690e9627",
    "14eeca338b208613485ea0308fd7a15e",
    "a1f1ebbed8dbc153c0b84aa61ff08239",
    "3b62a9ba6258f5610f83e264f31497b4",
    "264499060ad9baabc47f8b02bb6d71ed",
    "00110dc378146956c95447d3f3d0fbba",
    "0151c568386b6677a2b4dc6f81e5dc18",
    "d626b266905ef35882634df68532c125",
    "9869e247e9c08b10d029934fc4b952f7",
    "31fcefac66d7de9c7ec7485fe4494902",
    "5493e99933b0a8117e08ec0f97cfc3d9",
    "6ee2a4ca67b054bbfd3315bf85230577",
    "473d06e8738db89854c066c47ae47740",
    "a426e5e423bf4885294da481feaef723",
    "78017731cf65fab074d5208952512eb1",
    "9e25fc833f2290733e9344a5e83839eb",
    "568e495abe525a218a2214cd3e071d12",
    "4a29b54552d16b9a469c10528eff0aae",
    "c9d184ddd5a9f5e0cf8ce29a9abf691c",
    "2db479ae78bd50d8882a8a178a6132ad",
    "8ece5f042d5e447b5051b9eacb8d8f6f",
    "9c0b53b4b3c307e87eaee08678141f66",
    "abf248af69a6eae4bfd3eb2f129eeb94",
    "0664da1668574b88b935f3027358aef4",
    "aa4b9dc4bf337de90cd4fd3c467c6ab7",
    "ea5c7f471faf6bde2b1ad7d4686d2287",
    "2939b0183223fafc1723de4f52c43d35",
    "7c3956ca5eeafc3e363e9d556546eb68",
    "77c6077146f01c32b6b69d5f4ea9ffcf",
    "37a6986cb8847edf0925f0f1309b54de",
    "a705f0e69da9a8f907241a2e923c8cc8",
    "3dc47d1f29c448461e9e76ed904f6711",
    "0d62bf01e6fc0e1a0d3c4751c5d3692b",
    "8c03468bca7c669ee4fd5e084bbee7b5",
    "528a5bb93baf2c9c4473cce5d0d22bd9",
    "df6a301e95c95dad97ae0cc8c6913bd8",
    "801189902c857f39e73591285e70b6db",
    "e617346ac9c231bb3650ae34ccca0c5b",
    "27d93437efb721aa401821dcec5adf89",
    "89237d9ded9c5e78d8b1c9b166cc7342",
    "4a6d8091bf5e7d651189fa94a250b14c",
    "0e33f96055e7ae893ffc0e3dcf492902",
    "e61c432b720b19d18ec8d84bdc63151b",
    "f7e5aef549f782cf379055a608269b16",
    "438d030fd0b7a54fa837f2ad201a6403",
    "a590d3ee4fbf04e3247e0d27f286423f",
    "5fe2c1a172fe93c4b15cd37caef9f538",
    "2c97325cbd06b36eb2133dd08b3a017c",
    "92c814227a6bca949ff0659f002ad39e",
    "dce850110bd8328cfbd50841d6911d87",
    "67f14984c7da791248e32bb5922583da",
    "1938f2cf72d54ee97e94166fa91d2a36",
    "74481e9646ed49fe0f6224301604698e",
    "57fca5de98a9d6d8006438d0583d8a1d",
    "9fecde1cefdc1cbed4763674d9575359",
    "e3040c00eb28f15366ca73cbd872e740",
    "7697009a6a831dfecca91c5993670f7a",
    "5853542321f567a005d547a4f04759bd",
    "5150d1772f50834a503e069a973fbd7c",
};

TEST(ContentHash, GivesThePublishedVectors) {
  std::string message;
  for (int length = 0; length < 64; ++length) {
    EXPECT_EQ(Hex(Of(message)), kPublishedVectors[length]) << length << " bytes";
    message += static_cast<char>(length);
  }
}

TEST(ContentHash, TheSameBytesHowEverTheyAreCut) {
  std::string text;
  for (int i = 0; i < 1000; ++i) text += static_cast<char>(i * 7 + 3);
  const Hash128 whole = Of(text);
  for (size_t piece : {1u, 3u, 7u, 8u, 9u, 64u, 999u}) {
    ContentHasher hasher(kVectorKey);
    for (size_t at = 0; at < text.size(); at += piece) {
      const size_t size = std::min(piece, text.size() - at);
      hasher.Add(reinterpret_cast<const uint8_t*>(text.data()) + at, size);
    }
    EXPECT_EQ(hasher.Finish(), whole) << "pieces of " << piece;
  }
}

// What a file nobody changed must never share with one somebody did: one
// byte changed anywhere, zeros added at the end, the same bytes in another
// order, the same bytes under another key.
TEST(ContentHash, SmallChangesGiveAnotherHash) {
  const std::string base(100, 'a');
  std::string changedAtEnd = base, changedAtStart = base, changedInside = base;
  changedAtEnd.back() = 'b';
  changedAtStart.front() = 'b';
  changedInside[40] = 'a' ^ 0x01;
  const std::string cases[] = {changedAtEnd, changedAtStart, changedInside, base + '\0',
                               base + std::string(8, '\0'), base.substr(1), ""};
  for (const std::string& other : cases) EXPECT_NE(Of(other), Of(base)) << other.size();
  EXPECT_NE(Of(std::string(8, 'x') + std::string(8, 'y')),
            Of(std::string(8, 'y') + std::string(8, 'x')));
  EXPECT_NE(Of(base), Of(base, HashKey{kVectorKey.k0, kVectorKey.k1 ^ 1}));
}

// Each process draws its own key, which no other writer can foresee, and
// one of its own still where the system gives no randomness.
TEST(ContentHash, KeysAreDrawnAnew) {
  platform::OsServices withoutRandomness = platform::SystemOs();
  withoutRandomness.randomBytes = +[](void*, size_t) { return false; };
  const platform::OsServices* const tables[] = {&platform::SystemOs(), &withoutRandomness};
  for (const platform::OsServices* os : tables) {
    const HashKey first = paramstore::DrawHashKey(*os);
    const HashKey second = paramstore::DrawHashKey(*os);
    EXPECT_TRUE(first.k0 != second.k0 || first.k1 != second.k1);
  }
}

// Runs of every length around the compare's steps of 16 and 64 bytes, at
// an offset that no step is aligned to, with one byte changed at each place
// in turn, and the two runs' ends just past the length different.
TEST(BytesEqual, TellsEveryDifferenceAndLooksNoFurther) {
  for (size_t length = 0; length <= 200; ++length) {
    std::string a(length + 2, 'p'), b(length + 2, 'p');
    a.back() = 'a';
    b.back() = 'b';
    const auto* first = reinterpret_cast<const uint8_t*>(a.data()) + 1;
    auto* second = reinterpret_cast<uint8_t*>(&b[0]) + 1;
    EXPECT_TRUE(paramstore::BytesEqual(first, second, length)) << length;
    for (size_t at = 0; at < length; ++at) {
      second[at] ^= 0x80;
      EXPECT_FALSE(paramstore::BytesEqual(first, second, length)) << length << " at " << at;
      second[at] ^= 0x80;
    }
  }
}

}  // namespace
