// The styled stand-in maker: phrase rules first, then switched-off groups,
// then the realistic stand-in, a numbered label or black blocks.
#include "run/standin_styles.h"

#include <algorithm>

#include "core/text.h"
#include "run/record.h"

namespace tw {
namespace {

bool is_alnum(char32_t c) { return is_letter(c) || is_numeric(c); }

// Runs of word characters and runs of everything else, in order.
std::vector<std::u32string_view> tokens(std::u32string_view s) {
  // The views point into s, which must outlive them. Joined again they give s exactly: "J. Berg"
  // becomes "J", ". " and "Berg".
  std::vector<std::u32string_view> out;
  for (size_t i = 0; i < s.size();) {
    bool word = is_word_char(s[i]);
    size_t j = i;
    while (j < s.size() && is_word_char(s[j]) == word) ++j;
    out.push_back(s.substr(i, j - i));
    i = j;
  }
  return out;
}

// The tokens from a in the first list equal those from b in the second, for size tokens; size 0
// means no match.
struct Block {
  size_t a, b, size;
};

// The longest run of equal tokens in a[alo, ahi) and b[blo, bhi): on a tie
// the one starting earliest in a, then earliest in b.
Block longest_match(const std::vector<std::u32string_view>& a, const std::vector<std::u32string_view>& b, size_t alo,
                    size_t ahi, size_t blo, size_t bhi) {
  Block best{alo, blo, 0};
  std::vector<size_t> prev(bhi - blo + 1, 0), cur(bhi - blo + 1, 0);
  for (size_t i = alo; i < ahi; ++i) {
    for (size_t j = blo; j < bhi; ++j) {
      // The rows are shifted by one, so prev[j - blo] is the run ending one token earlier in both
      // lists, and slot 0 stays zero as the edge.
      size_t k = a[i] == b[j] ? prev[j - blo] + 1 : 0;
      cur[j - blo + 1] = k;
      // Strictly greater keeps the first run found on a tie. The run's end is turned into its
      // start: with i = 4 and k = 2 it starts at 3.
      if (k > best.size) best = {i + 1 - k, j + 1 - k, k};
    }
    // cur[j - blo + 1] is the run of equal tokens ending at (i, j).
    std::swap(prev, cur);
  }
  return best;
}

// Matching blocks in order, as the Ratcliff-Obershelp matcher finds them.
void matching_blocks(const std::vector<std::u32string_view>& a, const std::vector<std::u32string_view>& b, size_t alo,
                     size_t ahi, size_t blo, size_t bhi, std::vector<Block>& out) {
  if (alo >= ahi || blo >= bhi) return;
  Block m = longest_match(a, b, alo, ahi, blo, bhi);
  if (m.size == 0) return;
  // Left part, match, right part: this order makes the blocks rise in both lists, which
  // firm_styled needs to copy the value from left to right.
  matching_blocks(a, b, alo, m.a, blo, m.b, out);
  out.push_back(m);
  matching_blocks(a, b, m.a + m.size, ahi, m.b + m.size, bhi, out);
}

}  // namespace

std::vector<std::u32string> word_key(std::u32string_view text) {
  std::vector<std::u32string> key;
  for (size_t i = 0; i < text.size();) {
    if (!is_alnum(text[i])) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < text.size() && is_alnum(text[j])) ++j;
    key.push_back(casefold(text.substr(i, j - i)));
    i = j;
  }
  // Without this, texts made of punctuation alone would share one empty key and so one label per
  // type. The key thus has at least one entry.
  if (key.empty()) key.push_back(casefold(text));
  return key;
}

// The pseudonymizer is held by reference and must outlive this object; the recorder may be null.
StandIns::StandIns(Pseudonymizer& base, RunOptions options, std::shared_ptr<MappingRecorder> recorder)
    : base_(base), options_(std::move(options)), recorder_(std::move(recorder)) {}

void StandIns::set_listener(StandinListener listener) {
  std::lock_guard g(listener_lock_);
  listener_ = std::move(listener);
}

void StandIns::begin_run() {
  std::lock_guard g(label_lock_);
  labels_.clear();
  owners_.clear();
  numbers_.clear();
}

std::u32string StandIns::replace(std::u32string_view value, std::string_view etype) {
  std::string type(etype);
  std::u32string stand_in = make(value, type);
  // Unchanged and blank values are told to nobody. make calls itself for parts of a value, but
  // reporting happens here, once for the whole value.
  if (stand_in == value || is_blank(value)) return stand_in;
  std::u32string original(value);
  StandinListener listener;
  {
    // The listener is copied under the lock and called outside it, so it may call set_listener
    // itself without a deadlock.
    std::lock_guard g(listener_lock_);
    listener = listener_;
  }
  if (listener) {
    try {
      listener(original, stand_in, type);
    } catch (const std::exception&) {
    }
  }
  if (recorder_) recorder_->add(original, stand_in, type);
  return stand_in;
}

