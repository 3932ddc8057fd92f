// Load and save of parameter-shaped documents in the 32-bit build, ours
// beside pugixml compiled the same way from Debian's source package in its
// UTF-8 and its wide mode, run under Wine (or on Windows): the throughput of
// a load with the document's end, the load and the end apart, the save's
// throughput, and the memory a load takes per file byte, at its peak and
// kept. Both libraries' blocks are counted here:
// this program puts its own allocation routine in place of the library's,
// and hands pugixml counting functions.
//   wine_xml_bench [KIB...]     (4, 1024 and 32768 KiB unless told)
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../xml/xml.h"
#include "counted_blocks.h"
#include "parameter_documents.h"
#include "pugixml_peer.h"

namespace {

using bench::CountedAllocate;
using bench::CountedRelease;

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

// One library's loads and ends, each timed apart: seconds per document.
struct LoadCost {
  double load = 0;
  double end = 0;
  double MBPerSecond(size_t bytes) const { return double(bytes) / (load + end) / 1e6; }
};

// The round of five of at least 0.1 s whose load with its end took the
// median time. A round loads a batch of documents of about 1 MiB in all,
// so that even a small document's end is timed over many.
template <typename Load, typename Free>
LoadCost Cost(size_t bytes, Load load, Free free) {
  const size_t batch = std::max<size_t>(1, (size_t{1} << 20) / bytes);
  std::vector<void*> documents(batch);
  std::vector<LoadCost> rounds;
  for (int round = 0; round < 5; ++round) {
    LoadCost spent;
    size_t runs = 0;
    while (spent.load + spent.end < 0.1) {
      double start = Now();
      for (void*& document : documents) document = load();
      spent.load += Now() - start;
      start = Now();
      for (void* document : documents) free(document);
      spent.end += Now() - start;
      runs += batch;
    }
    spent.load /= double(runs);
    spent.end /= double(runs);
    rounds.push_back(spent);
  }
  std::sort(rounds.begin(), rounds.end(),
            [](const LoadCost& a, const LoadCost& b) { return a.load + a.end < b.load + b.end; });
  return rounds[2];
}

// Peak and kept bytes per file byte of one load.
template <typename Load, typename Free>
void Memory(size_t bytes, const char* name, Load load, Free free) {
  const size_t before = bench::blocks.held;
  bench::blocks.peak = bench::blocks.held;
  void* document = load();
  std::printf("  %-14s peak %.2f, kept %.2f bytes per file byte\n", name,
              double(bench::blocks.peak - before) / bytes, double(bench::blocks.held - before) / bytes);
  free(document);
}

}  // namespace

namespace platform {
void* TryAllocateBlock(size_t size) noexcept { return CountedAllocate(size ? size : 1); }
void ReleaseBlock(void* block) noexcept { CountedRelease(block); }
}  // namespace platform

int main(int argc, char** argv) {
  const PugixmlPeer* peers[] = {&kPugixmlWide, &kPugixmlUTF8};
  for (const PugixmlPeer* peer : peers) peer->countMemory(CountedAllocate, CountedRelease);
  std::vector<size_t> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::strtoul(argv[i], nullptr, 10) << 10);
  if (sizes.empty()) sizes = {size_t{4} << 10, size_t{1} << 20, size_t{32} << 20};
  for (size_t size : sizes) {
    const std::string bytes = ParameterFileBytes(size);
    const size_t n = bytes.size();
    std::printf("== %zu bytes\n", n);
    auto loadOurs = [&]() -> void* {
      auto* document = new XMLDocument;
      LoadLikeAFile(*document, bytes);
      return document;
    };
    auto freeOurs = [](void* document) { delete static_cast<XMLDocument*>(document); };
    const LoadCost ours = Cost(n, loadOurs, freeOurs);
    LoadCost theirs[2];
    for (int i = 0; i < 2; ++i) theirs[i] = Cost(n, [&] { return peers[i]->load(bytes); }, peers[i]->free);
    std::printf("  load with its end, MB/s: ours %7.1f, %s %7.1f, %s %7.1f; ours/wide %.2f, ours/UTF-8 %.2f\n",
                ours.MBPerSecond(n), peers[0]->name, theirs[0].MBPerSecond(n), peers[1]->name,
                theirs[1].MBPerSecond(n), ours.MBPerSecond(n) / theirs[0].MBPerSecond(n),
                ours.MBPerSecond(n) / theirs[1].MBPerSecond(n));
    std::printf("  load alone, us:          ours %9.1f, wide %9.1f, UTF-8 %9.1f; ours/wide time %.2f\n",
                ours.load * 1e6, theirs[0].load * 1e6, theirs[1].load * 1e6, ours.load / theirs[0].load);
    std::printf("  end alone, us:           ours %9.1f, wide %9.1f, UTF-8 %9.1f; ours/wide time %.2f\n",
                ours.end * 1e6, theirs[0].end * 1e6, theirs[1].end * 1e6, ours.end / theirs[0].end);

    XMLDocument loaded;
    LoadLikeAFile(loaded, bytes);
    const double saveOurs = Throughput(n, [&] {
      XMLBytes out;
      EncodeDocument(loaded, XMLEncoding::UTF8BOM, out);
    });
    double saveTheirs[2];
    for (int i = 0; i < 2; ++i) {
      void* document = peers[i]->load(bytes);
      saveTheirs[i] = Throughput(n, [&] { peers[i]->save(document); });
      peers[i]->free(document);
    }
    std::printf("  save, MB/s:              ours %7.1f, wide %7.1f, UTF-8 %7.1f; ours/wide %.2f, ours/UTF-8 %.2f\n",
                saveOurs, saveTheirs[0], saveTheirs[1], saveOurs / saveTheirs[0], saveOurs / saveTheirs[1]);
    Memory(n, "ours", loadOurs, freeOurs);
    for (const PugixmlPeer* peer : peers) Memory(n, peer->name, [&] { return peer->load(bytes); }, peer->free);
  }
  return 0;
}
