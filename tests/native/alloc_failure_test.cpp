// Every allocation in a first set, a lookup, a load of each encoding and a
// save made to fail in turn: no exception gets out where none may, the
// results say failure, and nothing is lost.
//
// This program puts its own allocation routine in place of the library's
// (the library's is then never linked in) and replaces the global operator
// new, so that one countdown reaches every block: the one block of the
// file's bytes and its text, the parse pool, nodes, texts and saved bytes,
// and the strings of the store and the log.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <set>
#include <utility>
#include <vector>

#include "../../store/param_store.h"
#include "../../platform/memory.h"
#include <unistd.h>

#include "test_support.h"

namespace {

// Counts down allocations; the one at zero fails. Negative: never.
long failCountdown = -1;
long allocationsSeen = 0;
long blocksSeen = 0;  // of those, through the library's allocation routine
size_t failedSize = 0;  // the size of the block refused in the last run

// True when this allocation is to fail.
bool Refuse(std::size_t size) {
  ++allocationsSeen;
  if (failCountdown < 0 || failCountdown-- != 0) return false;
  failedSize = size;
  return true;
}

void* Allocate(std::size_t size) {
  if (Refuse(size)) throw std::bad_alloc();
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}

}  // namespace

namespace platform {
void* TryAllocateBlock(size_t size) noexcept {
  ++blocksSeen;
  return Refuse(size) ? nullptr : std::malloc(size ? size : 1);
}
void ReleaseBlock(void* block) noexcept { std::free(block); }
}  // namespace platform

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

using namespace testing_support;

namespace {

const platform::SystemTime kTime = Time(2016, 12, 5, 18, 22, 22);
const std::string kExisting = "<QX><InstallTime>t</InstallTime></QX><ZUL a=\"1\"/>";

// Every encoding's bytes of one small document, as saving makes them.
std::vector<std::pair<XMLEncoding, std::string>> FilesOfEachEncoding() {
  static const char16_t kName[] = u"y";
  static const char16_t kValue[] = u"z";
  XMLDocument document;
  document.AddChild(XMLNodeType::Element, u"QX")->AddChild(XMLNodeType::Element, u"InstallTime")->SetValue(u"t");
  document.AddChild(XMLNodeType::Comment, u"c");
  XMLNode* x = document.AddChild(XMLNodeType::Element, u"KOV")->AddChild(XMLNodeType::Element, u"x");
  x->SetValue(u"v");
  auto* attribute = new XMLAttribute;
  attribute->name = kName;
  attribute->value = kValue;
  x->AppendAttribute(attribute);
  std::vector<std::pair<XMLEncoding, std::string>> files;
  for (XMLEncoding encoding : {XMLEncoding::UTF8BOM, XMLEncoding::UTF8, XMLEncoding::UTF16LE,
                               XMLEncoding::UTF16BE}) {
    XMLBytes bytes;
    EncodeDocument(document, encoding, bytes);
    files.emplace_back(encoding, std::string(reinterpret_cast<const char*>(bytes.data), bytes.size));
  }
  return files;
}

class AllocationFailure : public StoreTest {
 protected:
  // Runs `call` with the n-th allocation failing; false once a run went
  // through without reaching n. Notes the size of the block refused.
  template <typename Call>
  bool FailNth(long n, Call call) {
    allocationsSeen = blocksSeen = 0;
    failCountdown = n;
    call();
    bool reached = failCountdown < 0;
    failCountdown = -1;
    if (reached) refusedSizes.insert(failedSize);
    return reached;
  }

  bool Refused(size_t size) const { return refusedSizes.count(size) != 0; }
  // Parse pools start at 4 KiB.
  bool RefusedAPoolBlock() const { return *refusedSizes.rbegin() >= 4096; }

