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

}  // namespace tw::tools
