// Development tool: scores detection's PERSON spans on the person entities of
// CoNLL files, next to the language layer's own person ranges on the same
// text, to show what the person rules add. Sentences are detokenised as in
// tw-ner-eval (tokens joined by one space) and social-media handles are left
// out of gold and results alike. A hit is an exact match of the range; the
// "overlap" lines count a result that shares a character with a gold name.
//
// usage: tw-person-eval FILE...   -> "WHO exact|overlap precision recall f1 support"
// With TW_NER_ERRORS set, detection's misses (FN) and false names (FP) go to stderr,
// LOST lines show gold names the layer found exactly but detection dropped, ADDED
// lines gold names detection found exactly where the layer found nothing.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <set>
#include <utility>

#include "core/tool_main.h"
#include "core/text.h"
#include "detect/detect.h"
#include "detect/language.h"
#include "tools/conll.h"

using namespace tw;

namespace {

using Ent = std::pair<size_t, size_t>;

struct Score {
  long tp = 0, fp = 0, fn = 0;        // exact ranges
  long otp_got = 0, otp_gold = 0;     // results touching a gold name, gold names touched
  long got = 0, gold = 0;
};

bool touches(const Ent& a, const std::set<Ent>& in) {
  for (const auto& b : in)
    if (a.first < b.second && b.first < a.second) return true;
  return false;
}

void add(Score& sc, const std::set<Ent>& gold, const std::set<Ent>& got, const std::u32string& text, bool log) {
  sc.gold += gold.size();
  sc.got += got.size();
  for (const auto& g : got) {
    (gold.count(g) ? sc.tp : sc.fp)++;
    if (touches(g, gold)) sc.otp_got++;
    if (log && !gold.count(g)) std::cerr << "FP " << to_utf8(text.substr(g.first, g.second - g.first)) << "\n";
  }
  for (const auto& g : gold) {
    if (!got.count(g)) {
      sc.fn++;
      if (log) std::cerr << "FN " << to_utf8(text.substr(g.first, g.second - g.first)) << "\n";
    }
    if (touches(g, got)) sc.otp_gold++;
  }
}

void print(const char* who, const Score& s) {
  auto line = [who](const char* how, double p, double r, long support) {
    double f = p + r > 0 ? 2 * p * r / (p + r) : 0;
    std::printf("%s %s %.4f %.4f %.4f %ld\n", who, how, p, r, f, support);
  };
  line("exact", s.got ? double(s.tp) / s.got : 0, s.gold ? double(s.tp) / s.gold : 0, s.gold);
  line("overlap", s.got ? double(s.otp_got) / s.got : 0, s.gold ? double(s.otp_gold) / s.gold : 0, s.gold);
}

bool is_handle(const std::u32string& text, size_t start) {
  return (start >= 1 && text[start - 1] == U'@') || (start >= 2 && text[start - 2] == U'@');
}

}  // namespace

int run_tool(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: tw-person-eval FILE...\n";
    return 2;
  }
  const bool log = std::getenv("TW_NER_ERRORS") != nullptr;
  Score layer, rules;
  const Analyzer& engine = detail::analyzer();
  for (int a = 1; a < argc; ++a) {
    std::vector<tools::ConllSentence> sentences;
    try {
      sentences = tools::read_conll(argv[a]);
    } catch (const std::exception& e) {
      std::cerr << e.what() << "\n";
      return 1;
    }
    for (const auto& s : sentences) {
      std::u32string text;
      std::vector<Ent> pos;
      for (const auto& w : s.words) {
        if (!text.empty()) text += U' ';
        pos.push_back({text.size(), text.size() + w.size()});
        text += w;
      }
      std::set<Ent> gold, model, found;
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
        if (type == "PER" && !handle) gold.insert({pos[i].first, pos[j - 1].second});
        i = j;
      }
      for (const auto& e : engine.parse(text).ents)
        if (e.label == "PERSON" && !is_handle(text, e.start)) model.insert({e.start, e.end});
      for (const Span& sp : detect(text))
        if (sp.etype() == PERSON && !is_handle(text, sp.start())) found.insert({sp.start(), sp.end()});
      add(layer, gold, model, text, false);
      add(rules, gold, found, text, log);
      if (log)
        for (const auto& g : gold)
          if (model.count(g) && !touches(g, found))
            std::cerr << "LOST " << to_utf8(text.substr(g.first, g.second - g.first)) << "\t| " << to_utf8(text) << "\n";
          else if (found.count(g) && !touches(g, model))
            std::cerr << "ADDED " << to_utf8(text.substr(g.first, g.second - g.first)) << "\t| " << to_utf8(text) << "\n";
    }
  }
  print("layer", layer);
  print("detect", rules);
  return 0;
}

int main(int argc, char** argv) {
  return tw::guarded_main("tw-person-eval", [&] { return run_tool(argc, argv); });
}
