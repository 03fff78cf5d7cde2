// Development tool: scores the language layer's entities on a CoNLL file.
// Each sentence is detokenised (tools::detokenise), parsed, and its
// entity ranges compared with the gold ones by exact match of type and
// range. Social-media handles ("@name", also written "@ name") are left out
// of gold and results alike: the layer is trained never to tag them
// (detection reads them as user names).
//
// Sentence punctuation at the end of a range is left out on both sides
// before they are compared: one corpus keeps a sentence's final "." on its
// last token ("Red Bull."), and whether "Acme Inc." ends with its dot is no
// matter of finding the name.
//
// With --gold-tokens the tagger alone reads the file's own tokens (no
// tokeniser, no clean-up of the layer), to tell tagging errors from
// tokenisation errors.
//
// usage: tw-ner-eval [--gold-tokens] FILE   -> "TYPE precision recall f1 support" per type, then ALL
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <set>
#include <tuple>

#include "core/tool_main.h"
#include "core/text.h"
#include "detect/language.h"
#include "detect/ner.h"
#include "tools/conll.h"

using namespace tw;

int run_tool(int argc, char** argv) {
  bool gold_tokens = argc == 3 && std::string(argv[1]) == "--gold-tokens";
  if (argc != 2 && !gold_tokens) {
    std::cerr << "usage: tw-ner-eval [--gold-tokens] FILE\n";
    return 2;
  }
  std::vector<tools::ConllSentence> sentences;
  try {
    sentences = tools::read_conll(argv[argc - 1]);
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  const char* types[] = {"PER", "LOC", "ORG", "MISC"};
  std::map<std::string, long> tp, fp, fn;
  const Analyzer& engine = detail::analyzer();
  for (const auto& s : sentences) {
    auto [text, pos] = tools::detokenise(s.words, s.tags);
    using Ent = std::tuple<size_t, size_t, std::string>;
    auto entity = [&text](size_t start, size_t end, std::string type) {
      auto final_mark = [](char32_t c) { return c == U'.' || c == U',' || c == U';' || c == U':' || c == U'!' || c == U'?'; };
      while (end > start + 1 && final_mark(text[end - 1])) --end;
      return Ent{start, end, std::move(type)};
    };
    std::set<Ent> gold, got;
    for (size_t i = 0; i < s.tags.size();) {
      const std::string& t = s.tags[i];
      if (t.size() < 3 || t[1] != '-') {
        ++i;
        continue;
      }
      std::string type = t.substr(2);
      size_t j = i + 1;
      while (j < s.tags.size() && s.tags[j] == "I-" + type) ++j;
      bool handle = (!s.words[i].empty() && s.words[i][0] == U'@') || (i > 0 && s.words[i - 1] == U"@");
      if (!handle) gold.insert(entity(pos[i].first, pos[j - 1].second, type));
      i = j;
    }
    lang::Doc doc;
    if (gold_tokens) {
      const lang::NerModel& model = lang::ner_model();
      std::vector<std::u32string_view> words(s.words.begin(), s.words.end());
      for (const auto& run : lang::runs_of(lang::tag_sentence(model, lang::sentence_features(words, model.lexicon())))) {
        std::string label = run.type == 0 ? "PERSON" : std::string(lang::NER_TYPES[run.type]);
        doc.ents.push_back({pos[run.first].first, pos[run.last - 1].second, label});
      }
    } else {
      doc = engine.parse(text);
    }
    for (const auto& e : doc.ents) {
      std::string type = e.label == "PERSON" ? "PER" : e.label == "LOC" ? "LOC" : e.label == "ORG" ? "ORG" : "MISC";
      bool handle = (e.start >= 1 && text[e.start - 1] == U'@') || (e.start >= 2 && text[e.start - 2] == U'@');
      if (!handle) got.insert(entity(e.start, e.end, type));
    }
    if (std::getenv("TW_NER_ERRORS")) {
      for (const auto& g : got)
        if (!gold.count(g)) std::cerr << (std::any_of(gold.begin(), gold.end(), [&](const Ent& x) { return std::get<0>(x) < std::get<1>(g) && std::get<0>(g) < std::get<1>(x); }) ? "FP(overlap) " : "FP(spurious) ") << std::get<2>(g) << " " << to_utf8(text.substr(std::get<0>(g), std::get<1>(g) - std::get<0>(g))) << "\n";
      for (const auto& g : gold) {
        if (got.count(g)) continue;
        std::string why = "missed";
        for (const auto& x : got)
          if (std::get<0>(x) < std::get<1>(g) && std::get<0>(g) < std::get<1>(x))
            why = std::get<2>(x) == std::get<2>(g) ? "bounds" : "type:" + std::get<2>(x);
        std::cerr << "FN(" << why << ") " << std::get<2>(g) << " " << to_utf8(text.substr(std::get<0>(g), std::get<1>(g) - std::get<0>(g))) << "\n";
      }
    }
    for (const auto& g : got) (gold.count(g) ? tp : fp)[std::get<2>(g)]++;
    for (const auto& g : gold)
      if (!got.count(g)) fn[std::get<2>(g)]++;
  }
  long ttp = 0, tfp = 0, tfn = 0;
  auto line = [](const char* name, long a, long b, long c) {
    double p = a + b ? double(a) / (a + b) : 0, r = a + c ? double(a) / (a + c) : 0;
    double f = p + r > 0 ? 2 * p * r / (p + r) : 0;
    std::printf("%s %.4f %.4f %.4f %ld\n", name, p, r, f, a + c);
  };
  for (const char* t : types) {
    line(t, tp[t], fp[t], fn[t]);
    ttp += tp[t], tfp += fp[t], tfn += fn[t];
  }
  line("ALL", ttp, tfp, tfn);
  return 0;
}

int main(int argc, char** argv) {
  return tw::guarded_main("tw-ner-eval", [&] { return run_tool(argc, argv); });
}