  std::set<size_t> refusedSizes;
};

TEST_F(AllocationFailure, FirstSetOnAnExistingFile) {
  long n = 0;
  for (;; ++n) {
    NewProcess();
    WriteBytes(ParamFile(), kExisting);
    ::unlink((ParamFile() + ".bak").c_str());
    int32_t result = -1;
    const bool reached = FailNth(n, [&] { result = SetTimeUnchecked(0, u"StartTime", &kTime); });
    SCOPED_TRACE("allocation " + std::to_string(n));
    ASSERT_TRUE(result == 0 || result == 1);
    ExpectKeptIfStored(result, 0, u"StartTime", &kTime);  // the file held no StartTime before
    if (!reached) {
      EXPECT_EQ(result, 0);
      break;
    }
    // The library goes on working, and what the file held is kept in it:
    // running out of memory says nothing of the file, so it is never taken
    // for a bad file and put aside.
    ASSERT_EQ(SetTime(0, u"StartTime", &kTime), 0);
    const std::string now = ReadBytes(ParamFile());
    EXPECT_NE(now.find("<StartTime>2016-12-5 18:22:22</StartTime>"), std::string::npos);
    EXPECT_NE(now.find("<InstallTime>t</InstallTime>"), std::string::npos) << now;
    EXPECT_FALSE(Exists(ParamFile() + ".bak"));
  }
  EXPECT_GT(n, 5) << "the loop reached the allocations of a set";
  EXPECT_TRUE(Refused(2 * kExisting.size() + 1)) << "the block of the file's bytes and its text";
  EXPECT_TRUE(RefusedAPoolBlock());
  RecordProperty("allocations", static_cast<int>(n));
  RecordProperty("blocks", static_cast<int>(blocksSeen));
}

TEST_F(AllocationFailure, LookupsAndLaterSets) {
  WriteBytes(ParamFile(), kExisting);
  ASSERT_TRUE(Find(0, u"InstallTime"));
  for (long n = 0;; ++n) {
    bool found = false;
    int32_t result = -1;
    // A time of its own for each run, so that a 0 is checked against what
    // this run saved, not against what an earlier one did.
    const platform::SystemTime time = Time(2000 + static_cast<int>(n / 3600), 1, 1, 0,
                                           static_cast<int>(n / 60 % 60), static_cast<int>(n % 60));
    bool reached = FailNth(n, [&] {
      found = Find(0, u"InstallTime");
      result = SetTimeUnchecked(1, u"DeadlineTime", &time);
    });
    EXPECT_TRUE(found);
    ExpectKeptIfStored(result, 1, u"DeadlineTime", &time);
    if (!reached) {
      EXPECT_EQ(result, 0);
      RecordProperty("allocations", static_cast<int>(n));
      RecordProperty("blocks", static_cast<int>(blocksSeen));
      break;
    }
    EXPECT_TRUE(result == 0 || result == 1);
  }
  EXPECT_TRUE(Find(0, u"InstallTime"));
  EXPECT_TRUE(Find(1, u"DeadlineTime"));
}

// In each encoding, the one block of the file's bytes and its text, and the
// parse pool, are among the blocks refused; the document ends empty or
// whole.
TEST_F(AllocationFailure, LoadOfEachEncodingFailsCleanly) {
  const std::u16string path = W(ParamFile());
  for (const auto& [encoding, file] : FilesOfEachEncoding()) {
    const std::string code = std::to_string(static_cast<int>(encoding));
    SCOPED_TRACE(code);
    WriteBytes(ParamFile(), file);
    refusedSizes.clear();
    for (long n = 0;; ++n) {
      XMLDocument document;
      bool loaded = false;
      bool reached = FailNth(n, [&] {
        try {
          loaded = document.LoadFile(path.c_str());
        } catch (...) {
          ADD_FAILURE() << "LoadFile let an exception out";
        }
      });
      if (!reached) {
        EXPECT_TRUE(loaded);
        EXPECT_TRUE(document.FindChild(u"KOV") && document.FindChild(u"KOV")->FindChild(u"x"));
        RecordProperty("allocations, code " + code, static_cast<int>(n));
        RecordProperty("blocks, code " + code, static_cast<int>(blocksSeen));
        break;
      }
      if (!loaded) {
        EXPECT_TRUE(document.firstChild == nullptr && document.textBuffer == nullptr);
      }
    }
    EXPECT_TRUE(Refused(2 * file.size() + 1)) << "the block of the file's bytes and its text";
    EXPECT_TRUE(RefusedAPoolBlock());
  }
}

// Saving leaves no temporary file and no file cut short.
TEST_F(AllocationFailure, SaveInEachEncodingLeavesAWholeFile) {
  XMLDocument document;
  document.AddChild(XMLNodeType::Element, u"QX")->AddChild(XMLNodeType::Element, u"StartTime")->SetValue(u"v");
  const std::u16string path = W(ParamFile());
  for (XMLEncoding encoding : {XMLEncoding::UTF8BOM, XMLEncoding::UTF8, XMLEncoding::UTF16LE,
                               XMLEncoding::UTF16BE}) {
    SCOPED_TRACE(static_cast<int>(encoding));
    XMLBytes expected;
    ASSERT_TRUE(EncodeDocument(document, encoding, expected));
    const std::string saved(reinterpret_cast<const char*>(expected.data), expected.size);
    refusedSizes.clear();
    for (long n = 0;; ++n) {
      WriteBytes(ParamFile(), "old");
      bool ok = false, threw = false;
      bool reached = FailNth(n, [&] {
        try {
          ok = document.SaveFile(encoding, path.c_str());
        } catch (const std::bad_alloc&) {
          threw = true;
        }
      });
      if (!reached) {
        EXPECT_TRUE(ok && !threw);
        EXPECT_EQ(ReadBytes(ParamFile()), saved);
        const std::string code = std::to_string(static_cast<int>(encoding));
        RecordProperty("allocations, code " + code, static_cast<int>(n));
        RecordProperty("blocks, code " + code, static_cast<int>(blocksSeen));
        break;
      }
      // Out of memory while encoding gets out, before any file is touched;
      // the replace answers false instead and leaves the old file. A save
      // whose new file is in place has succeeded: nothing after that step
      // may fail for want of memory.
      const std::string now = ReadBytes(ParamFile());
      EXPECT_EQ(now, ok ? saved : "old") << "allocation " << n << (threw ? " (thrown)" : "");
      EXPECT_EQ(ListFolder(folder.path()).size(), 1u) << "no temporary file stays, allocation " << n;
    }
    EXPECT_TRUE(Refused(saved.size())) << "the block of the saved bytes";
  }
}

}  // namespace
