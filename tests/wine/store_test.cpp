// First use through the real DLL: files from earlier runs and other
// programs, in every accepted encoding, read once per process.
#include <gtest/gtest.h>

#include "../test_text.h"
#include "wine_support.h"

using namespace wine;

namespace {

// Month, day and hour are stored without leading zeros, so the expected files below hold this time
// as 2016-12-5 18:22:22.
const SYSTEMTIME kDecember5 = Time(2016, 12, 5, 18, 22, 22);
// The first three bytes are the UTF-8 byte order mark. The expected texts below begin with it,
// followed by the declaration and a CRLF.
const std::string kDeclaration = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";

// One folder serves several loads of the DLL within a test: each LoadedDll is told not to remove
// it, so the parameter file and its backups survive an unload and the fixture removes the folder
// at the end.
class LoadedFile : public ::testing::Test {
 protected:
  LoadedFile() : folder(MakeScratchFolder()) {}
  ~LoadedFile() override {
    // Unload first: Windows does not delete the file of a loaded module, and RemoveTree passes
    // over such a failure, so the folder would stay behind.
    dll.reset();
    RemoveTree(folder);
  }
  // Writes the parameter file first, then loads a fresh copy of the DLL.
  LoadedDll& Load(const std::string& bytes) {
    // The old copy has to go before the new one is made. Its file could not be overwritten while
    // loaded, and loading the same path again would give back the same module with what it had
    // already read.
    dll.reset();
    WriteFileBytes(folder + L"\\Quelbrand.xml", bytes);
    dll.reset(new LoadedDll(folder, false));
    EXPECT_TRUE(dll->ok());
    return *dll;
  }
  std::string ParamFile() const { return ReadFileBytes(folder + L"\\Quelbrand.xml"); }
  std::wstring folder;
  std::unique_ptr<LoadedDll> dll;
};

TEST_F(LoadedFile, FindNodeAsFirstCallReadsButNeverWrites) {
  // Written without declaration or line breaks, so a save in the DLL's usual layout would change
  // the bytes and fail the last check.
  const std::string file = "<QX><InstallTime>t</InstallTime></QX>";
  LoadedDll& d = Load(file);
  EXPECT_EQ(d.find(0, L"InstallTime"), 1);
  EXPECT_EQ(d.find(0, L"StartTime"), 0);
  EXPECT_EQ(ParamFile(), file);
}

TEST_F(LoadedFile, LoadedFilesAreRewrittenAsMarkedUtf8InTheirOrder) {
  for (const testing_support::RewrittenFile& file : testing_support::RewrittenFiles()) {
    SCOPED_TRACE(file.what);
    LoadedDll& d = Load(file.before);
    ASSERT_EQ(d.setters[0](0, &kDecember5), 0);
    EXPECT_EQ(ParamFile(), file.after);
    // From here on d refers to a destroyed object; the next round takes a new reference from Load.
    dll.reset();
  }
}

// A small file of deeply nested elements stays small when a set saves it,
// and the next load reads it back whole: its own save is the same bytes.
TEST_F(LoadedFile, DeepFileIsSavedSmallAndReadBack) {
  const std::string deep = testing_support::DeepParameterFile();
  ASSERT_EQ(Load(deep).setters[0](0, &kDecember5), 0);
  const std::string saved = ParamFile();
  // Indenting each level by one more tab would grow with the square of the depth: 1,000 nested
  // levels would need about a million tabs. The bound of four times the input rules that out.
  EXPECT_LE(saved.size(), 4 * deep.size());
  dll.reset();
  // Made directly, since Load would write the parameter file anew instead of reading the saved
  // one.
  dll.reset(new LoadedDll(folder, false));
  ASSERT_TRUE(dll->ok());
  EXPECT_EQ(dll->find(0, L"InstallTime"), 1);
  // The same time goes to the same place, so an element lost or altered in loading shows up as a
  // difference from the first save.
  ASSERT_EQ(dll->setters[0](0, &kDecember5), 0);
  EXPECT_TRUE(ParamFile() == saved) << "read back whole";
}

TEST_F(LoadedFile, FileMadeAfterFirstUseIsSeen) {
  LoadedDll& d = Load("");
  // Deleted before the first call into the DLL, so its first lookup finds no file at all rather
  // than an empty one.
  DeleteFileW((folder + L"\\Quelbrand.xml").c_str());
  EXPECT_EQ(d.find(0, L"StartTime"), 0);
  EXPECT_FALSE(FileExists(folder + L"\\Quelbrand.xml"));
  WriteFileBytes(folder + L"\\Quelbrand.xml", "<QX><StartTime>x</StartTime></QX>");
  EXPECT_EQ(d.find(0, L"StartTime"), 1) << "another process saved it since";
  // This setter writes InstallTime, not StartTime, so the x can only be in the result if the DLL
  // took it from the file made in between.
  ASSERT_EQ(d.setters[1](0, &kDecember5), 0);
  EXPECT_NE(ParamFile().find("<StartTime>x</StartTime>"), std::string::npos)
      << "the set writes on top of it";
}

TEST_F(LoadedFile, UnreadableFileIsKeptAsBackup) {
  const std::string broken = "<QX><StartTime>cut off in the midd";
  LoadedDll& d = Load(broken);
  EXPECT_EQ(d.find(0, L"StartTime"), 0);
  EXPECT_FALSE(FileExists(folder + L"\\Quelbrand.xml.bak")) << "not at first use";
  ASSERT_EQ(d.setters[0](0, &kDecember5), 0);
  EXPECT_EQ(ReadFileBytes(folder + L"\\Quelbrand.xml.bak"), broken);
  EXPECT_EQ(ParamFile(), kDeclaration + "<QX>\r\n\t<StartTime>2016-12-5 18:22:22</StartTime>\r\n</QX>\r\n");
}

TEST_F(LoadedFile, EveryFileThatDoesNotLoadIsKeptBeforeItIsReplaced) {
  for (const testing_support::UnreadableFile& file : testing_support::UnreadableFiles()) {
    SCOPED_TRACE(file.what);
    // A backup left by the round before would not be replaced: the new one would go to
    // Quelbrand.xml.1.bak and the check below would read the old bytes.
    DeleteFileW((folder + L"\\Quelbrand.xml.bak").c_str());
    LoadedDll& d = Load(file.bytes);
    ASSERT_EQ(d.setters[0](0, &kDecember5), 0);
    EXPECT_EQ(ReadFileBytes(folder + L"\\Quelbrand.xml.bak"), file.bytes) << "kept aside";
    EXPECT_EQ(ParamFile(),
              kDeclaration + "<QX>\r\n\t<StartTime>2016-12-5 18:22:22</StartTime>\r\n</QX>\r\n");
  }
}

TEST_F(LoadedFile, FileHeldWithoutSharingAtFirstUseIsKeptAndLoadedLater) {
  WriteFileBytes(folder + L"\\Quelbrand.xml", "<QX><InstallTime>t</InstallTime></QX>");
  // Sharing only deletion makes every other open for reading or writing fail while the file itself
  // stays in place.
  HANDLE held = CreateFileW((folder + L"\\Quelbrand.xml").c_str(), GENERIC_READ, FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  dll.reset(new LoadedDll(folder, false));
  ASSERT_TRUE(dll->ok());
  EXPECT_EQ(dll->find(0, L"InstallTime"), 0) << "could not be read";
  EXPECT_EQ(dll->setters[0](0, &kDecember5), 1) << "what the file holds is unknown: not written over";
  CloseHandle(held);
  EXPECT_EQ(ParamFile(), "<QX><InstallTime>t</InstallTime></QX>");
  EXPECT_FALSE(FileExists(folder + L"\\Quelbrand.xml.bak"));
  ASSERT_EQ(dll->setters[1](1, &kDecember5), 0) << "read once it is free";
  EXPECT_EQ(dll->find(0, L"InstallTime"), 1);
  // StartTime in QX comes from the set that answered 1 while the file was held: the DLL kept that
  // time and saved it together with this later set.
  EXPECT_EQ(ParamFile(), kDeclaration +
                             "<QX>\r\n\t<InstallTime>t</InstallTime>\r\n"
                             "\t<StartTime>2016-12-5 18:22:22</StartTime>\r\n</QX>\r\n"
                             "<ZUL>\r\n\t<InstallTime>2016-12-5 18:22:22</InstallTime>\r\n</ZUL>\r\n");
}

TEST_F(LoadedFile, TextWithoutMarkupIsKeptAsideBesideAnEarlierCopy) {
  WriteFileBytes(folder + L"\\Quelbrand.xml.bak", "kept before");
  LoadedDll& d = Load("Notes: the install date was 2015-1-1.");
  ASSERT_EQ(d.setters[0](0, &kDecember5), 0);
  EXPECT_EQ(ReadFileBytes(folder + L"\\Quelbrand.xml.bak"), "kept before");
  EXPECT_EQ(ReadFileBytes(folder + L"\\Quelbrand.xml.1.bak"), "Notes: the install date was 2015-1-1.");
  EXPECT_EQ(ParamFile(), kDeclaration + "<QX>\r\n\t<StartTime>2016-12-5 18:22:22</StartTime>\r\n</QX>\r\n");
}

// The comment's text equals the group's name and stands before the element, so a search that
// compares names without looking at the kind of node would stop at it.
TEST_F(LoadedFile, CommentNamedLikeTheGroupIsPassedOver) {
  LoadedDll& d = Load("<!--QX--><QX><InstallTime>t</InstallTime></QX>");
  ASSERT_EQ(d.setters[0](0, &kDecember5), 0);
  EXPECT_EQ(ParamFile(), kDeclaration +
                             "<!--QX-->\r\n<QX>\r\n\t<InstallTime>t</InstallTime>\r\n"
                             "\t<StartTime>2016-12-5 18:22:22</StartTime>\r\n</QX>\r\n");
}

}  // namespace
