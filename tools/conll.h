// Reader of the CoNLL files of the entity tagger's tools: one "token<TAB>tag"
// a line (BIO tags), a blank line between sentences.
#pragma once

#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/text.h"

namespace tw::tools {

struct ConllSentence {
  std::vector<std::u32string> words;
  std::vector<std::string> tags;  // "O", "B-PER", "I-LOC", ...
};

inline std::vector<ConllSentence> read_conll(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::vector<ConllSentence> out;
  ConllSentence cur;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) {
      if (!cur.words.empty()) out.push_back(std::move(cur));
      cur = {};
      continue;
    }
    size_t tab = line.rfind('\t');
    if (tab == std::string::npos) continue;
    cur.words.push_back(from_utf8(line.substr(0, tab)));
    cur.tags.push_back(line.substr(tab + 1));
  }
  if (!cur.words.empty()) out.push_back(std::move(cur));
  return out;
}

// The sentence as running text, and where each token lies in it (code
// points, end exclusive). Tokens are joined by one space except where
// written English has none: before clitics ("'s", "n't") and closing
// punctuation, after opening brackets, and around a hyphen inside a word.
// With the sentence's tags, a hyphen inside one entity always joins its
// neighbours ("Johnson-Freese", "Al-Sahaf", "Jean-Louis": corpora split
// such names at the hyphen, but they are written whole), and so does the
// apostrophe after a capital initial inside a name ("O'Hara", "D'Angelo").
struct Detokenised {
  std::u32string text;
  std::vector<std::pair<size_t, size_t>> pos;
};

inline Detokenised detokenise(const std::vector<std::u32string>& words, const std::vector<std::string>& tags = {}) {
  auto lower = [](std::u32string w) {
    for (char32_t& c : w)
      if (c >= U'A' && c <= U'Z') c += 32;
      else if (c == U'\u2019') c = U'\'';
    return w;
  };
  auto clitic = [&](const std::u32string& w) {
    std::u32string l = lower(w);
    return l == U"'s" || l == U"n't" || l == U"'re" || l == U"'ve" || l == U"'ll" || l == U"'d" || l == U"'m" || l == U"'";
  };
  auto closer = [](const std::u32string& w) {
    return w == U"," || w == U"." || w == U";" || w == U":" || w == U"!" || w == U"?" || w == U")" || w == U"]" ||
           w == U"}" || w == U"%" || w == U"..." || w == U"\u2026";
  };
  auto opener = [](const std::u32string& w) { return w == U"(" || w == U"[" || w == U"{" || w == U"$"; };
  auto wordy = [](const std::u32string& w) { return !w.empty() && (is_letter(w.back()) || is_decimal(w.back())); };
  auto wordy_start = [](const std::u32string& w) { return !w.empty() && (is_letter(w[0]) || is_decimal(w[0])); };
  // A hyphen between words joins them when one side is lower case
  // ("al-Sadr", "well-known"); between two capitalised words it is more
  // often a dash ("Bryan Hull - Analyst").
  auto joins = [&](const std::u32string& a, const std::u32string& b) {
    return wordy(a) && wordy_start(b) && (!is_upper(a[0]) || !is_upper(b[0]));
  };
  // Whether token i continues the entity of token i - 1 (tags "B-X"/"I-X" then "I-X").
  auto continues = [&](size_t i) {
    return i > 0 && i < tags.size() && tags[i].size() > 2 && tags[i][0] == 'I' && tags[i - 1].size() > 2 &&
           tags[i - 1].substr(1) == tags[i].substr(1);
  };
  // Whether token i is a hyphen or an initial's apostrophe that lies inside
  // one entity between two words.
  auto inner_mark = [&](size_t i) {
    if (i == 0 || i + 1 >= words.size() || !continues(i) || !continues(i + 1)) return false;
    if (!wordy(words[i - 1]) || !wordy_start(words[i + 1])) return false;
    if (words[i] == U"-") return true;
    bool apostrophe = words[i] == U"'" || words[i] == U"\u2019";
    return apostrophe && words[i - 1].size() == 1 && is_upper(words[i - 1][0]) && is_upper(words[i + 1][0]);
  };
  Detokenised d;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::u32string& w = words[i];
    bool tight = i == 0 || clitic(w) || closer(w) || opener(words[i - 1]);
    if (w == U"-" && i > 0 && i + 1 < words.size() && joins(words[i - 1], words[i + 1])) tight = true;
    if (i > 1 && words[i - 1] == U"-" && joins(words[i - 2], w)) tight = true;
    if (inner_mark(i) || (i > 0 && inner_mark(i - 1))) tight = true;
    if (!tight) d.text += U' ';
    d.pos.push_back({d.text.size(), d.text.size() + w.size()});
    d.text += w;
  }
  return d;
}

}  // namespace tw::tools
