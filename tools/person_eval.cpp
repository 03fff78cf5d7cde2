// Development tool: scores detection's PERSON spans on the person entities of
// CoNLL files, next to the language layer's own person ranges on the same
// text, to show what the person rules add. Sentences are detokenised as in
// tw-ner-eval (tokens joined by one space) and social-media handles are left
// out of gold and results alike. A hit is an exact match of the range; the
// "overlap" lines count a result that shares a character with a gold name.
//
// usage: tw-person-eval FILE...   -> "WHO exact|overlap precision recall f1 support"
// With --shared before the files, a third row "shared" scores the spans of the
// run's shared engine: detection, then the checks a folder run makes with an
// organisation vocabulary learned, as the pre-scan learns it, from the file's
// own sentences.
// With TW_NER_ERRORS set, detection's misses (FN) and false names (FP) go to stderr,
// LOST lines show gold names the layer found exactly but detection dropped, ADDED
// lines gold names detection found exactly where the layer found nothing.
//
// usage: tw-person-eval --marked [--against FIGURES] FILE...
//   -> per file, then per kind, then "all": "WHO names left left% persons over over% keeps"
// A marked file is plain UTF-8 text, read whole, with every person's name written
// [[like this]] and look-alikes that must stay (products, firms, places, headers,
// merchants) written {{like this}}. A name is left when detection's PERSON spans do
// not cover all of it; a PERSON span is over-redaction when it touches a keep-mark
// or touches no mark at all. A file's kind is the folder right under "probes/" or
// "probes-final/" in its path ("probes/forms/x.txt" is of kind "forms"). With
// --against, FIGURES holds lines "KIND LEFT OVER" (the landed figures); the run
// fails (status 1) when a kind leaves more names or redacts more than its line says.
// With TW_NER_ERRORS set, the names left (LEFT) and the spans over (OVER) go to stderr.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/tool_main.h"
#include "core/text.h"
#include "detect/detect.h"
#include "detect/language.h"
#include "run/org_scan.h"
#include "run/shared_engine.h"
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

// The text without its [[ ]] and {{ }} marks, the ranges of the names and those of the keeps.
struct Marked {
  std::u32string text;
  std::vector<Ent> names, keeps;
};

Marked unmark(const std::u32string& marked) {
  Marked out;
  for (size_t i = 0; i < marked.size();) {
    const bool name = marked.compare(i, 2, U"[[") == 0, keep = marked.compare(i, 2, U"{{") == 0;
    if (name || keep) {
      size_t close = marked.find(name ? U"]]" : U"}}", i + 2);
      if (close != std::u32string::npos) {
        size_t s = out.text.size();
        out.text += marked.substr(i + 2, close - i - 2);
        (name ? out.names : out.keeps).push_back({s, out.text.size()});
        i = close + 2;
        continue;
      }
    }
    out.text += marked[i++];
  }
  return out;
}

struct Tally {
  long names = 0, left = 0, persons = 0, over = 0, keeps = 0;
  void add(const Tally& t) {
    names += t.names;
    left += t.left;
    persons += t.persons;
    over += t.over;
    keeps += t.keeps;
  }
};

void print_tally(const std::string& who, const Tally& t) {
  std::printf("%s %ld %ld %.1f%% %ld %ld %.1f%% %ld\n", who.c_str(), t.names, t.left,
              t.names ? 100.0 * t.left / t.names : 0.0, t.persons, t.over, t.persons ? 100.0 * t.over / t.persons : 0.0,
              t.keeps);
}

// The folder right under "probes/" or "probes-final/" in the path; "other" without one.
std::string kind_of(const std::string& path) {
  for (const char* root : {"probes/", "probes-final/"}) {
    size_t at = path.find(root);
    if (at == std::string::npos || (at > 0 && path[at - 1] != '/')) continue;
    size_t from = at + std::string(root).size(), slash = path.find('/', from);
    if (slash != std::string::npos) return path.substr(from, slash - from);
  }
  return "other";
}

