// Business references, company blocks in stories and on sheets, and the kept ranges they leave.
#include "formats/office/company_keeps.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "core/regex.h"
#include "core/text.h"
#include "formats/columns.h"
#include "formats/labels.h"
#include "formats/references.h"
#include "formats/office/final_rules.h"

namespace tw::office {
namespace {

// The types a kept range without a type of its own can hold back; other finds, such as phone
// numbers, pass through it.
bool drop_in_addr(const std::string& etype) {
  static const std::set<std::string> T = {"PERSON", "STREET_ADDRESS", "CITY", "ZIP", "LOCATION", "ORG", "ADDRESS"};
  return T.count(etype) > 0;
}

bool story(std::u32string_view prefix) { return !prefix.empty() && prefix[0] == STORY; }

std::string part_of(const Unit& u) { return u.segs.empty() ? std::string() : u.segs.front().part; }

// `shift` moves finds from the unit's text to a text with something in front; the order is kept,
// so an index into the result is also an index into `reps`.
std::vector<TypedRange> spans_of(const std::vector<Rep>& reps, size_t shift) {
  std::vector<TypedRange> out;
  for (const Rep& r : reps) out.push_back({r.start + shift, r.end + shift, r.etype});
  return out;
}

// The codes of the package's columns of business codes.
std::set<std::u32string> code_column_values(const std::deque<Unit>& units) {
  std::map<ColumnId, std::vector<Cell>> columns;
  for (const Unit& u : units) {
    // Only a cell whose prefix ends in ": " has a heading to judge the column by.
    if (!u.col || story(u.prefix) || !u.prefix.ends_with(U": ")) continue;
    std::u32string head = u.prefix.substr(0, u.prefix.size() - 2);
    // The last part of the prefix is the heading: "Staff, Code: " gives "Code".
    if (size_t c = head.rfind(U", "); c != std::u32string::npos) head = head.substr(c + 2);
    Cell cell;
    cell.head = head;
    cell.text = u.text;
    columns[*u.col].push_back(std::move(cell));
  }
  std::set<std::u32string> out;
  for (auto& [col, cells] : columns) {
    // A column whose cells carry different headings is skipped, because `code_column` is to judge
    // cells under one heading.
    if (std::any_of(cells.begin(), cells.end(), [&](const Cell& c) { return c.head != cells.front().head; })) continue;
    // Pointers are taken only once the column's vector is complete, so no growth can invalidate
    // them.
    std::vector<Cell*> ptrs;
    for (Cell& c : cells) ptrs.push_back(&c);
    if (!code_column(ptrs)) continue;
    for (const Cell& c : cells) {
      std::u32string_view v = trim(c.text);
      if (code_cell(v)) out.emplace(v);
    }
  }
  return out;
}

// Gives at least one line, even for empty text; "a\n" gives (0, 1) and (2, 2).
std::vector<std::pair<size_t, size_t>> lines_of(std::u32string_view text) {
  std::vector<std::pair<size_t, size_t>> out;
  size_t a = 0;
  while (true) {
    size_t b = text.find(U'\n', a);
    if (b == std::u32string_view::npos) {
      out.emplace_back(a, text.size());
      return out;
    }
    out.emplace_back(a, b);
    a = b + 1;
  }
}

// Only the start has to lie in [a, b), so a name that runs on past `b` still counts.
bool person_starts(const std::vector<Rep>& reps, size_t a, size_t b) {
  return std::any_of(reps.begin(), reps.end(), [&](const Rep& r) { return r.etype == "PERSON" && r.start >= a && r.start < b; });
}

}  // namespace

std::vector<Rep> outside_kept(const std::vector<Rep>& reps, const std::vector<Unit::Kept>& kept) {
  if (kept.empty()) return reps;
  auto held = [&](const Rep& r) {
    for (const Unit::Kept& k : kept) {
      // A range with a type holds back only the find with exactly that type, start and end, and
      // has no say over others that overlap it.
      if (!k.only.empty()) {
        if (k.only == r.etype && k.start == r.start && k.end == r.end) return true;
        continue;
      }
      if (!drop_in_addr(r.etype)) continue;
      if (k.start <= r.start && r.end <= k.end) return true;
      // Address finds go on any overlap, but a person only when wholly inside. With 10-20 kept, a
      // CITY at 18-25 is dropped and a PERSON at 18-25 stays.
      if (r.etype != "PERSON" && k.start < r.end && r.start < k.end) return true;
    }
    return false;
  };
  if (std::none_of(reps.begin(), reps.end(), held)) return reps;
  std::vector<Rep> out;
  for (const Rep& r : reps)
    if (!held(r)) out.push_back(r);
  return out;
}

// Works in two passes. The first goes through the units in order, collects labelled reference
// values and drops the finds `label` names. The second removes repeats of the collected values
// from all plans, so a reference labelled late also clears finds in earlier units.
void business_references(const std::deque<Unit>& units, std::vector<std::vector<Rep>>& plans) {
  try {
    References refs;
    for (size_t i = 0; i < units.size() && i < plans.size(); ++i) {
      const Unit& u = units[i];
      std::optional<std::u32string> above;
      // The unit above counts only within the same part, so the end of one part does not label the
      // start of the next.
      if (i > 0 && part_of(units[i - 1]) == part_of(u)) above = units[i - 1].text;
      // A story prefix is surrounding text, not a label; it is left out, and the text above is
      // offered to `label` in its place.
      std::u32string label_prefix = story(u.prefix) ? std::u32string() : u.prefix;
      std::u32string_view v = trim(u.text);
      std::u32string full = label_prefix + u.text;
      if (!label_prefix.empty() && code_cell(v) && detail::_reference_value(v)) {
        // `v` is a view into the unit's text, so the pointer difference is the number of leading
        // spaces trimmed off.
        size_t at = label_prefix.size() + static_cast<size_t>(v.data() - u.text.data());
        auto label = left_label(full, at);
        if (label && reference_label(*label)) refs.add(v, reference_label(*label, true));
      }
      std::vector<Rep>& plan = plans[i];
      if (std::none_of(plan.begin(), plan.end(), [](const Rep& r) { return REFERENCE_TYPES().count(r.etype) > 0; }))
        continue;
      std::set<size_t> ids = refs.label(full, spans_of(plan, label_prefix.size()), std::nullopt,
                                        label_prefix.empty() ? above : std::nullopt);
      if (ids.empty()) continue;
      std::vector<Rep> kept;
      // `ids` are indices into the plan as it was when `spans_of` read it, so the survivors are
      // copied to a new vector instead of being erased one by one.
      for (size_t k = 0; k < plan.size(); ++k)
        if (!ids.count(k)) kept.push_back(plan[k]);
      plan = std::move(kept);
    }
    // Column codes join only after the loop, so they act through the repeat removal below and not
    // on the labelling above.
    for (const auto& code : code_column_values(units)) refs.add(code);
    if (!refs) return;
    for (auto& plan : plans)
      std::erase_if(plan, [&](const Rep& r) { return refs.repeated(r.original, r.etype); });
  } catch (const std::exception&) {
    // A rule that fails keeps the plans as they stand.
  }
}

// Walks the lines with a block that opens at a company line and closes at a line that ends it,
// then drops the company's finds lying in the kept lines. `state` passes from one call to the
// next, so units must come in document order; `follows` says that this unit continues the one
// before.
std::vector<Rep> company_block_unit(std::u32string_view text, std::u32string_view prefix, const std::vector<Rep>& reps,
                                    BlockState& state, bool follows) {
  // With no block carried over, the context is read upwards to see whether a company line stands
  // above. At most ten lines are read, and a blank line, a person's line or one ending in ":"
  // stops the search, as these also close a block below.
  if (!state.open && !follows && story(prefix)) {
    std::u32string_view ctx = prefix.substr(1);
    auto lines = lines_of(ctx);
    size_t seen = 0;
    for (auto it = lines.rbegin(); it != lines.rend() && seen < 10; ++it) {
      std::u32string_view line = ctx.substr(it->first, it->second - it->first);
      if (it == lines.rbegin() && line.empty()) continue;  // the context ends with a line feed
      ++seen;
      if (company_line(line)) {
        state.open = true;
        state.role = line_role(line);
        break;
      }
      if (is_blank(line) || person_line(line) || trim(line).ends_with(U':')) break;
    }
  }
  std::vector<std::pair<size_t, size_t>> kept;
  for (auto [a, b] : lines_of(text)) {
    std::u32string_view line = text.substr(a, b - a);
    if (auto end = company_line(line)) {
      state.open = true;
      state.role = line_role(line);
      // The part up to the company's end is kept in any case; the rest of the line is kept only
      // when no person starts in it. As these are two ranges, a find crossing the border lies in
      // neither and stays in the plan.
      kept.emplace_back(a, a + *end);
      if (!person_starts(reps, a + *end, b)) kept.emplace_back(a + *end, b);
      continue;
    }
    size_t first = a;
    while (first < b && is_space(text[first])) ++first;
    // A person find may begin at a courtesy title or just after it, so both starts count as the
    // line opening with a person.
    const size_t named = a + after_courtesy_titles(line, first - a);
    bool opens_person = std::any_of(reps.begin(), reps.end(), [&](const Rep& r) {
      return r.etype == "PERSON" && (r.start == first || (r.start == named && named > first));
    });
    bool names = person_starts(reps, a, b);
    // A closing line is not kept itself, and the role goes with the block so that it cannot affect
    // a later one.
    if (is_blank(line) || person_line(line) || trim(line).ends_with(U':') || (first < b && opens_person) ||
        (state.open && ends_company_block(line, state.role, names))) {
      state.open = false;
      state.role.reset();
      continue;
    }
    // A line with a person's name in it, or one `private_line` recognises, is not kept, but the
    // block stays open for the lines after it.
    if (state.open && !names && !private_line(line)) kept.emplace_back(a, b);
  }
  if (kept.empty()) return reps;
  std::vector<Rep> out;
  for (const Rep& r : reps) {
    bool inside = std::any_of(kept.begin(), kept.end(), [&](auto k) { return k.first <= r.start && r.end <= k.second; });
    // A number that `owner_number` recognises stays in the plan even inside a kept line.
    if (inside && ORG_ROW_TYPES().count(r.etype) && !owner_number(r.original)) continue;
    out.push_back(r);
  }
  return out;
}

void company_blocks(const std::deque<Unit>& units, std::vector<std::vector<Rep>>& plans) {
  try {
    std::u32string last_line;
    std::string last_part;
    BlockState state;
    for (size_t i = 0; i < units.size() && i < plans.size(); ++i) {
      const Unit& u = units[i];
      // A rendered unit is not examined and ends any open block.
      if (u.rendered()) {
        state = {};
        continue;
      }
      bool follows = false;
      if (story(u.prefix) && part_of(u) == last_part) {
        // The context ends with one line feed; a blank line before it is a
        // gap (an empty paragraph), and a block does not run on over it.
        std::u32string_view ctx = std::u32string_view(u.prefix).substr(1);
        if (!ctx.empty() && ctx.back() == U'\n') ctx.remove_suffix(1);
        size_t nl = ctx.rfind(U'\n');
        // The unit follows when the last line of its context is the last line of the unit before.
        // After an empty paragraph the context ends in two line feeds; one is removed, the last
        // line is then empty, and it does not match a line with text.
        follows = ctx.substr(nl == std::u32string_view::npos ? 0 : nl + 1) == trim(last_line);
      }
      if (!follows) state = {};
      plans[i] = company_block_unit(u.text, u.prefix, plans[i], state, follows);
      size_t nl = u.text.rfind(U'\n');
      // Only the last line is remembered, since a unit may hold several and the next context ends
      // with that one.
      last_line = nl == std::u32string::npos ? u.text : u.text.substr(nl + 1);
      last_part = part_of(u);
    }
  } catch (const std::exception&) {
    // A rule that fails keeps the plans as they stand.
  }
}

// Decides whether a row's first cell is joined to the second with ": ". "Phone" qualifies; "Phone
// 2" and "Phone:" do not, because of the digit and the colon.
bool sheet_label(std::u32string_view text) {
  std::u32string_view t = trim(text);
  if (t.empty() || t.size() > 40 || !is_letter(t.front())) return false;
  if (std::any_of(t.begin(), t.end(), [](char32_t c) { return c == U':' || is_decimal(c); })) return false;
  return !company_line(t);
}

// Writes each sheet out as plain text, one line a row, so that `company_block_keeps` can judge it
// like a letterhead, then maps the kept ranges back to the cells. The result lists, for each text,
// the indices of its spans to hold back.
std::vector<std::vector<size_t>> sheet_block_holds(const std::vector<SheetCell>& cells,
                                                   const std::vector<SheetText>& texts) {
  std::vector<std::vector<size_t>> holds(texts.size());
  // sheet -> row -> its cells (column, text); a wide row holds no cells.
  std::map<uint32_t, std::map<long, std::vector<std::pair<long, std::optional<size_t>>>>> sheets;
  for (const SheetCell& c : cells) {
    if (c.unit && *c.unit >= texts.size()) continue;
    sheets[c.sheet][c.row].emplace_back(c.column, c.unit);
  }
  for (auto& [sheet, rows] : sheets) {
    // Sheets without a company line in any cell are passed over before the text is built.
    bool company = std::any_of(rows.begin(), rows.end(), [&](const auto& row) {
      return std::any_of(row.second.begin(), row.second.end(), [&](const auto& c) {
        return c.second && !texts[*c.second].rendered && company_line(texts[*c.second].text);
      });
    });
    if (!company) continue;
    std::u32string text;
    std::vector<std::pair<size_t, size_t>> written;  // (cell, position in the text)
    std::optional<long> last;
    for (auto& [number, row] : rows) {
      // Missing rows become one blank line however many there are: after row 3, row 7 is preceded
      // by a single empty line.
      if (last && number - *last > 1) text += U'\n';
      last = number;
      // A row with a cell that has no unit is written as a blank line, so its content takes no
      // part.
      if (std::any_of(row.begin(), row.end(), [](const auto& c) { return !c.second; })) {
        text += U'\n';
        continue;
      }
      std::stable_sort(row.begin(), row.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
      size_t k = 0;
      std::u32string_view first;
      for (const auto& [column, cell_index] : row) {
        std::u32string_view cell = texts[*cell_index].text;
        if (is_blank(cell)) continue;
        // A row of "Phone" and "555 0100" is written "Phone: 555 0100", which gives the number its
        // label; later cells are set apart by two spaces.
        if (k == 1) text += sheet_label(first) ? U": " : U"  ";
        else if (k > 1) text += U"  ";
        if (k == 0) first = cell;
        // The position is taken before the cell is appended, so adding it to a span's offset gives
        // the place in the sheet's text.
        written.emplace_back(*cell_index, text.size());
        text += cell;
        ++k;
      }
      text += U'\n';
    }
    std::vector<TypedRange> spans;
    for (auto [c, at] : written)
      for (const TypedRange& r : texts[c].spans) spans.push_back({r.start + at, r.end + at, r.etype});
    std::vector<KeptRange> keeps = company_block_keeps(text, spans);
    if (keeps.empty()) continue;
    for (auto [c, at] : written) {
      const SheetText& t = texts[c];
      for (size_t k = 0; k < t.spans.size(); ++k) {
        const TypedRange& r = t.spans[k];
        if (r.end > t.text.size() || owner_number(t.text.substr(r.start, r.end - r.start))) continue;
        // A span is held only when one kept range covers it whole and lists its type.
        if (std::any_of(keeps.begin(), keeps.end(), [&](const KeptRange& kept) {
              return kept.start <= r.start + at && r.end + at <= kept.end && kept.types.count(r.etype);
            }))
          holds[c].push_back(k);
      }
    }
  }
  return holds;
}

void sheet_blocks(const std::vector<SheetCell>& cells, std::deque<Unit>& units, std::vector<std::vector<Rep>>& plans) {
  try {
    std::vector<SheetText> texts(std::min(units.size(), plans.size()));
    for (size_t u = 0; u < texts.size(); ++u) {
      texts[u].text = units[u].text;
      texts[u].rendered = units[u].rendered();
      for (const Rep& r : plans[u]) texts[u].spans.push_back({r.start, r.end, r.etype});
    }
    std::vector<std::vector<size_t>> holds = sheet_block_holds(cells, texts);
    for (size_t u = 0; u < holds.size(); ++u) {
      if (holds[u].empty()) continue;
      std::vector<Rep> left;
      // `h` moves through the held indices in step with the plan, which relies on their being in
      // ascending order.
      for (size_t k = 0, h = 0; k < plans[u].size(); ++k) {
        const Rep& r = plans[u][k];
        if (h < holds[u].size() && holds[u][h] == k) {
          // The find leaves the plan, but its range and type are stored on the unit, in the form
          // `outside_kept` matches exactly.
          units[u].keep.push_back({r.start, r.end, r.etype});
          ++h;
        } else {
          left.push_back(r);
        }
      }
      plans[u] = std::move(left);
    }
  } catch (const std::exception&) {
    // A rule that fails keeps the plans as they stand.
  }
}

}  // namespace tw::office
