// Blocks of lines read by their geometry: each block is a run of lines
// right below one another; blocks whose vertical bands overlap stand in one
// row.
#include "formats/pdf/imprint.h"

#include <algorithm>
#include <set>
#include <string>

#include "core/text.h"
#include "core/types.h"
#include "detect/field_labels.h"

namespace tw::pdf {

namespace {

constexpr size_t BLOCK_LINES = 12;

struct Block {
  std::vector<size_t> lines;  // piece indexes, top down
  double top = 0, bottom = 0;  // band: first baseline less its size, last baseline
  bool company = false, register_entry = false;
};

bool channel_label(std::u32string_view label) {
  static const std::set<std::string> CHANNEL = {"email", "phone", "account", "address"};
  for (const std::string& k : label_kinds(label))
    if (CHANNEL.count(k)) return true;
  return false;
}

}  // namespace

std::vector<KeptRange> imprint_ranges(std::u32string_view text, const std::vector<Piece>& pieces,
                                      const std::vector<TypedRange>& spans) {
  auto line_text = [&](size_t k) { return text.substr(pieces[k].start, pieces[k].end - pieces[k].start); };
  std::vector<Piece> boxed;
  std::vector<size_t> index;  // boxed piece -> piece
  for (size_t k = 0; k < pieces.size(); ++k)
    if (pieces[k].boxed && !trim(line_text(k)).empty()) {
      boxed.push_back(pieces[k]);
      index.push_back(k);
    }
  if (boxed.size() < 3) return {};

  std::vector<std::optional<size_t>> below(boxed.size());
  std::vector<bool> is_below(boxed.size());
  for (size_t k = 0; k < boxed.size(); ++k) {
    below[k] = line_below(boxed, k);
    if (below[k]) is_below[*below[k]] = true;
  }
  double lo = 1e300, hi = -1e300;
  for (const Piece& p : boxed) {
    lo = std::min(lo, p.base);
    hi = std::max(hi, p.base);
  }
  double edge = 0.15 * std::max(1.0, hi - lo);

  std::vector<Block> blocks;
  for (size_t k = 0; k < boxed.size(); ++k) {
    if (is_below[k]) continue;
    Block b;
    std::set<size_t> seen;
    for (std::optional<size_t> at = k; at && b.lines.size() < BLOCK_LINES && seen.insert(*at).second; at = below[*at])
      b.lines.push_back(*at);
    b.top = boxed[b.lines.front()].base - boxed[b.lines.front()].size;
    b.bottom = boxed[b.lines.back()].base;
    b.company = company_line(line_text(index[b.lines.front()])).has_value();
    b.register_entry = std::any_of(b.lines.begin(), b.lines.end(),
                                   [&](size_t l) { return register_entry(line_text(index[l])); });
    blocks.push_back(std::move(b));
  }

  auto person_starts = [&](size_t k) {
    const Piece& p = pieces[k];
    return std::any_of(spans.begin(), spans.end(),
                       [&](const TypedRange& s) { return s.etype == PERSON && s.start >= p.start && s.start < p.end; });
  };
  auto foreign = [&](const Block& b) {
    for (size_t l : b.lines) {
      size_t k = index[l];
      if (person_starts(k)) return true;
      auto role = line_role(line_text(k));
      if (role && !channel_label(*role)) return true;
    }
    return false;
  };
  std::set<size_t> kept_lines;
  auto keep_lines = [&](const Block& b) {
    for (size_t l : b.lines) {
      size_t k = index[l];
      std::u32string_view t = line_text(k);
      if (!person_starts(k) && !private_line(t) && !person_line(t)) kept_lines.insert(k);
    }
  };
  for (size_t i = 0; i < blocks.size(); ++i) {
    const Block& b = blocks[i];
    if (!b.company && !b.register_entry) continue;
    // Only a letterhead or a footer: a register entry inside the letter's
    // running text ("Letting agent: ... (Company No. ...)") makes the lines
    // of its paragraph, a tenant's address among them, no company's.
    bool top = boxed[b.lines.back()].base <= lo + edge;
    bool bottom = boxed[b.lines.front()].base >= hi - edge;
    if (!top && !bottom) continue;
    for (size_t j = 0; j < blocks.size(); ++j) {
      const Block& o = blocks[j];
      if (j == i || o.top > b.bottom || b.top > o.bottom) continue;
      if (!o.company && !o.register_entry && foreign(o)) continue;
      keep_lines(o);
    }
    if (b.register_entry && !b.company) keep_lines(b);
  }
  std::vector<KeptRange> out;
  for (size_t k : kept_lines) out.push_back({pieces[k].start, pieces[k].end, ORG_ROW_TYPES()});
  return out;
}

}  // namespace tw::pdf
