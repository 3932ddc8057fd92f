#include "library_facts.h"

#include <cstdint>
#include <fstream>
#include <system_error>

#ifdef _WIN32
#include <windows.h>

#include <vector>
#endif

#include "fs_paths.h"

namespace cli {
namespace {

// Builds the value from the last byte down, so the result does not depend on the host's byte
// order: the bytes 4c 01 give 0x014c. More than four bytes would not fit the result.
uint32_t Little(const unsigned char* bytes, int count) {
  uint32_t value = 0;
  for (int i = count - 1; i >= 0; --i) value = value << 8 | bytes[i];
  return value;
}

// The processor a PE or ELF file is built for, from its header.
std::string Width(const std::u16string& path) {
  std::ifstream file(ToPath(path), std::ios::binary);
  unsigned char header[4096] = {};
  file.read(reinterpret_cast<char*>(header), sizeof header);
  // A short file is normal here, so the count of bytes read is what the checks below use. A file
  // that does not open gives a count of 0 and ends in the empty answer.
  const size_t size = static_cast<size_t>(file.gcount());
  if (size >= 0x40 && header[0] == 'M' && header[1] == 'Z') {
    // The 0x40 bytes required above cover this four-byte field at 0x3c, which holds the offset of
    // the PE header.
    const uint32_t pe = Little(header + 0x3c, 4);
    if (pe + 6 <= size && Little(header + pe, 4) == 0x4550) {  // "PE\0\0"
      switch (Little(header + pe + 4, 2)) {
        case 0x14c: return "x86, for 32-bit hosts";
        case 0x8664: return "x64, for 64-bit hosts";
        case 0xaa64: return "ARM64, which no build of this library is";
        default: return "a Windows file for a processor this tool does not know";
      }
    }
  }
  // The machine field takes bytes 18 and 19, hence the minimum of 20.
  if (size >= 20 && header[0] == 0x7f && header[1] == 'E' && header[2] == 'L' && header[3] == 'F') {
    switch (Little(header + 18, 2)) {
      case 3: return "i386";
      case 62: return "x86-64";
      case 183: return "AArch64";
      default: return "an ELF file for a processor this tool does not know";
    }
  }
  return "";
}

#ifdef _WIN32
// The FileVersion text of the version resource; empty when there is none.
std::string VersionOf(const std::u16string& path) {
  const wchar_t* wide = reinterpret_cast<const wchar_t*>(path.c_str());
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeW(wide, &ignored);
  if (size == 0) return "";
  std::vector<char> block(size);
  wchar_t* value = nullptr;
  UINT length = 0;
  if (!GetFileVersionInfoW(wide, 0, size, block.data()) ||
      !VerQueryValueW(block.data(), L"\\StringFileInfo\\040904b0\\FileVersion",
                      reinterpret_cast<void**>(&value), &length) ||
      !value) {
    return "";
  }
  std::string text;
  for (const wchar_t* unit = value; *unit; ++unit) text += *unit < 0x80 ? char(*unit) : '?';
  return text;
}
#endif

}  // namespace

LibraryFacts DescribeLibrary(const std::u16string& path) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(ToPath(path), error);
  if (!std::filesystem::exists(status)) return {"missing", false};
  if (!std::filesystem::is_regular_file(status)) return {"not a file", false};
  std::string width = Width(path);
  if (width.empty()) return {"not a library: no Windows or ELF header", false};
#ifdef _WIN32
  const std::string version = VersionOf(path);
  return {width + (version.empty() ? ", no version resource" : ", version " + version), true};
#else
  return {width, true};
#endif
}

}  // namespace cli