Tally score_file(const std::string& path, const Marked& m, bool log) {
  Tally t;
  std::vector<Ent> persons;
  for (const Span& sp : detect(m.text))
    if (sp.etype() == PERSON) persons.push_back({sp.start(), sp.end()});
  for (const Ent& n : m.names) {
    // Covered when every letter of the name lies in some PERSON span.
    bool covered = true;
    for (size_t i = n.first; i < n.second && covered; ++i) {
      if (!is_letter(m.text[i])) continue;
      covered = std::any_of(persons.begin(), persons.end(), [&](const Ent& p) { return p.first <= i && i < p.second; });
    }
    if (!covered) {
      ++t.left;
      if (log) std::cerr << "LEFT " << path << ": " << to_utf8(m.text.substr(n.first, n.second - n.first)) << "\n";
    }
  }
  const std::set<Ent> names(m.names.begin(), m.names.end()), keeps(m.keeps.begin(), m.keeps.end());
  for (const Ent& p : persons) {
    if (touches(p, names) && !touches(p, keeps)) continue;
    ++t.over;
    if (log) std::cerr << "OVER " << path << ": " << to_utf8(m.text.substr(p.first, p.second - p.first)) << "\n";
  }
  t.names = static_cast<long>(m.names.size());
  t.persons = static_cast<long>(persons.size());
  t.keeps = static_cast<long>(m.keeps.size());
  return t;
}

// The landed figures: per kind, the most names left and spans over allowed.
std::map<std::string, std::pair<long, long>> read_figures(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::map<std::string, std::pair<long, long>> out;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string kind;
    long left = 0, over = 0;
    if (!(fields >> kind >> left >> over)) throw std::runtime_error("bad figures line: " + line);
    out[kind] = {left, over};
  }
  return out;
}

int run_marked(int argc, char** argv, bool log) {
  int a = 2;
  std::map<std::string, std::pair<long, long>> landed;
  bool check = false;
  if (a + 1 < argc && std::string(argv[a]) == "--against") {
    landed = read_figures(argv[a + 1]);
    check = true;
    a += 2;
  }
  std::map<std::string, Tally> kinds;
  Tally all;
  for (; a < argc; ++a) {
    std::ifstream in(argv[a], std::ios::binary);
    if (!in) {
      std::cerr << "cannot read " << argv[a] << "\n";
      return 1;
    }
    std::stringstream buf;
    buf << in.rdbuf();
    Tally t = score_file(argv[a], unmark(from_utf8(buf.str())), log);
    print_tally(argv[a], t);
    kinds[kind_of(argv[a])].add(t);
    all.add(t);
  }
  for (const auto& [kind, t] : kinds) print_tally("kind:" + kind, t);
  print_tally("all", all);
  if (!check) return 0;
  int status = 0;
  for (const auto& [kind, t] : kinds) {
    auto it = landed.find(kind);
    if (it == landed.end()) {
      std::cerr << "no landed figure for kind " << kind << "\n";
      status = 1;
      continue;
    }
    if (t.left > it->second.first || t.over > it->second.second) {
      std::cerr << "kind " << kind << " got worse: left " << t.left << " (landed " << it->second.first << "), over "
                << t.over << " (landed " << it->second.second << ")\n";
      status = 1;
    }
  }
  return status;
}

}  // namespace

int run_tool(int argc, char** argv) {
  if (argc >= 2 && std::string(argv[1]) == "--marked") return run_marked(argc, argv, std::getenv("TW_NER_ERRORS"));
  const bool shared_mode = argc >= 2 && std::string(argv[1]) == "--shared";
  if (shared_mode) {
    --argc;
    ++argv;
  }
  if (argc < 2) {
    std::cerr << "usage: tw-person-eval FILE... | --marked [--against FIGURES] FILE...\n";
    return 2;
  }
  const bool log = std::getenv("TW_NER_ERRORS") != nullptr;
  Score layer, rules, shared_rules;
  const Analyzer& engine = detail::analyzer();
  Engine run_engine(std::string(32, '\x01'));
  for (int a = 1; a < argc; ++a) {
    std::vector<tools::ConllSentence> sentences;
    try {
      sentences = tools::read_conll(argv[a]);
    } catch (const std::exception& e) {
      std::cerr << e.what() << "\n";
      return 1;
    }
    std::unique_ptr<HandlerEngine> shared;
    if (shared_mode) {
      std::vector<std::u32string> texts;
      for (const auto& s : sentences) {
        std::u32string text;
        for (const auto& w : s.words) text += (text.empty() ? U"" : U" ") + w;
        texts.push_back(std::move(text));
      }
      shared = taught_engine(run_engine, learn_from_texts(texts));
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
      if (shared) {
        std::set<Ent> settled;
        for (const Span& sp : shared->spans(text))
          if (sp.etype() == PERSON && !is_handle(text, sp.start())) settled.insert({sp.start(), sp.end()});
        add(shared_rules, gold, settled, text, false);
      }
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
  if (shared_mode) print("shared", shared_rules);
  return 0;
}

int main(int argc, char** argv) {
  return tw::guarded_main("tw-person-eval", [&] { return run_tool(argc, argv); });
}
