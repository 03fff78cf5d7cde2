// Legacy formats: RTF tokenised and read through a context whose engine finds
// nothing (the goal is 100 MB/s or more), and a 50 MB compound-file tree
// written and read back (300 MB/s or more).
#include <benchmark/benchmark.h>

#include "formats/cfb/cfb.h"
#include "formats/legacy/rtf.h"

namespace tw {
namespace {

// An engine that finds nothing: the bench measures the format's own work.
class QuietEngine : public HandlerEngine {
 public:
  std::vector<Replacement> plan(std::u32string_view) override { return {}; }
  std::vector<Span> spans(std::u32string_view) override { return {}; }
  std::u32string replace_value(std::u32string_view v, std::string_view) override { return std::u32string(v); }
  std::u32string pseudo_replace(std::u32string_view v, std::string_view) override { return std::u32string(v); }
  std::set<std::u32string> file_persons() override { return {}; }
  const Renames& file_renames() const override { return renames_; }

 private:
  Renames renames_;
};

std::string letters(size_t bytes) {
  std::string out = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fcharset0 Times;}{\\f1\\fcharset204 Arial;}}\r\n";
  for (size_t k = 0; out.size() < bytes; ++k)
    out += "\\pard\\plain\\f0\\fs24 Paragraph " + std::to_string(k) +
           " of the letter, with {\\b bold} words, an \\'e9l\\'e8ve, \\u8364? and {\\f1 \\'cf\\'f0\\'e8} text.\\par\r\n";
  return out + "}";
}

void BM_RtfTokenize(benchmark::State& state) {
  std::string src = letters(20 << 20);
  for (auto _ : state) benchmark::DoNotOptimize(legacy::rtf_tokenize(src));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * src.size()));
}
BENCHMARK(BM_RtfTokenize)->Unit(benchmark::kMillisecond);

void BM_RtfReadAndJoin(benchmark::State& state) {
  std::string src = letters(20 << 20);
  QuietEngine engine;
  for (auto _ : state) {
    legacy::Context ctx(engine);
    benchmark::DoNotOptimize(legacy::rtf_redact(src, ctx));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * src.size()));
}
BENCHMARK(BM_RtfReadAndJoin)->Unit(benchmark::kMillisecond);

void BM_CompoundWriteRead(benchmark::State& state) {
  cfb::Node root;
  root.name = "Root Entry";
  for (int k = 0; k < 50; ++k) {
    cfb::Node s;
    s.name = "stream" + std::to_string(k);
    s.stream = true;
    s.data.assign(1 << 20, static_cast<char>(k));
    root.kids.push_back(std::move(s));
  }
  for (int k = 0; k < 500; ++k) {
    cfb::Node s;
    s.name = "small" + std::to_string(k);
    s.stream = true;
    s.data.assign(1000, static_cast<char>(k));
    root.kids.push_back(std::move(s));
  }
  size_t bytes = 0;
  for (auto _ : state) {
    std::string file = cfb::write(root);
    bytes += file.size() * 2;
    benchmark::DoNotOptimize(cfb::read(file));
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_CompoundWriteRead)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tw
