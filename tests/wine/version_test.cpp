// The DLL's VERSIONINFO resource, read back as Explorer and installers read
// it, so that a support person can tell which build a host has.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "wine_support.h"

using namespace wine;

namespace {

class VersionInfo : public ::testing::Test {
 protected:
  void SetUp() override {
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeW(dllPath.c_str(), &ignored);
    ASSERT_GT(size, 0u) << "no version resource";
    block.resize(size);
    ASSERT_TRUE(GetFileVersionInfoW(dllPath.c_str(), 0, size, block.data()));
  }
  std::wstring Text(const wchar_t* name) {
    std::wstring query = std::wstring(L"\\StringFileInfo\\040904b0\\") + name;
    wchar_t* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), query.c_str(), reinterpret_cast<void**>(&value), &length) ||
        !value) {
      return L"(none)";
    }
    return std::wstring(value);
  }
  std::vector<char> block;
};

std::wstring Widen(const char* text) { return std::wstring(text, text + std::strlen(text)); }

TEST_F(VersionInfo, NamesTheFileAndProduct) {
  EXPECT_EQ(Text(L"OriginalFilename"), L"Quelbrand.dll");
  EXPECT_EQ(Text(L"InternalName"), L"Quelbrand");
  EXPECT_EQ(Text(L"ProductName"), L"Quelbrand");
  EXPECT_EQ(Text(L"FileDescription").rfind(L"Quelbrand time stamps", 0), 0u)
      << Narrow(Text(L"FileDescription"));
}

TEST_F(VersionInfo, VersionsAreTheProjectVersion) {
  EXPECT_EQ(Text(L"FileVersion"), Widen(QUELBRAND_VERSION));
  EXPECT_EQ(Text(L"ProductVersion"), Widen(QUELBRAND_VERSION));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  ASSERT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  char numbers[64];
  std::snprintf(numbers, sizeof numbers, "%lu.%lu.%lu", fixed->dwFileVersionMS >> 16,
                fixed->dwFileVersionMS & 0xFFFF, fixed->dwFileVersionLS >> 16);
  EXPECT_STREQ(numbers, QUELBRAND_VERSION);
  EXPECT_EQ(fixed->dwFileVersionMS, fixed->dwProductVersionMS);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));
}

}  // namespace
