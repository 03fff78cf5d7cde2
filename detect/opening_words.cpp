// Reading a pattern's text for the words its matches open with (see the
// header). The text is parsed into a small tree, then walked with the set of
// word openings read so far: a word character extends them, anything else
// ends them, and only where an opening would end empty is the reading lost.
#include "detect/opening_words.h"

#include <algorithm>
#include <set>
#include <stdexcept>

#include "detect/word_index.h"

namespace tw::detail {

namespace {

using S = std::u32string;
using SV = std::u32string_view;

struct Node {
  enum Kind { CHARS, OTHER, EMPTY, SEQ, ALT, REPEAT } kind = EMPTY;
  S chars;                  // CHARS: one of these characters
  std::vector<Node> kids;   // SEQ and ALT: the parts; REPEAT: the one repeated
  size_t min = 1, max = 1;  // REPEAT; max 0 for no bound
};

struct Unreadable : std::runtime_error {
  Unreadable() : std::runtime_error("unreadable pattern") {}
};

// A recursive-descent reader of the pattern syntax the detection rules use.
class Parser {
 public:
  explicit Parser(SV p) : p_(p) {}

  Node whole() {
    Node n = alternation();
    if (i_ != p_.size()) throw Unreadable();
    return n;
  }

 private:
  SV p_;
  size_t i_ = 0;

  bool at(char32_t c) const { return i_ < p_.size() && p_[i_] == c; }
  bool ahead(SV s) const { return p_.substr(i_).starts_with(s); }
  char32_t next() {
    if (i_ >= p_.size()) throw Unreadable();
    return p_[i_++];
  }

  Node alternation() {
    Node alt{Node::ALT};
    alt.kids.push_back(sequence());
    while (at(U'|')) {
      ++i_;
      alt.kids.push_back(sequence());
    }
    return alt.kids.size() == 1 ? std::move(alt.kids[0]) : alt;
  }

  Node sequence() {
    Node seq{Node::SEQ};
    while (i_ < p_.size() && !at(U'|') && !at(U')')) seq.kids.push_back(quantified(atom()));
    return seq;
  }

  size_t number() {
    size_t v = 0, digits = 0;
    while (i_ < p_.size() && p_[i_] >= U'0' && p_[i_] <= U'9') {
      v = v * 10 + (p_[i_++] - U'0');
      ++digits;
    }
    if (digits == 0) throw Unreadable();
    return v;
  }

  Node quantified(Node atom) {
    size_t min = 1, max = 1;
    if (at(U'?')) min = 0;
    else if (at(U'*')) min = 0, max = 0;
    else if (at(U'+')) max = 0;
    else if (!at(U'{')) return atom;
    if (at(U'{')) {
      ++i_;
      min = number();
      max = min;
      if (at(U',')) {
        ++i_;
        max = at(U'}') ? 0 : number();
      }
      if (!at(U'}')) throw Unreadable();
    }
    ++i_;
    if (at(U'?') || at(U'+')) ++i_;  // lazy or possessive: the same strings
    Node r{Node::REPEAT};
    r.min = min;
    r.max = max;
    r.kids.push_back(std::move(atom));
    return r;
  }

  Node group_rest() {
    Node n = alternation();
    if (!at(U')')) throw Unreadable();
    ++i_;
    return n;
  }

  Node atom() {
    const char32_t c = next();
    switch (c) {
      case U'(': return group();
      case U'[': return char_class();
      case U'\\': return escape(false);
      case U'.': return Node{Node::OTHER};
      case U'^':
      case U'$': return Node{Node::EMPTY};
      case U'*':
      case U'+':
      case U'?':
      case U'{':
      case U')': throw Unreadable();
      default: return Node{Node::CHARS, S(1, c)};
    }
  }

  Node group() {
    if (!at(U'?')) return group_rest();
    ++i_;
    if (at(U':') || at(U'>') || at(U'|')) {
      ++i_;
      return group_rest();
    }
    if (at(U'=') || at(U'!') || ahead(U"<=") || ahead(U"<!")) {
      i_ += at(U'<') ? 2 : 1;
      group_rest();  // an assertion takes no characters
      return Node{Node::EMPTY};
    }
    if (at(U'<') || ahead(U"P<")) {  // a named group
      while (!at(U'>')) next();
      ++i_;
      return group_rest();
    }
    // Option letters: alone they take no characters, with ":" they open a group.
    while (i_ < p_.size() && (SV(U"imsnU-").find(p_[i_]) != SV::npos)) ++i_;
    if (at(U')')) {
      ++i_;
      return Node{Node::EMPTY};
    }
    if (!at(U':')) throw Unreadable();
    ++i_;
    return group_rest();
  }

