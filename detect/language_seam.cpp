// Detection's view of the English language layer: the one parse of a chunk
// with the recogniser results over it, the word-vector tests and stop words.
#include "detect/language_seam.h"

#include "detect/language.h"

namespace tw::lang_seam {

// Runs the engine's parse and recognisers over one chunk and hands the outcome on in this
// namespace's own structs, while the other functions forward to the engine's word tests and
// tables.
ChunkAnalysis analyze(std::u32string_view chunk, std::u32string_view spaced, const std::vector<size_t>* word_starts) {
  const Analyzer& engine = detail::analyzer();
  lang::Doc doc = engine.parse(chunk);
  ChunkAnalysis out;
  // Has to run before the loops below, since it reads the labels in doc.ents that they move away.
  std::vector<RecogniserResult> results = engine.analyze(doc, spaced, word_starts);
  out.results.reserve(results.size());
  for (RecogniserResult& r : results) out.results.push_back({std::move(r.entity), r.start, r.end, r.score});
  out.entities.reserve(doc.ents.size());
  for (lang::Entity& e : doc.ents) out.entities.push_back({e.start, e.end, std::move(e.label)});
  out.tokens.reserve(doc.tokens.size());
  // Tokens keep their order and none is dropped, so head still indexes the right one; pos and dep
  // view constant strings and outlive doc.
  for (lang::Token& t : doc.tokens) out.tokens.push_back({t.start, t.end, t.pos, std::move(t.lemma), t.head, t.dep});
  return out;
}

const std::vector<RecogniserRow>& recogniser_map() {
  static const std::vector<RecogniserRow> rows = [] {
    std::vector<RecogniserRow> r;
    for (const auto& row : detail::RECOGNISER_MAP) r.push_back({row.entity, row.etype, row.prio});
    return r;
  }();
  return rows;
}

// The tw:: matters: a bare is_oov here would name this function and recurse without end.
bool is_oov(std::u32string_view word) { return tw::is_oov(word); }

bool is_oov_safe(std::u32string_view word) { return tw::is_oov_safe(word); }

std::optional<double> name_score(std::u32string_view word) { return detail::name_score(word); }

const TextSet& stop_words() { return detail::stop_words(); }

}  // namespace tw::lang_seam
