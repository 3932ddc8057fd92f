// The hash that stands for the bytes a process last saw of its file.
#include <gtest/gtest.h>

#include <string>

#include "../../api/content_hash.h"

namespace {

using paramstore::ContentHasher;
using paramstore::Hash128;
using paramstore::HashOf;

Hash128 Of(const std::string& text) {
  return HashOf(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

TEST(ContentHash, TheSameBytesHowEverTheyAreCut) {
  std::string text;
  for (int i = 0; i < 1000; ++i) text += static_cast<char>(i * 7 + 3);
  const Hash128 whole = Of(text);
  for (size_t piece : {1u, 3u, 15u, 16u, 17u, 64u, 999u}) {
    ContentHasher hasher;
    for (size_t at = 0; at < text.size(); at += piece) {
      const size_t size = std::min(piece, text.size() - at);
      hasher.Add(reinterpret_cast<const uint8_t*>(text.data()) + at, size);
    }
    EXPECT_EQ(hasher.Finish(), whole) << "pieces of " << piece;
  }
}

// What a file nobody changed must never share with one somebody did: one
// byte changed anywhere, zeros added at the end, the same bytes in another
// order.
TEST(ContentHash, SmallChangesGiveAnotherHash) {
  const std::string base(100, 'a');
  std::string changedAtEnd = base, changedAtStart = base, changedInside = base;
  changedAtEnd.back() = 'b';
  changedAtStart.front() = 'b';
  changedInside[40] = 'a' ^ 0x01;
  const std::string cases[] = {changedAtEnd, changedAtStart, changedInside, base + '\0',
                               base + std::string(16, '\0'), base.substr(1), ""};
  for (const std::string& other : cases) EXPECT_NE(Of(other), Of(base)) << other.size();
  EXPECT_NE(Of(std::string(16, 'x') + std::string(16, 'y')),
            Of(std::string(16, 'y') + std::string(16, 'x')));
}

}  // namespace
