// Load and save of parameter-shaped documents in the 32-bit build, ours
// beside pugixml compiled the same way from Debian's source package, run
// under Wine (or on Windows): throughput, and the memory a load takes per
// file byte, at its peak and kept. Both libraries' blocks are counted here:
// this program puts its own allocation routine in place of the library's,
// and hands pugixml counting functions.
//   wine_xml_bench [KIB...]     (4, 1024 and 32768 KiB unless told)
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "../xml/xml.h"
#include "parameter_documents.h"

namespace {

size_t heldBytes = 0;
size_t peakBytes = 0;

// Each block carries its size in front, so that its release can count it.
void* CountedAllocate(size_t size) {
  size_t* block = static_cast<size_t*>(std::malloc(size + 16));
  if (!block) return nullptr;
  *block = size;
  heldBytes += size;
  peakBytes = std::max(peakBytes, heldBytes);
  return reinterpret_cast<char*>(block) + 16;
}

void CountedRelease(void* place) {
  if (!place) return;
  size_t* block = reinterpret_cast<size_t*>(static_cast<char*>(place) - 16);
  heldBytes -= *block;
  std::free(block);
}

double Now() {
  static const double frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return double(f.QuadPart);
  }();
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return double(t.QuadPart) / frequency;
}

// MB/s of `step` over `bytes`: the median of five rounds of at least 0.1 s.
template <typename Step>
double Throughput(size_t bytes, Step step) {
  std::vector<double> rates;
  for (int round = 0; round < 5; ++round) {
    const double start = Now();
    int runs = 0;
    do {
      step();
      ++runs;
    } while (Now() - start < 0.1);
    rates.push_back(double(bytes) * runs / (Now() - start) / 1e6);
  }
  std::sort(rates.begin(), rates.end());
  return rates[2];
}

struct StringWriter : pugi::xml_writer {
  std::string text;
  void write(const void* data, size_t size) override {
    text.append(static_cast<const char*>(data), size);
  }
};

constexpr unsigned kPugixmlFlags = pugi::parse_minimal | pugi::parse_comments;

// Peak and kept bytes per file byte of one load.
template <typename Load>
void Memory(size_t bytes, const char* name, Load load) {
  const size_t before = heldBytes;
  peakBytes = heldBytes;
  load([&] { std::printf("  %-8s peak %.2f, kept %.2f bytes per file byte\n", name,
                         double(peakBytes - before) / bytes, double(heldBytes - before) / bytes); });
}

}  // namespace

namespace platform {
void* TryAllocateBlock(size_t size) noexcept { return CountedAllocate(size ? size : 1); }
void ReleaseBlock(void* block) noexcept { CountedRelease(block); }
}  // namespace platform

int main(int argc, char** argv) {
  pugi::set_memory_management_functions(CountedAllocate, CountedRelease);
  std::vector<size_t> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::strtoul(argv[i], nullptr, 10) << 10);
  if (sizes.empty()) sizes = {size_t{4} << 10, size_t{1} << 20, size_t{32} << 20};
  for (size_t size : sizes) {
    const std::string bytes = ParameterFileBytes(size);
    std::printf("== %zu bytes\n", bytes.size());
    const double loadOurs = Throughput(bytes.size(), [&] {
      XMLDocument document;
      LoadLikeAFile(document, bytes);
    });
    const double loadPugixml = Throughput(bytes.size(), [&] {
      pugi::xml_document document;
      document.load_buffer(bytes.data(), bytes.size(), kPugixmlFlags, pugi::encoding_auto);
    });
    XMLDocument ours;
    LoadLikeAFile(ours, bytes);
    pugi::xml_document theirs;
    theirs.load_buffer(bytes.data(), bytes.size(), kPugixmlFlags, pugi::encoding_auto);
    const double saveOurs = Throughput(bytes.size(), [&] {
      XMLBytes out;
      EncodeDocument(ours, XMLEncoding::UTF8BOM, out);
    });
    const double savePugixml = Throughput(bytes.size(), [&] {
      StringWriter writer;
      theirs.save(writer, "\t", pugi::format_default | pugi::format_write_bom, pugi::encoding_utf8);
    });
    std::printf("  load  ours %8.1f MB/s  pugixml %8.1f MB/s  ours/pugixml %.2f\n", loadOurs,
                loadPugixml, loadOurs / loadPugixml);
    std::printf("  save  ours %8.1f MB/s  pugixml %8.1f MB/s  ours/pugixml %.2f\n", saveOurs,
                savePugixml, saveOurs / savePugixml);
    Memory(bytes.size(), "ours", [&](auto report) {
      XMLDocument document;
      LoadLikeAFile(document, bytes);
      report();
    });
    Memory(bytes.size(), "pugixml", [&](auto report) {
      pugi::xml_document document;
      document.load_buffer(bytes.data(), bytes.size(), kPugixmlFlags, pugi::encoding_auto);
      report();
    });
  }
  return 0;
}
