// A file that cannot be read right now is never replaced, a bad file is
// kept aside under a name of its own before it is replaced, and the log
// says why a call failed.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <iterator>

#include "../../store/file_view.h"
#include "../../store/param_store.h"
#include "../test_text.h"
#include "test_support.h"

using namespace testing_support;

namespace {

const platform::SystemTime kTime = Time(2016, 12, 5, 18, 22, 22);
const std::string kGood = "<QX><InstallTime>t</InstallTime></QX>";

class Unreadable : public StoreTest {
 protected:
  std::string Copy(int index) const {
    return ParamFile() + (index == 0 ? ".bak" : "." + std::to_string(index) + ".bak");
  }
  size_t Count(const std::string& text) const {
    size_t count = 0;
    const std::string log = LogText();
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
    return count;
  }
};

struct Transient {
  const char* what;
  void (*inject)(FakeOs&);
  void (*heal)(FakeOs&);
  const char* reason;
};

const Transient kTransients[] = {
    {"held by another process", [](FakeOs& f) { f.openRead.From(0, platform::FileStatus::Busy); },
     [](FakeOs& f) { f.openRead.Never(); }, "open for reading failed, held by another process"},
    {"access refused", [](FakeOs& f) { f.openRead.From(0, platform::FileStatus::AccessDenied); },
     [](FakeOs& f) { f.openRead.Never(); }, "open for reading failed, access denied"},
    {"read error", [](FakeOs& f) { f.read.From(0); }, [](FakeOs& f) { f.read.Never(); },
     "read failed, the system refused"},
    {"no memory for its bytes", [](FakeOs& f) { f.reportedSize = 0x100000000ull; },
     [](FakeOs& f) { f.reportedSize = UINT64_MAX; }, "memory for the file failed, out of memory"},
};

TEST_F(Unreadable, FileThatCannotBeReadNowIsLeftAloneAndReadLater) {
  for (const Transient& transient : kTransients) {
    SCOPED_TRACE(transient.what);
    NewProcess();
    ::unlink(folder.File("Lumo.log").c_str());
    WriteBytes(ParamFile(), kGood);
    transient.inject(os);
    EXPECT_EQ(SetTime(1, u"StartTime", &kTime), 1);
    EXPECT_EQ(SetTime(1, u"StartTime", &kTime), 1);
    EXPECT_EQ(ReadBytes(ParamFile()), kGood) << "never written over";
    EXPECT_FALSE(Exists(Copy(0))) << "nothing says the content is bad";
    EXPECT_TRUE(Find(1, u"StartTime")) << "the time waits in memory";
    EXPECT_EQ(Count("OpenXMLFile: Can not open xml file."), 1u) << "once for the episode";
    EXPECT_EQ(Count(std::string("Reason: ") + transient.reason), 1u) << LogText();

    transient.heal(os);
    ASSERT_EQ(SetTime(2, u"DeadlineTime", &kTime), 0);
    const std::string now = ReadBytes(ParamFile());
    EXPECT_NE(now.find("<InstallTime>t</InstallTime>"), std::string::npos) << now;
    EXPECT_NE(now.find("<ZUL>\r\n\t<StartTime>2016-12-5 18:22:22</StartTime>"), std::string::npos) << now;
    EXPECT_NE(now.find("<KOV>"), std::string::npos) << now;
    EXPECT_FALSE(Exists(Copy(0)));
  }
}

// A reason names the code the failed call answered, never one a later call
// left behind: the system's last error says something else throughout.
struct Refusal {
  const char* what;
  bool fileThere;
  Fault FakeOs::*fault;
  platform::FileStatus kind;
  const char* reason;
};

const Refusal kRefusals[] = {
    {"open for reading", true, &FakeOs::openRead, platform::FileStatus::AccessDenied,
     "open for reading failed, access denied (code 4242)"},
    {"link look", false, &FakeOs::linkAt, platform::FileStatus::Failed,
     "follow links failed, the system refused (code 4242)"},
    {"look by name", false, &FakeOs::fileFacts, platform::FileStatus::Failed,
     "look at the file failed, the system refused (code 4242)"},
    {"temporary file", true, &FakeOs::createExclusive, platform::FileStatus::DiskFull,
     "create temporary file failed, disk full (code 4242)"},
    {"replace", true, &FakeOs::replace, platform::FileStatus::Failed,
     "replace failed, the system refused (code 4242)"},
};

TEST_F(Unreadable, AReasonNamesTheCodeItsCallAnswered) {
  for (const Refusal& refusal : kRefusals) {
    SCOPED_TRACE(refusal.what);
    NewProcess();
    // Made beforehand, so that the lock file's own making meets no fault.
    ASSERT_EQ(SetTime(0, u"StartTime", &kTime), 0);
    if (!refusal.fileThere) ::unlink(ParamFile().c_str());
    ::unlink(folder.File("Lumo.log").c_str());
    os.table.lastError = +[] { return platform::SystemError{platform::FileStatus::Failed, 17}; };
    Fault& fault = os.*refusal.fault;
    fault.Now(refusal.kind);
    fault.code = 4242;
    EXPECT_EQ(SetTimeUnchecked(1, u"StartTime", &kTime), 1);
    fault.Never();
    fault.code = 0;
    os.table.lastError = platform::SystemOs().lastError;
    EXPECT_NE(LogText().find(std::string("Reason: ") + refusal.reason), std::string::npos)
        << LogText();
  }
}

TEST_F(Unreadable, PollingLookupsBackOffUntilTheFileChanges) {
  WriteBytes(ParamFile(), kGood);
  os.openRead.From(0, platform::FileStatus::Busy);
  EXPECT_FALSE(Find(0, u"InstallTime"));
  const int tried = os.openRead.calls;
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(Find(0, u"InstallTime"));
  EXPECT_EQ(os.openRead.calls, tried) << "not read again at every lookup";
  os.openRead.Never();
  WriteBytes(ParamFile(), kGood + "<ZUL/>");  // a new size: the file changed
  EXPECT_TRUE(Find(0, u"InstallTime")) << "read again at once";
}

// A file a lookup found unloadable, then put right or removed before the
// next set, is not kept aside: only what a save replaces is.
TEST_F(Unreadable, AFileMendedBeforeTheSetIsNotKeptAside) {
  const std::pair<const char*, void (*)(const std::string&)> mends[] = {
      {"loads again", [](const std::string& file) { WriteBytes(file, kGood); }},
      {"removed", [](const std::string& file) { ::unlink(file.c_str()); }},
  };
  for (const auto& [what, mend] : mends) {
    SCOPED_TRACE(what);
    NewProcess();
    ::unlink(Copy(0).c_str());
    WriteBytes(ParamFile(), "plain text");
    EXPECT_FALSE(Find(0, u"StartTime"));
    mend(ParamFile());
    ASSERT_EQ(SetTime(0, u"StartTime", &kTime), 0);
    EXPECT_FALSE(Exists(Copy(0)));
  }
}

TEST_F(Unreadable, KeptCopiesAreNumberedAndNeverOverwritten) {
  const std::string broken[3] = {"<QX><StartTime>one", "<QX><StartTime>two", "plain notes, no markup"};
  WriteBytes(Copy(0), "kept by an earlier version");
  for (int i = 0; i < 3; ++i) {
    WriteBytes(ParamFile(), broken[i]);
    ASSERT_EQ(SetTime(0, u"StartTime", &kTime), 0) << broken[i];
    EXPECT_EQ(ReadBytes(Copy(i + 1)), broken[i]);
    EXPECT_NE(LogText().find("SetTime: Kept unreadable xml file as Quelbrand.xml." +
                             std::to_string(i + 1) + ".bak."),
              std::string::npos);
  }
  EXPECT_EQ(ReadBytes(Copy(0)), "kept by an earlier version");
  // The same bad file again: a copy of it is kept already.
  WriteBytes(ParamFile(), broken[1]);
  ASSERT_EQ(SetTime(0, u"StartTime", &kTime), 0);
  EXPECT_FALSE(Exists(Copy(4)));
}

TEST_F(Unreadable, PastTheLastNameTheFileStaysAndTheSetFails) {
  for (int i = 0; i < 10; ++i) WriteBytes(Copy(i), "copy " + std::to_string(i));
  WriteBytes(ParamFile(), "<QX><StartTime>cut");
  EXPECT_EQ(SetTime(0, u"StartTime", &kTime), 1);
  EXPECT_EQ(ReadBytes(ParamFile()), "<QX><StartTime>cut");
  for (int i = 0; i < 10; ++i) EXPECT_EQ(ReadBytes(Copy(i)), "copy " + std::to_string(i));
  EXPECT_NE(LogText().find("SetTime: Reason: keeping the unreadable file aside failed, every name"),
            std::string::npos)
      << LogText();
  ::unlink(Copy(9).c_str());
  ASSERT_EQ(SetTime(0, u"StartTime", &kTime), 0) << "a name freed is used";
  EXPECT_EQ(ReadBytes(Copy(9)), "<QX><StartTime>cut");
}

TEST_F(Unreadable, KeepingAsideAndSavingAreOneStep) {
  WriteBytes(ParamFile(), "<QX><StartTime>cut");
  os.replace.From(0);
  EXPECT_EQ(SetTime(0, u"StartTime", &kTime), 1);
  EXPECT_EQ(ReadBytes(ParamFile()), "<QX><StartTime>cut") << "still at its name";
  EXPECT_FALSE(Exists(Copy(0))) << "the copy made for the failed save is taken back";
  EXPECT_EQ(SetTime(0, u"StartTime", &kTime), 1);
  EXPECT_FALSE(Exists(Copy(1))) << "failures do not fill the names";
  os.replace.Never();
  ASSERT_EQ(SetTime(0, u"StartTime", &kTime), 0);
  EXPECT_EQ(ReadBytes(Copy(0)), "<QX><StartTime>cut");
  EXPECT_EQ(ReadBytes(ParamFile()), kHundredByteFile);
}

TEST_F(Unreadable, EmptyFilesHoldNothingToKeep) {
  for (const std::string& empty : {std::string(), std::string(" \r\n\t"),
                                  std::string("\xEF\xBB\xBF<?xml version=\"1.0\"?>\r\n")}) {
    NewProcess();
    WriteBytes(ParamFile(), empty);
    ASSERT_EQ(SetTime(0, u"StartTime", &kTime), 0);
    EXPECT_EQ(ReadBytes(ParamFile()), kHundredByteFile);
    EXPECT_FALSE(Exists(Copy(0)));
  }
}

TEST_F(Unreadable, EveryFileThatDoesNotLoadIsKeptBeforeItIsReplaced) {
  for (const UnreadableFile& file : UnreadableFiles()) {
    SCOPED_TRACE(file.what);
    NewProcess();
    ::unlink(Copy(0).c_str());
    ::unlink(folder.File("Lumo.log").c_str());
    WriteBytes(ParamFile(), file.bytes);
    ASSERT_EQ(SetTime(0, u"StartTime", &kTime), 0);
    EXPECT_EQ(ReadBytes(Copy(0)), file.bytes) << "kept aside";
    EXPECT_EQ(ReadBytes(ParamFile()), kHundredByteFile);
    EXPECT_NE(LogText().find("SetTime: Kept unreadable xml file as Quelbrand.xml.bak."),
              std::string::npos)
        << LogText();
  }
}

// The load takes the bytes it judged, so what is kept aside is read again
// (here after another writer renamed a file in): kept where it does not
// load either, as it is what the save replaces; where it loads, or holds
// nothing, the file changed meanwhile, and nothing is kept or saved.
TEST_F(Unreadable, WhatIsKeptAsideIsReadAgainAndMustNotLoadEither) {
  const struct {
    const char* what;
    std::string meanwhile;
    bool kept;
  } cases[] = {
      {"another file that does not load", "<QX><StartTime>other", true},
      {"a file that loads", kGood, false},
      {"a file that holds nothing", "\xEF\xBB\xBF", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    NewProcess();
    ::unlink(Copy(0).c_str());
    WriteBytes(ParamFile(), "<QX><StartTime>cut");
    const int readsBefore = os.openRead.calls;
    os.beforeFileCall = [&, swapped = false]() mutable {
      if (swapped || os.openRead.calls == readsBefore) return;
      swapped = true;
      WriteBytes(ParamFile() + ".other", c.meanwhile);
      ::rename((ParamFile() + ".other").c_str(), ParamFile().c_str());
    };
    EXPECT_EQ(SetTime(0, u"StartTime", &kTime), c.kept ? 0 : 1);
    os.beforeFileCall = nullptr;
    if (c.kept) {
      EXPECT_EQ(ReadBytes(Copy(0)), c.meanwhile);
      EXPECT_EQ(ReadBytes(ParamFile()), kHundredByteFile);
    } else {
      EXPECT_FALSE(Exists(Copy(0)));
      EXPECT_EQ(ReadBytes(ParamFile()), c.meanwhile);
      EXPECT_NE(LogText().find("read (the file changed meanwhile) failed"), std::string::npos)
          << LogText();
    }
  }
}

// The reading the rule must have, over the units of a start.
bool OnlyWhiteSpaceAndDeclarations(const std::u16string& units, bool utf8) {
  size_t at = 0;
  while (at < units.size()) {
    const char16_t unit = units[at];
    if (unit == u' ' || unit == u'\t' || unit == u'\r' || unit == u'\n') {
      ++at;
    } else if (units.compare(at, 2, u"<?") == 0) {
      const size_t close = units.find(u'>', at + 2);
      if (close == std::u16string::npos) return false;
      for (size_t i = at; i < close; ++i) {
        if (utf8 && units[i] >= 0x80) return false;  // read only as ASCII
      }
      at = close + 1;
    } else {
      return false;
    }
  }
  return true;
}

enum class Form { Utf8, MarkedUtf8, Utf16LE, Utf16BE };

// The bytes of `units`; in UTF-8 each unit below 0x100 is one byte, so that
// units beyond ASCII stand for bytes no decoder reads as they are.
std::string Bytes(const std::u16string& units, Form form) {
  switch (form) {
    case Form::Utf8:
    case Form::MarkedUtf8: {
      std::string bytes = form == Form::MarkedUtf8 ? "\xEF\xBB\xBF" : "";
      for (char16_t unit : units) bytes += static_cast<char>(unit);
      return bytes;
    }
    case Form::Utf16LE:
      return "\xFF\xFE" + Utf16Bytes(units, true);
    case Form::Utf16BE:
      return "\xFE\xFF" + Utf16Bytes(units, false);
  }
  return "";
}

// Parses as a load does: false when the bytes do not load, else their
// children in `children`.
bool Parse(const std::string& bytes, std::string& children) {
  XMLDocument document;
  uint8_t* raw = static_cast<uint8_t*>(platform::AllocateBlock(bytes.size() ? bytes.size() : 1));
  std::memcpy(raw, bytes.data(), bytes.size());
  if (!document.ParseBuffer(raw, static_cast<uint32_t>(bytes.size()))) return false;
  children.clear();
  for (const XMLNode* child = document.firstChild; child; child = child->nextSibling) {
    children += (child->type == XMLNodeType::Element ? "" : "!") + N(child->name) +
                (child->firstChild ? "(...)" : "") + ";";
  }
  return true;
}

// The rule that a file holds nothing and the parser read a declaration
// alike. Over every start of up to six pieces, in UTF-8 with and without its
// mark and in UTF-16 of both byte orders: the rule calls a start empty
// exactly when it is white space and pieces from "<?" to the first ">"; a
// start it calls empty loads as an empty document (unless it is too short to
// load at all, which the rule overrides); and a group behind such a start
// loads as that group alone, so the parser ended each declaration where the
// rule did.
TEST(HoldsNothing, ReadsADeclarationAsTheParserDoes) {
  // "\xC3" is a UTF-8 lead byte that takes the ">" behind it into its form.
  const std::u16string pieces[] = {u"<", u"?", u">", u"x", u" ", u"<QX>", u"\xC3"};
  const int kLongest = 6;
  std::vector<int> choice;
  size_t empties = 0, starts = 0;
  for (;;) {
    std::u16string start;
    for (int piece : choice) start += pieces[piece];
    for (Form form : {Form::Utf8, Form::MarkedUtf8, Form::Utf16LE, Form::Utf16BE}) {
      const bool utf8 = form == Form::Utf8 || form == Form::MarkedUtf8;
      const std::string bytes = Bytes(start, form);
      const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
      const bool nothing = paramstore::HoldsNothing(data, bytes.size());
      ++starts;
      const bool expected = OnlyWhiteSpaceAndDeclarations(start, utf8);
      ASSERT_EQ(nothing, expected) << testing::PrintToString(bytes);
      if (!nothing) continue;
      ++empties;
      std::string children;
      if (bytes.size() >= 3) {
        ASSERT_TRUE(Parse(bytes, children)) << "holds nothing, yet does not load: "
                                            << testing::PrintToString(bytes);
        ASSERT_EQ(children, "") << testing::PrintToString(bytes);
      }
      const std::string grouped = Bytes(start + u"<QX/>", form);
      ASSERT_TRUE(Parse(grouped, children)) << testing::PrintToString(grouped);
      ASSERT_EQ(children, "QX;") << testing::PrintToString(grouped);
    }
    // The next choice of pieces, shortest first.
    size_t at = choice.size();
    while (at > 0 && choice[at - 1] == static_cast<int>(std::size(pieces)) - 1) --at;
    if (at == 0) {
      if (choice.size() == kLongest) break;
      choice.assign(choice.size() + 1, 0);
    } else {
      ++choice[at - 1];
      std::fill(choice.begin() + static_cast<long>(at), choice.end(), 0);
    }
  }
  EXPECT_GT(empties, 1000u);
  RecordProperty("starts", static_cast<int>(starts));
}

TEST_F(Unreadable, ASaveInPlaceIsSaidOnce) {
  WriteBytes(ParamFile(), kGood);
  os.createExclusive.From(0, platform::FileStatus::AccessDenied);  // the folder takes no new file
  ASSERT_EQ(SetTime(0, u"StartTime", &kTime), 0);
  ASSERT_EQ(SetTime(0, u"StartTime", &kTime), 0);
  EXPECT_EQ(Count("SetTime: Saved by rewriting the file in place: the folder takes no new file"), 1u)
      << LogText();
  os.createExclusive.Never();
  ASSERT_EQ(SetTime(0, u"StartTime", &kTime), 0);
  os.createExclusive.From(os.createExclusive.calls, platform::FileStatus::AccessDenied);
  ASSERT_EQ(SetTime(0, u"StartTime", &kTime), 0);
  EXPECT_EQ(Count("Saved by rewriting the file in place"), 2u) << "said again after a save that replaced it";
}

TEST_F(Unreadable, ARepeatedFailureIsExplainedOnce) {
  ASSERT_EQ(::mkdir(ParamFile().c_str(), 0700), 0);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(SetTime(0, u"StartTime", &kTime), 1);
  EXPECT_EQ(Count("SetTime: Save xml file failed."), 5u) << "the failure itself, at every call";
  EXPECT_EQ(Count("Reason: "), 1u) << LogText();
  EXPECT_EQ(Count("a folder at that name"), 1u);
}

}  // namespace
