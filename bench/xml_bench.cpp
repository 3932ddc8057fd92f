// Load and save of parameter-shaped documents, ours beside pugixml in its
// UTF-8 and wide modes on the same bytes. Load: UTF-8 bytes with a mark in
// memory, as LoadFile has them once it has read a file, through detection,
// decoding and parsing, and the document's end after it; End: the end alone.
// Save: the text form encoded to UTF-8 in memory.
#include <benchmark/benchmark.h>

#include "../xml/xml.h"
#include "parameter_documents.h"
#include "pugixml_peer.h"

namespace {

const std::string& Bytes(int64_t size) {
  static std::string small = ParameterFileBytes(4 << 10);
  static std::string medium = ParameterFileBytes(1 << 20);
  static std::string large = ParameterFileBytes(32 << 20);
  return size == (4 << 10) ? small : size == (1 << 20) ? medium : large;
}

// The document's end is timed when `whole`, and is all that is timed
// otherwise.
void LoadOurs(benchmark::State& state, bool whole) {
  const std::string& bytes = Bytes(state.range(0));
  for (auto _ : state) {
    if (!whole) state.PauseTiming();
    auto* document = new XMLDocument;
    benchmark::DoNotOptimize(LoadLikeAFile(*document, bytes));
    if (!whole) state.ResumeTiming();
    delete document;
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}

void LoadPeer(benchmark::State& state, const PugixmlPeer& peer, bool whole) {
  const std::string& bytes = Bytes(state.range(0));
  for (auto _ : state) {
    if (!whole) state.PauseTiming();
    void* document = peer.load(bytes);
    benchmark::DoNotOptimize(document);
    if (!whole) state.ResumeTiming();
    peer.free(document);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}

void SaveOurs(benchmark::State& state) {
  const std::string& bytes = Bytes(state.range(0));
  XMLDocument document;
  LoadLikeAFile(document, bytes);
  size_t saved = 0;
  for (auto _ : state) {
    XMLBytes out;
    EncodeDocument(document, XMLEncoding::UTF8BOM, out);
    saved = out.size;
    benchmark::DoNotOptimize(out.data);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(saved));
}

void SavePeer(benchmark::State& state, const PugixmlPeer& peer) {
  void* document = peer.load(Bytes(state.range(0)));
  size_t saved = 0;
  for (auto _ : state) benchmark::DoNotOptimize(saved = peer.save(document));
  peer.free(document);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(saved));
}

void Sizes(benchmark::internal::Benchmark* b) {
  b->Arg(4 << 10)->Arg(1 << 20)->Arg(32 << 20)->Unit(benchmark::kMicrosecond);
}

// An end takes a fraction of the load around it, which is paid untimed: a
// short measured time keeps the run short.
void SizesOfEnds(benchmark::internal::Benchmark* b) { Sizes(b->MinTime(0.02)); }

BENCHMARK_CAPTURE(LoadOurs, and_end, true)->Apply(Sizes);
BENCHMARK_CAPTURE(LoadPeer, utf8_and_end, kPugixmlUTF8, true)->Apply(Sizes);
BENCHMARK_CAPTURE(LoadPeer, wide_and_end, kPugixmlWide, true)->Apply(Sizes);
BENCHMARK_CAPTURE(LoadOurs, end_alone, false)->Apply(SizesOfEnds);
BENCHMARK_CAPTURE(LoadPeer, utf8_end_alone, kPugixmlUTF8, false)->Apply(SizesOfEnds);
BENCHMARK_CAPTURE(LoadPeer, wide_end_alone, kPugixmlWide, false)->Apply(SizesOfEnds);
BENCHMARK(SaveOurs)->Apply(Sizes);
BENCHMARK_CAPTURE(SavePeer, utf8, kPugixmlUTF8)->Apply(Sizes);
BENCHMARK_CAPTURE(SavePeer, wide, kPugixmlWide)->Apply(Sizes);

}  // namespace

BENCHMARK_MAIN();
