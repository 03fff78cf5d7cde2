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
//
// usage: tw-person-eval --marked FILE... -> per file "FILE names left left% persons over over%"
// A marked file is plain UTF-8 text, read whole, with every person's name written
// [[like this]]. A name is left when detection's PERSON spans do not cover all of
// it; a PERSON span is over-redaction when it touches no marked name. With
// TW_NER_ERRORS set, the names left (LEFT) and the spans over (OVER) go to stderr.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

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

// The text without its [[ ]] marks, and the marked ranges in it.
std::pair<std::u32string, std::vector<Ent>> unmark(const std::u32string& marked) {
  std::u32string text;
  std::vector<Ent> names;
  for (size_t i = 0; i < marked.size();) {
    if (marked.compare(i, 2, U"[[") == 0) {
      size_t close = marked.find(U"]]", i + 2);
      if (close != std::u32string::npos) {
        size_t s = text.size();
        text += marked.substr(i + 2, close - i - 2);
        names.push_back({s, text.size()});
        i = close + 2;
        continue;
      }
    }
    text += marked[i++];
  }
  return {text, names};
}

int run_marked(int argc, char** argv, bool log) {
  long all_names = 0, all_left = 0, all_persons = 0, all_over = 0;
  auto line = [](const std::string& who, long names, long left, long persons, long over) {
    std::printf("%s %ld %ld %.1f%% %ld %ld %.1f%%\n", who.c_str(), names, left, names ? 100.0 * left / names : 0.0,
                persons, over, persons ? 100.0 * over / persons : 0.0);
  };
  for (int a = 2; a < argc; ++a) {
    std::ifstream in(argv[a], std::ios::binary);
    if (!in) {
      std::cerr << "cannot read " << argv[a] << "\n";
      return 1;
    }
    std::stringstream buf;
    buf << in.rdbuf();
    auto [text, names] = unmark(from_utf8(buf.str()));
    std::vector<Ent> persons;
    for (const Span& sp : detect(text))
      if (sp.etype() == PERSON) persons.push_back({sp.start(), sp.end()});
    long left = 0, over = 0;
    for (const Ent& n : names) {
      // Covered when every letter of the name lies in some PERSON span.
      bool covered = true;
      for (size_t i = n.first; i < n.second && covered; ++i) {
        if (!is_letter(text[i])) continue;
        covered = std::any_of(persons.begin(), persons.end(), [&](const Ent& p) { return p.first <= i && i < p.second; });
      }
      if (!covered) {
        ++left;
        if (log) std::cerr << "LEFT " << argv[a] << ": " << to_utf8(text.substr(n.first, n.second - n.first)) << "\n";
      }
    }
    for (const Ent& p : persons) {
      if (touches(p, std::set<Ent>(names.begin(), names.end()))) continue;
      ++over;
      if (log) std::cerr << "OVER " << argv[a] << ": " << to_utf8(text.substr(p.first, p.second - p.first)) << "\n";
    }
    line(argv[a], names.size(), left, persons.size(), over);
    all_names += names.size();
    all_left += left;
    all_persons += persons.size();
    all_over += over;
  }
  line("all", all_names, all_left, all_persons, all_over);
  return 0;
}

}  // namespace

int run_tool(int argc, char** argv) {
  if (argc >= 2 && std::string(argv[1]) == "--marked") return run_marked(argc, argv, std::getenv("TW_NER_ERRORS"));
  if (argc < 2) {
    std::cerr << "usage: tw-person-eval FILE... | --marked FILE...\n";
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
