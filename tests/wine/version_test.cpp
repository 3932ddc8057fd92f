// The VERSIONINFO resources of the DLL and of the tool, read back as
// Explorer and installers read them, so that a support person can tell which
// build, and which width, a host or a deployment has.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "wine_support.h"

using namespace wine;

namespace {

// One file's version resource.
class VersionBlock {
 public:
  // Both failures, no resource and an unreadable one, leave the block empty, which is what ok()
  // tests. Check ok() before asking for a value.
  explicit VersionBlock(const std::wstring& path) {
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    if (size == 0) return;
    block_.resize(size);
    if (!GetFileVersionInfoW(path.c_str(), 0, size, block_.data())) block_.clear();
  }
  bool ok() const { return !block_.empty(); }
  std::wstring Text(const wchar_t* name) {
    // 040904b0 names the string table: language 0409 is US English, and code page 04B0 is 1200,
    // Unicode. Strings under another language or code page are not found.
    std::wstring query = std::wstring(L"\\StringFileInfo\\040904b0\\") + name;
    wchar_t* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block_.data(), query.c_str(), reinterpret_cast<void**>(&value), &length) ||
        !value) {
      return L"(none)";
    }
    // VerQueryValueW points into the block, so the text is copied and may outlive this object.
    return std::wstring(value);
  }
  // The result points into the block and is valid only as long as this object lives; null when
  // there is no fixed part.
  const VS_FIXEDFILEINFO* Fixed() {
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block_.data(), L"\\", reinterpret_cast<void**>(&fixed), &length)) return nullptr;
    return fixed;
  }

 private:
  std::vector<char> block_;
};

// Widens char by char, which is right for ASCII only; a version of digits and dots needs no more.
std::wstring Widen(const char* text) { return std::wstring(text, text + std::strlen(text)); }

struct ShippedFile {
  // A pointer, because main fills in the paths after this table is initialized; a copy would stay
  // empty.
  const std::wstring* path;
  const wchar_t* originalName;
  const wchar_t* internalName;
  const wchar_t* description;
  DWORD fileType;
};

// The descriptions stop at the opening parenthesis because only the start of the resource's text
// is compared.
const ShippedFile kShippedFiles[] = {
    {&dllPath, L"Quelbrand.dll", L"Quelbrand", L"Quelbrand time stamps per product group (",
     VFT_DLL},
    {&toolPath, L"quelbrand.exe", L"quelbrand", L"Quelbrand support tool (", VFT_APP},
};

TEST(VersionInfo, NamesEachFileAndTheProduct) {
  for (const ShippedFile& file : kShippedFiles) {
    VersionBlock version(*file.path);
    ASSERT_TRUE(version.ok()) << "no version resource in " << Narrow(*file.path);
    EXPECT_EQ(version.Text(L"OriginalFilename"), file.originalName);
    EXPECT_EQ(version.Text(L"InternalName"), file.internalName);
    EXPECT_EQ(version.Text(L"ProductName"), L"Quelbrand");
    // Searching backwards from position 0 can match only at the start, so this is a test for the
    // prefix.
    EXPECT_EQ(version.Text(L"LegalCopyright").rfind(L"Copyright (c) ", 0), 0u)
        << Narrow(version.Text(L"LegalCopyright"));
    EXPECT_EQ(version.Text(L"FileDescription").rfind(file.description, 0), 0u)
        << Narrow(version.Text(L"FileDescription"));
  }
}

TEST(VersionInfo, VersionsAreTheProjectVersion) {
  for (const ShippedFile& file : kShippedFiles) {
    VersionBlock version(*file.path);
    ASSERT_TRUE(version.ok()) << "no version resource in " << Narrow(*file.path);
    EXPECT_EQ(version.Text(L"FileVersion"), Widen(QUELBRAND_VERSION));
    EXPECT_EQ(version.Text(L"ProductVersion"), Widen(QUELBRAND_VERSION));
    const VS_FIXEDFILEINFO* fixed = version.Fixed();
    ASSERT_NE(fixed, nullptr);
    ASSERT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    char numbers[64];
    // Each half packs two 16-bit numbers. Version 1.2.3 has 0x00010002 in MS and 0x00030000 in LS,
    // which prints as 1.2.3; the low word of LS, the fourth number, is not compared.
    std::snprintf(numbers, sizeof numbers, "%lu.%lu.%lu", fixed->dwFileVersionMS >> 16,
                  fixed->dwFileVersionMS & 0xFFFF, fixed->dwFileVersionLS >> 16);
    EXPECT_STREQ(numbers, QUELBRAND_VERSION);
    EXPECT_EQ(fixed->dwFileVersionMS, fixed->dwProductVersionMS);
    EXPECT_EQ(fixed->dwFileType, file.fileType) << Narrow(*file.path);
  }
}

}  // namespace
