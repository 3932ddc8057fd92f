// Whether a file changed since this process read it is told by a keyed hash
// of its bytes, which another writer cannot match on purpose. The hash the
// check once used, four 32-bit lanes with no key and nothing mixed between
// them until the end, is matched by changing one word of a lane and solving
// the next word of the same lane: two such files, of the same size, must
// both be seen as changed.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "test_support.h"

using namespace testing_support;

namespace {

// The hash the change check used to rely on, as far as it matters here:
// each lane's state after every 16-byte block. Files of the same length
// whose four lanes end alike had the same hash.
struct OldLanes {
  static constexpr uint32_t kMultipliers[4] = {0x239B961Bu, 0xAB0E9789u, 0x38B34AE5u, 0xA1E38B93u};
  static constexpr uint32_t kAddends[4] = {0x561CCD1Bu, 0x0BCAA747u, 0x96CD1C35u, 0x32AC3B17u};
  static constexpr int kWordRotations[4] = {15, 16, 17, 18};
  static constexpr int kLaneRotations[4] = {19, 17, 15, 13};
  static constexpr uint32_t kStarts[4] = {0x9E3779B9u, 0x7F4A7C15u, 0xC2B2AE3Du, 0x27D4EB4Fu};

  static uint32_t Rotate(uint32_t value, int bits) { return (value << bits) | (value >> (32 - bits)); }
  static uint32_t Word(const std::string& bytes, size_t at) {
    uint32_t word;
    std::memcpy(&word, bytes.data() + at, 4);
    return word;
  }
  // What a word adds to its lane: a bijection, so that it can be undone.
  static uint32_t Spread(int lane, uint32_t word) {
    return Rotate(word * kMultipliers[lane], kWordRotations[lane]) * kMultipliers[(lane + 1) % 4];
  }
  static uint32_t Unspread(int lane, uint32_t spread) {
    auto inverse = [](uint32_t odd) {
      uint32_t x = odd;  // Newton's steps for the inverse modulo 2^32
      for (int i = 0; i < 5; ++i) x *= 2 - odd * x;
      return x;
    };
    const uint32_t rotated = spread * inverse(kMultipliers[(lane + 1) % 4]);
    return Rotate(rotated, 32 - kWordRotations[lane]) * inverse(kMultipliers[lane]);
  }
  static uint32_t Step(int lane, uint32_t state, uint32_t word) {
    return Rotate(state ^ Spread(lane, word), kLaneRotations[lane]) * 5 + kAddends[lane];
  }
  // Lane 0's state after the blocks before `block`.
  static uint32_t LaneZeroBefore(const std::string& bytes, size_t block) {
    uint32_t state = kStarts[0];
    for (size_t at = 0; at < 16 * block; at += 16) state = Step(0, state, Word(bytes, at));
    return state;
  }
  static bool SameHash(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    std::string paddedA = a + std::string(16, '\0'), paddedB = b + std::string(16, '\0');
    for (int lane = 0; lane < 4; ++lane) {
      uint32_t stateA = kStarts[lane], stateB = kStarts[lane];
      for (size_t at = 0; at <= a.size(); at += 16) {
        stateA = Step(lane, stateA, Word(paddedA, at + 4 * lane));
        stateB = Step(lane, stateB, Word(paddedB, at + 4 * lane));
      }
      if (stateA != stateB) return false;
    }
    return true;
  }
};

struct Pair {
  std::string first, second;
};

bool Harmless(uint32_t word) {
  for (int i = 0; i < 4; ++i) {
    const char c = static_cast<char>(word >> (8 * i));
    if (c < 'A' || c > 'z') return false;  // stays a comment's text, and whole UTF-8
  }
  return true;
}

// Two parameter files of the same size and the same old hash that differ in
// a time: the second's "18:22:29" is the first's "18:22:22", with the
// comment after it solved so that lane 0 ends where it did.
Pair OldHashCollision() {
  const std::string head = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<!--";
  const std::string group = "-->\r\n<QX>\r\n\t<T>2016-12-5 18:22:22</T><!--";
  // The last digit at the end of a lane-0 word, the comment's text over the
  // next block's lane-0 word.
  std::string padding;
  while ((head.size() + padding.size() + group.size() - 9) % 16 != 3) padding += 'p';
  const size_t digit = head.size() + padding.size() + group.size() - 9;
  const size_t block = digit / 16;
  for (uint32_t attempt = 0;; ++attempt) {
    char text[5];
    std::snprintf(text, sizeof text, "%04X", attempt & 0xFFFF);
    const std::string first = head + padding + group + "ABCD" + text + "EFGHIJKL-->\r\n</QX>\r\n";
    std::string second = first;
    second[digit] = '9';
    const uint32_t firstAfter = OldLanes::Step(0, OldLanes::LaneZeroBefore(first, block),
                                               OldLanes::Word(first, 16 * block));
    const uint32_t secondAfter = OldLanes::Step(0, OldLanes::LaneZeroBefore(second, block),
                                                OldLanes::Word(second, 16 * block));
    const uint32_t solved = OldLanes::Unspread(
        0, firstAfter ^ secondAfter ^ OldLanes::Spread(0, OldLanes::Word(first, 16 * block + 16)));
    if (!Harmless(solved)) continue;
    std::memcpy(&second[16 * block + 16], &solved, 4);
    return Pair{first, second};
  }
}

class ChangeCheck : public StoreTest {};

TEST_F(ChangeCheck, TheCollisionIsOne) {
  const Pair pair = OldHashCollision();
  EXPECT_NE(pair.first, pair.second);
  EXPECT_TRUE(OldLanes::SameHash(pair.first, pair.second));
  EXPECT_NE(pair.second.find("<T>2016-12-5 18:22:29</T>"), std::string::npos) << pair.second;
}

// This process reads one file, another writer puts the other in its place;
// the set that follows must load the other's time before it saves.
TEST_F(ChangeCheck, FilesOfTheSameSizeAndOldHashAreBothSeenAsChanged) {
  const Pair pair = OldHashCollision();
  struct Case {
    const char* what;
    bool secondFirst;
    bool inPlace;  // rewritten under its name after this process trusted its stamp
  };
  const Case cases[] = {
      {"the second renamed over the first", false, false},
      {"the first renamed over the second", true, false},
      {"the second written over the first's trusted stamp", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NewProcess();
    os.fileClockAt = 0;
    const std::string& seen = c.secondFirst ? pair.second : pair.first;
    const std::string& other = c.secondFirst ? pair.first : pair.second;
    WriteBytes(ParamFile(), seen);
    if (c.inPlace) {
      struct stat info {};
      ASSERT_EQ(::stat(ParamFile().c_str(), &info), 0);
      os.fileClockAt = static_cast<int64_t>(info.st_mtim.tv_sec) * 10000000 +
                       info.st_mtim.tv_nsec / 100 + 30000000;
    }
    ASSERT_TRUE(Find(0, u"T"));
    if (c.inPlace) {
      WriteBytes(ParamFile(), other);
    } else {
      WriteBytes(ParamFile() + ".other", other);
      ASSERT_EQ(::rename((ParamFile() + ".other").c_str(), ParamFile().c_str()), 0);
    }
    const platform::SystemTime later = Time(2017, 1, 2, 3, 4, 5);
    ASSERT_EQ(SetTime(1, u"StartTime", &later), 0);
    const std::string saved = ReadBytes(ParamFile());
    const std::string otherTime = c.secondFirst ? "18:22:22</T>" : "18:22:29</T>";
    EXPECT_NE(saved.find(otherTime), std::string::npos) << saved;
    EXPECT_NE(saved.find("<StartTime>2017-1-2 3:4:5</StartTime>"), std::string::npos) << saved;
  }
}

}  // namespace