std::u32string StandIns::make(std::u32string_view value, const std::string& etype) {
  if (options_.neutral()) return base_.replace(value, etype);
  // A kept value wins over the replace and hide rules, and those win over a switched-off group,
  // which is tested further down.
  if (options_.kept(value)) return std::u32string(value);
  if (options_.has_replace_or_hide_rules()) {
    auto occ = options_.rule_spans(value);
    if (!occ.empty()) {
      auto core = trim_to_core(value, 0, value.size());
      // One phrase that fills the value apart from its edges takes the rule's result, and the
      // edges stay. The recursion for phrases inside a longer name ends here.
      if (occ.size() == 1 && core && occ[0].start == core->first && occ[0].end == core->second) {
        const Rule& rule = *occ[0].rule;
        std::u32string_view phrase = value.substr(core->first, core->second - core->first);
        std::u32string out(value.substr(0, core->first));
        out += rule.kind() == "replace" ? rule.to() : hidden(phrase, rule.etype());
        out += value.substr(core->second);
        return out;
      }
      if (etype == PERSON || etype == ORG) {
        std::u32string out;
        size_t pos = 0;
        // The spans must be in order and must not overlap, as pos moves forward. With a rule on
        // "Berg", the person "Anna Berg Holt" splits into "Anna ", "Berg" and " Holt"; the outer
        // two go through rest, the middle one through make.
        for (const auto& o : occ) {
          out += rest(value.substr(pos, o.start - pos), etype);
          out += make(value.substr(o.start, o.end - o.start), etype);
          pos = o.end;
        }
        return out + rest(value.substr(pos), etype);
      }
    }
  }
  if (!options_.enabled(etype)) return std::u32string(value);
  return styled(value, etype);
}

std::u32string StandIns::rest(std::u32string_view stretch, const std::string& etype) {
  auto core = trim_to_core(stretch, 0, stretch.size());
  // Around a phrase in a company name the other words stay as written; in a person's name they are
  // replaced, with the spaces at the edges kept.
  if (!core || etype == ORG) return std::u32string(stretch);
  std::u32string out(stretch.substr(0, core->first));
  out += make(stretch.substr(core->first, core->second - core->first), etype);
  out += stretch.substr(core->second);
  return out;
}

std::u32string StandIns::hidden(std::u32string_view phrase, const std::string& etype) {
  std::u32string s = styled(phrase, etype);
  // A phrase the maker cannot read as the rule's type comes back as it was:
  // a hidden phrase must never stay readable, so it gets a label instead.
  if (casefold(s) == casefold(phrase)) return label(phrase, etype);
  return s;
}

std::u32string StandIns::styled(std::u32string_view value, const std::string& etype) {
  std::u32string base = base_.replace(value, etype);
  const std::string& style = options_.style();
  if (style == "realistic") return base;
  if (etype == ORG)
    if (auto kept_words = firm(value, base)) return *kept_words;
  if (style == "blocks") return std::u32string(value.size(), BLOCK);
  return label(base.empty() ? value : std::u32string_view(base), etype);
}

std::u32string StandIns::label(std::u32string_view text, const std::string& etype) {
  std::lock_guard g(label_lock_);
  auto key = word_key(text);
  // The type is part of the key, so the same words as a person and as a company get separate
  // labels.
  auto slot = std::make_pair(etype, key);
  if (auto it = labels_.find(slot); it != labels_.end()) return it->second;
  std::u32string made;
  if (etype == PERSON && key.size() == 1) {
    // A surname written alone gets the label of the one labelled full name
    // that has it.
    auto owners = owners_.find(key[0]);
    // After "Anna Berg" became [PERSON_1], "Berg" gets that label too. Once "Tom Berg" has one as
    // well, a new "Berg" is ambiguous and takes a fresh number. A label already given to "Berg"
    // alone does not change later.
    if (owners != owners_.end() && owners->second.size() == 1) made = *owners->second.begin();
  }
  if (made.empty()) made = ascii32("[" + etype + "_" + std::to_string(++numbers_[etype]) + "]");
  labels_.emplace(slot, made);
  if (etype == PERSON && key.size() > 1)
    for (const auto& w : key) owners_[w].insert(made);
  return made;
}

std::optional<std::u32string> StandIns::firm(std::u32string_view value, std::u32string_view base) {
  return firm_styled(value, base, [this](std::u32string_view core) {
    return options_.style() == "blocks" ? std::u32string(core.size(), BLOCK) : styled(core, std::string(PERSON));
  });
}

std::optional<std::u32string> firm_styled(std::u32string_view value, std::u32string_view base,
                                          const std::function<std::u32string(std::u32string_view)>& style) {
  auto a = tokens(value), b = tokens(base);
  std::vector<Block> blocks;
  matching_blocks(a, b, 0, a.size(), 0, b.size(), blocks);
  // An empty block at the end makes the loop below also handle the stretch after the last match.
  blocks.push_back({a.size(), b.size(), 0});
  std::u32string out;
  auto changed = [&](size_t from, size_t to) {
    std::u32string stretch;
    for (size_t k = from; k < to; ++k) stretch += a[k];
    auto core = trim_to_core(stretch, 0, stretch.size());
    if (is_blank(stretch) || !core) {
      out += stretch;
      return;
    }
    out += stretch.substr(0, core->first);
    out += style(std::u32string_view(stretch).substr(core->first, core->second - core->first));
    out += stretch.substr(core->second);
  };
  bool kept_word = false;
  for (const Block& m : blocks)
    for (size_t k = m.a; k < m.a + m.size; ++k) kept_word = kept_word || is_word_char(a[k][0]);
  if (!kept_word) return std::nullopt;
  size_t i = 0;
  for (const Block& m : blocks) {
    changed(i, m.a);
    for (size_t k = m.a; k < m.a + m.size; ++k) out += a[k];
    i = m.a + m.size;
  }
  return out;
}

}  // namespace tw