  // The character an escape stands for, or OTHER for a class of many, or
  // EMPTY for an assertion.
  Node escape(bool in_class) {
    const char32_t c = next();
    switch (c) {
      case U't': return Node{Node::CHARS, U"\t"};
      case U'n': return Node{Node::CHARS, U"\n"};
      case U'r': return Node{Node::CHARS, U"\r"};
      case U'f': return Node{Node::CHARS, U"\f"};
      case U'e': return Node{Node::CHARS, U"\x1B"};
      case U'a': return Node{Node::CHARS, U"\a"};
      case U'x': {
        if (!at(U'{')) throw Unreadable();
        ++i_;
        char32_t v = 0;
        while (!at(U'}')) {
          const char32_t h = next();
          const int d = h >= U'0' && h <= U'9' ? h - U'0' : h >= U'a' && h <= U'f' ? h - U'a' + 10
                                                        : h >= U'A' && h <= U'F' ? h - U'A' + 10 : -1;
          if (d < 0) throw Unreadable();
          v = v * 16 + d;
        }
        ++i_;
        return Node{Node::CHARS, S(1, v)};
      }
      case U'b':
      case U'B':
      case U'z':
      case U'Z':
      case U'A':
      case U'G':
        if (in_class) throw Unreadable();
        return Node{Node::EMPTY};
      case U'p':
      case U'P':
        if (at(U'{')) {
          while (!at(U'}')) next();
          ++i_;
        } else {
          next();
        }
        return Node{Node::OTHER};
      default:
        if ((c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9')) {
          // \w, \d, \s, \h, \v and their opposites are classes; any other
          // letter or digit escape (back-references, \Q, \K...) is not read.
          if (SV(U"wWdDsShHvVNRX").find(c) != SV::npos) return Node{Node::OTHER};
          throw Unreadable();
        }
        return Node{Node::CHARS, S(1, c)};  // an escaped punctuation character
    }
  }

  Node char_class() {
    bool negated = false;
    if (at(U'^')) {
      negated = true;
      ++i_;
    }
    S members;
    bool other = negated;
    bool first = true;
    while (first || !at(U']')) {
      first = false;
      char32_t c = next();
      if (c == U'[' && at(U':')) throw Unreadable();  // a POSIX class
      if (c == U'\\') {
        Node e = escape(true);
        if (e.kind != Node::CHARS) {
          other = true;
          continue;
        }
        c = e.chars[0];
      }
      if (at(U'-') && i_ + 1 < p_.size() && p_[i_ + 1] != U']') {
        // A range: its characters are too many to branch on.
        ++i_;
        if (next() == U'\\') escape(true);
        other = true;
        continue;
      }
      members += c;
    }
    ++i_;
    if (other) return Node{Node::OTHER};
    return Node{Node::CHARS, members};
  }
};

// Walks the tree with the openings read so far (folded word characters).
class Walker {
 public:
  explicit Walker(size_t longest) : longest_(longest) {}

  std::set<S> walk(const Node& n, std::set<S> in) {
    switch (n.kind) {
      case Node::EMPTY: return in;
      case Node::OTHER:
        for (const S& s : in) close(s, false);
        return {};
      case Node::CHARS: {
        std::set<S> out;
        for (const S& s : in)
          for (char32_t c : n.chars) {
            if (!pattern_word_char(c)) {
              close(s, true);
              continue;
            }
            S t = s + fold_char(c);
            if (t.size() >= longest_) close(t, false);
            else out.insert(std::move(t));
          }
        return out;
      }
      case Node::SEQ:
        for (const Node& k : n.kids) {
          if (in.empty()) break;
          in = walk(k, std::move(in));
        }
        return in;
      case Node::ALT: {
        std::set<S> out;
        for (const Node& k : n.kids) out.merge(walk(k, in));
        return out;
      }
      case Node::REPEAT: {
        std::set<S> out = n.min == 0 ? in : std::set<S>{};
        std::set<S> once = walk(n.kids[0], std::move(in));
        // Past one round the part may come again: what follows is not read.
        if (n.max != 1) {
          for (const S& s : once) close(s, false);
          once.clear();
        }
        out.merge(once);
        return out;
      }
    }
    return {};
  }

  // The opening `s` ends here: the word goes on past it (a prefix) or ends with it.
  void close(const S& s, bool whole) {
    if (s.empty()) lost_ = true;
    else (whole ? words_ : prefixes_).insert(s);
  }

  OpeningWords result(const std::set<S>& open) {
    for (const S& s : open) close(s, false);
    OpeningWords out;
    out.known = !lost_;
    if (lost_) return out;
    out.prefixes.assign(prefixes_.begin(), prefixes_.end());
    // A whole word that starts with a prefix is already let in by it.
    for (const S& w : words_) {
      const bool covered = std::any_of(prefixes_.begin(), prefixes_.end(), [&](const S& p) { return w.starts_with(p); });
      if (!covered) out.words.push_back(w);
    }
    return out;
  }

 private:
  size_t longest_;
  std::set<S> prefixes_, words_;
  bool lost_ = false;
};

}  // namespace

OpeningWords opening_words(SV pattern, size_t longest) {
  Node tree;
  try {
    tree = Parser(pattern).whole();
  } catch (const Unreadable&) {
    return {};
  }
  Walker w(std::max<size_t>(longest, 1));
  std::set<S> open = w.walk(tree, {S()});
  return w.result(open);
}

OpeningGate::OpeningGate(SV pattern) {
  // Five characters tell most label words apart from the words of prose.
  const OpeningWords o = opening_words(pattern, 5);
  if (!o.known) return;
  gate_ = std::make_unique<WordListGate>(std::vector<SV>(o.prefixes.begin(), o.prefixes.end()),
                                         std::vector<SV>(o.words.begin(), o.words.end()));
  // Most words are turned away on their first two characters alone, before
  // the gate compares them with the openings.
  auto mark = [&](const S& opening, bool whole) {
    const uint32_t first = pair_class(opening, 0);
    if (opening.size() > 1) pairs_[first] |= 1u << pair_class(opening, 1);
    else pairs_[first] |= whole ? 1u << 27 : (1u << 28) - 1;
  };
  for (const S& p : o.prefixes) mark(p, false);
  for (const S& w : o.words) mark(w, true);
}

uint32_t OpeningGate::pair_class(SV text, size_t i) {
  if (i >= text.size() || !pattern_word_char(text[i])) return 27;
  const char32_t c = fold_char(text[i]);
  return c >= U'a' && c <= U'z' ? c - U'a' : 26;
}

std::vector<Match> OpeningGate::find_all(const Regex& rx, const WordIndex& words, SV text) const {
  return find_all(rx, words, text, [](SV, size_t) { return true; });
}

}  // namespace tw::detail
