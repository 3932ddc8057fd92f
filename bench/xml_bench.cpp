// Load and save of parameter-shaped documents, ours beside pugixml on the
// same bytes. Load: UTF-8 bytes with a mark in memory, as LoadFile has them
// once it has read a file, through detection, decoding and parsing. Save:
// the text form encoded to UTF-8 in memory.
#include <benchmark/benchmark.h>

#include <pugixml.hpp>

#include "../xml/xml.h"
#include "parameter_documents.h"

namespace {

const std::string& Bytes(int64_t size) {
  static std::string small = ParameterFileBytes(4 << 10);
  static std::string medium = ParameterFileBytes(1 << 20);
  static std::string large = ParameterFileBytes(32 << 20);
  return size == (4 << 10) ? small : size == (1 << 20) ? medium : large;
}

void LoadOurs(benchmark::State& state) {
  const std::string& bytes = Bytes(state.range(0));
  for (auto _ : state) {
    XMLDocument document;
    bool ok = LoadLikeAFile(document, bytes);
    benchmark::DoNotOptimize(ok);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}

// The fastest DOM parse that keeps elements, attributes, text and comments.
void LoadPugixml(benchmark::State& state) {
  const std::string& bytes = Bytes(state.range(0));
  for (auto _ : state) {
    pugi::xml_document document;
    pugi::xml_parse_result result = document.load_buffer(
        bytes.data(), bytes.size(), pugi::parse_minimal | pugi::parse_comments, pugi::encoding_auto);
    benchmark::DoNotOptimize(result.status);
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

struct StringWriter : pugi::xml_writer {
  std::string text;
  void write(const void* data, size_t size) override {
    text.append(static_cast<const char*>(data), size);
  }
};

void SavePugixml(benchmark::State& state) {
  const std::string& bytes = Bytes(state.range(0));
  pugi::xml_document document;
  document.load_buffer(bytes.data(), bytes.size(), pugi::parse_minimal | pugi::parse_comments);
  size_t saved = 0;
  for (auto _ : state) {
    StringWriter writer;
    document.save(writer, "\t", pugi::format_default | pugi::format_write_bom, pugi::encoding_utf8);
    saved = writer.text.size();
    benchmark::DoNotOptimize(writer.text.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(saved));
}

void Sizes(benchmark::internal::Benchmark* b) {
  b->Arg(4 << 10)->Arg(1 << 20)->Arg(32 << 20)->Unit(benchmark::kMicrosecond);
}

BENCHMARK(LoadOurs)->Apply(Sizes);
BENCHMARK(LoadPugixml)->Apply(Sizes);
BENCHMARK(SaveOurs)->Apply(Sizes);
BENCHMARK(SavePugixml)->Apply(Sizes);

}  // namespace

BENCHMARK_MAIN();
