// Column rules over fields: stand-ins for the rules' set actions, withdrawn
// readings for their drop actions, the trade-name veto, heads for headless
// and printed tables, and company blocks in plain text.
#include "formats/text/tables.h"

#include <algorithm>
#include <map>
#include <set>

#include "core/english_words.h"
#include "core/regex.h"
#include "core/text.h"
#include "detect/pattern_flags.h"
#include "formats/common.h"
#include "formats/labels.h"
#include "formats/texttable.h"
#include "formats/text/passes.h"

namespace tw {
namespace {

// Revises the edits already held in the fields' result lists according to the table columns or
// neighbouring lines they stand in. Cells are cut from a field's decoded text and carry a
// TableRef, so a range found in a cell can be shifted back to field offsets. Headless rows and
// printed tables get their heads first and then pass through _apply_table, which puts the column
// rules' actions into the results and ends with the trade-name veto. The line passes instead look
// across several fields in display order. TableRef holds plain pointers to fields, so the fields
// must not be moved or reallocated while rows built over them are in use.
void sort_edits(std::vector<Edit>& edits) {
  // Stable, so two edits with the same range keep the order in which they were added.
  std::stable_sort(edits.begin(), edits.end(),
                   [](const Edit& a, const Edit& b) { return std::tie(a.start, a.end) < std::tie(b.start, b.end); });
}

// Brings a cell's text to the form veto_trade_names expects: no outer blanks, single blanks
// between words, folded case.
std::u32string folded_name(std::u32string_view s) { return casefold(collapse_spaces(trim(s))); }

// Types outside this set, EMAIL for example, survive the veto even when they lie inside a kept
// business name.
const std::set<std::string>& VETO_TYPES() {
  static const std::set<std::string> s{"ZIP", "CITY", "PERSON", "USERNAME", "STREET_ADDRESS"};
  return s;
}

// A cell over a field's decoded text [offset, offset + text size).
Cell field_cell(Field& f, const std::u32string& dec, size_t offset, size_t end, int64_t col) {
  Cell c;
  c.text = dec.substr(offset, end - offset);
  c.col = col;
  c.ref = TableRef{&f, offset};
  // Spans count from the cell's start: with a cell at 10 to 20, an edit at 12 to 15 becomes the
  // span 2 to 5. An edit that crosses the cell's edge gives no span but stays in the field's
  // result.
  for (const Edit& e : f.result)
    if (e.start >= offset && e.end <= end) c.spans.push_back({e.start - offset, e.end - offset, e.etype});
  return c;
}

}  // namespace

void veto_trade_names(std::vector<Field>& fields, const std::vector<std::u32string>& names, FileStats* stats) {
  if (names.empty()) return;
  std::vector<std::u32string> sorted(names.begin(), names.end());
  // Longest first, because the regex takes the first alternative that matches. With "acme" ahead
  // of "acme foods", the hit would end before "foods" and an edit on that word would escape the
  // veto.
  std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  std::u32string alts;
  for (const auto& n : sorted) {
    if (n.empty()) continue;
    if (!alts.empty()) alts += U'|';
    // A blank in the name matches a run of white space, so "acme foods" is also found across two
    // blanks or a line break. The other characters are escaped and match literally.
    for (char32_t c : n) alts += c == U' ' ? std::u32string(U"\\s+") : Regex::escape(std::u32string(1, c));
  }
  if (alts.empty()) return;
  // The guards on both sides demand whole words: the name "ann" gives no hit inside "Joanna".
  // Matching ignores case because the names arrive folded.
  Regex rx(U"(?<![\\p{L}\\d])(?:" + alts + U")(?![\\p{L}\\d])", PCRE2_CASELESS);
  for (Field& f : fields) {
    if (f.result.empty()) continue;
    std::u32string dec = f.dec();
    std::vector<Match> hits = rx.find_all(dec);
    if (hits.empty()) continue;
    std::vector<Edit> kept;
    for (Edit& e : f.result) {
      // The edit must lie wholly within one hit. One that reaches beyond the name covers other
      // text as well, and is kept.
      bool inside = VETO_TYPES().count(e.etype) && std::any_of(hits.begin(), hits.end(), [&](const Match& m) {
                      return e.start >= m.start() && e.end <= m.end();
                    });
      if (inside)
        count_withdrawn(stats, e.etype);
      else
        kept.push_back(std::move(e));
    }
    f.result = std::move(kept);
  }
}

void _apply_table(Rows& rows, const FieldEngine& engine, FileStats* stats, std::vector<Field>* all) {
  std::vector<std::u32string> trade_names;
  try {
    // Actions run in the order given, and each works on the result the one before it left behind.
    // If an exception ends the loop, the actions already applied stay applied.
    for (const ColumnAction& act : table_actions(rows)) {
      // The pointer form of any_cast yields null for a cell whose ref holds something else, so
      // such a cell is skipped instead of ending the whole run with an exception.
      const TableRef* ref = std::any_cast<TableRef>(&act.cell->ref);
      if (!ref || !ref->field) continue;
      Field& f = *ref->field;
      if (act.kind == ColumnAction::Kind::set) {
        std::u32string_view v = std::u32string_view(act.cell->text).substr(act.start, act.end - act.start);
        auto s = engine.replace_value ? engine.replace_value(v, act.etype) : std::nullopt;
        if (!s || *s == v) continue;
        // The action's range counts from the cell and the edits' ranges from the field. With a
        // cell at offset 10, an action on 2 to 6 becomes 12 to 16.
        size_t a = act.start + ref->offset, b = act.end + ref->offset;
        std::vector<Edit> kept;
        for (Edit& e : f.result) {
          if (e.end <= a || e.start >= b)
            kept.push_back(std::move(e));
          else
            count_withdrawn(stats, e.etype);
        }
        kept.push_back({a, b, *s, act.etype});
        count_added(stats, act.etype);
        sort_edits(kept);
        f.result = std::move(kept);
      } else {
        // A drop works on the whole cell, whatever range the action carries, and removes just the
        // edits of its listed types that lie fully inside.
        size_t a = ref->offset, b = ref->offset + act.cell->text.size();
        bool withdrew = false;
        std::vector<Edit> kept;
        for (Edit& e : f.result) {
          if (e.start >= a && e.end <= b && act.types.count(e.etype)) {
            count_withdrawn(stats, e.etype);
            withdrew = true;
          } else {
            kept.push_back(std::move(e));
          }
        }
        f.result = std::move(kept);
        // The cell's text becomes a trade name when the drop covers PERSON and really removed
        // something. A drop that found nothing to withdraw says nothing about the name elsewhere.
        if (withdrew && act.types.count("PERSON")) trade_names.push_back(folded_name(act.cell->text));
      }
    }
    // Runs after the loop, so a name learnt in the last row also reaches fields handled earlier,
    // and fields outside the table.
    if (all) veto_trade_names(*all, trade_names, stats);
  } catch (const std::exception&) {
    // The rules failed: the results stay as they are now.
  }
}

void _headless_columns(const std::vector<std::vector<Field*>>& rows, const FieldEngine& engine, FileStats* stats,
                       std::vector<Field>* all) {
  std::map<size_t, size_t> freq;
  // Rows with a single field have no columns and take no part in choosing the width.
  for (const auto& r : rows)
    if (r.size() >= 2) ++freq[r.size()];
  if (freq.empty()) return;
  size_t width = 0, top = 0;
  // The map runs from narrow to wide and the comparison is strict, so a tie goes to the narrower
  // width: four rows of 3 and four rows of 5 give 3.
  for (auto [w, n] : freq)
    if (n > top) top = n, width = w;
  Rows body;
  for (const auto& r : rows) {
    // Leaving out rows of other widths is what makes body[k][col] valid for each column below.
    if (r.size() != width) continue;
    std::vector<Cell> cells;
    for (size_t i = 0; i < r.size(); ++i) {
      std::u32string dec = r[i]->dec();
      cells.push_back(field_cell(*r[i], dec, 0, dec.size(), static_cast<int64_t>(i)));
    }
    body.push_back(std::move(cells));
  }
  if (body.size() < 3) return;
  try {
    // The returned pointers lead into body, so rows and cells must not be added or removed from
    // here on.
    for (Cell* c : id_row_name_cells(body)) {
      TableRef ref = std::any_cast<TableRef>(c->ref);
      // Outer blanks stay out of the edit: "  Ann Lee " gives 2 to 9. These cells start at offset
      // 0 of their field, so the same numbers serve as field offsets.
      size_t a = 0, b = c->text.size();
      while (a < b && is_space(c->text[a])) ++a;
      while (b > a && is_space(c->text[b - 1])) --b;
      std::u32string_view v = std::u32string_view(c->text).substr(a, b - a);
      auto s = engine.replace_value ? engine.replace_value(v, "PERSON") : std::nullopt;
      c->head = std::u32string(INFERRED_NAME);
      if (!s || *s == v) continue;
      std::vector<Edit> kept;
      for (Edit& e : ref.field->result) {
        if (e.end <= a || e.start >= b)
          kept.push_back(std::move(e));
        else
          count_withdrawn(stats, e.etype);
      }
      kept.push_back({a, b, *s, "PERSON"});
      count_added(stats, "PERSON");
      sort_edits(kept);
      ref.field->result = std::move(kept);
      // The spans were copied when the cell was built. They are renewed here so that the column
      // checks below see the new edit and not the ones it displaced.
      c->spans = {{a, b, "PERSON"}};
    }
    bool named = false;
    for (size_t col = 0; col < width; ++col) {
      std::vector<std::u32string> texts;
      for (auto& r : body) texts.push_back(r[col].text);
      // One text per body row was collected, so offsets[k] belongs to body[k].
      if (auto il = inline_label(texts)) {
        for (size_t k = 0; k < body.size(); ++k) {
          Cell& c = body[k][col];
          TableRef ref = std::any_cast<TableRef>(c.ref);
          size_t off = il->offsets[k];
          std::u32string dec = ref.field->dec();
          // The cell is rebuilt to begin at the offset found for it, with the label moved into its
          // head. The rules then see the bare value, and the new TableRef still leads back to the
          // right place in the field.
          c = field_cell(*ref.field, dec, off, dec.size(), static_cast<int64_t>(col));
          c.head = il->label;
        }
        named = true;
        continue;
      }
      std::vector<Cell*> cells;
      for (auto& r : body) cells.push_back(&r[col]);
      // Holds for a column whose cells were each headed in the name pass above. If even one lacks
      // a head, the column goes on to the people test.
      if (std::all_of(cells.begin(), cells.end(), [](Cell* c) { return c->head.has_value(); })) {
        named = true;
        continue;
      }
      if (people_column(cells)) {
        for (Cell* c : cells) c->head = std::u32string(INFERRED_NAME);
        named = true;
      }
    }
    // With no column named, the rules have no head to go by and are not run.
    if (named) _apply_table(body, engine, stats, all);
  } catch (const std::exception&) {
  }
}

void _text_table_columns(std::vector<Field>& fields, const FieldEngine& engine, FileStats* stats) {
  for (Field& f : fields) {
    std::u32string dec = f.dec();
    if (dec.size() > 2000000) continue;
    std::vector<Table> tables;
    try {
      // The steps below change f.result but not the units, so dec and the table ranges within it
      // stay valid through the whole loop over tables.
      tables = find_tables(dec);
    } catch (const std::exception&) {
      continue;
    }
    for (const Table& t : tables) {
      if (t.rows.empty()) continue;
      // The first row sets the number of columns. Later rows may be shorter or longer, hence the
      // bounds checks wherever a row or heads is indexed.
      size_t width = t.rows[0].size();
      std::vector<std::optional<std::u32string>> heads(width);
      if (t.header && !t.lines.empty()) {
        // The header line is a label: its readings are withdrawn, but for an
        // address, a name of two words or a word no ordinary English word.
        auto [ls, le] = t.lines[0];
        std::vector<Edit> kept;
        for (Edit& e : f.result) {
          if (e.start >= ls && e.end <= le) {
            std::u32string_view v = std::u32string_view(dec).substr(e.start, e.end - e.start);
            // Trimmed first, so that a blank at the edge of the reading does not make one word
            // look like two.
            bool two = trim(v).find(U' ') != std::u32string_view::npos;
            bool keep = e.etype == "EMAIL" || (e.etype == "PERSON" && (two || !english_word(trim(v))));
            if (!keep) {
              count_withdrawn(stats, e.etype);
              continue;
            }
          }
          kept.push_back(std::move(e));
        }
        f.result = std::move(kept);
        for (size_t i = 0; i < width && i < t.header->size(); ++i) {
          std::u32string h(trim((*t.header)[i]));
          // A blank header cell leaves the head unset, which lets the column still be named from
          // its contents below.
          if (!h.empty()) heads[i] = h;
        }
      }
      Rows rows;
      for (const auto& r : t.rows) {
        std::vector<Cell> cells;
        for (size_t i = 0; i < r.size(); ++i) {
          Cell c = field_cell(f, dec, r[i].first, r[i].second, static_cast<int64_t>(i));
          c.head = i < heads.size() ? heads[i] : std::nullopt;
          cells.push_back(std::move(c));
        }
        rows.push_back(std::move(cells));
      }
      bool any = false;
      for (size_t col = 0; col < width; ++col) {
        std::vector<std::u32string> texts;
        for (auto& r : rows)
          if (col < r.size()) texts.push_back(r[col].text);
        if (auto il = inline_label(texts)) {
          std::u32string head = heads[col].value_or(U"");
          std::u32string label = il->label;
          // A label the head already contains is not repeated: "Phone" with "phone" stays "Phone",
          // while "Contact" with "Tel" becomes "Contact Tel".
          std::u32string joined = head.empty() ? label
                                  : casefold(head).find(casefold(label)) != std::u32string::npos ? head
                                                                                                 : head + U" " + label;
          // Counts just the rows that reach this column, as the texts given to inline_label did.
          // The row's own index would go wrong after the first short row.
          size_t k = 0;
          for (auto& r : rows) {
            if (col >= r.size()) continue;
            TableRef ref = std::any_cast<TableRef>(r[col].ref);
            // For a cell "Tel 123" at offset 40 with its value at 4, the new cell covers 44 to 47.
            size_t start = ref.offset + il->offsets[k++], end = ref.offset + r[col].text.size();
            Cell c = field_cell(f, dec, start, end, static_cast<int64_t>(col));
            c.head = joined;
            r[col] = std::move(c);
          }
          any = true;
          continue;
        }
        if (heads[col]) {
          any = true;
          continue;
        }
        std::vector<Cell*> cells;
        for (auto& r : rows)
          if (col < r.size()) cells.push_back(&r[col]);
        if (people_column(cells)) {
          for (Cell* c : cells) c->head = std::u32string(INFERRED_NAME);
          any = true;
        }
      }
      // Applied table by table, so the cells of the field's next table are built from the results
      // this one leaves. All fields are passed on, which lets the veto reach beyond this one.
      if (any) _apply_table(rows, engine, stats, &fields);
    }
  }
}

namespace {

// Withdraws the field's edits inside a company's own block of `text` (the
// field's decoded text begins at `base` in it), and person readings of
// job-title words.
void withdraw_in_blocks(Field& f, std::u32string_view text, size_t base, const std::vector<KeptRange>& keeps,
                        FileStats* stats) {
  std::vector<Edit> kept;
  for (Edit& e : f.result) {
    // Kept ranges count in `text`, edits in the field: with base 100, an edit at 5 to 9 is
    // compared as 105 to 109.
    size_t a = base + e.start, b = base + e.end;
    std::u32string_view v = text.substr(a, b - a);
    bool in_block = std::any_of(keeps.begin(), keeps.end(), [&](const KeptRange& k) {
      return a >= k.start && b <= k.end && k.types.count(e.etype);
    });
    bool title = e.etype == "PERSON" && title_word(text, a, b);
    // The owner_number exception holds against the block rule alone. A PERSON reading of a title
    // word goes whether or not it lies in a block.
    if ((in_block && !owner_number(v)) || title)
      count_withdrawn(stats, e.etype);
    else
      kept.push_back(std::move(e));
  }
  f.result = std::move(kept);
}

constexpr size_t COMPANY_BLOCK_TEXT_MAX = 2000000;

}  // namespace

void _text_company_blocks(std::vector<Field>& fields, FileStats* stats) {
  for (Field& f : fields) {
    if (f.result.empty()) continue;
    std::u32string dec = f.dec();
    if (dec.size() > COMPANY_BLOCK_TEXT_MAX) continue;
    std::vector<TypedRange> spans;
    for (const Edit& e : f.result) spans.push_back({e.start, e.end, e.etype});
    std::vector<KeptRange> keeps;
    try {
      // A failure costs this field its block check and nothing more; its result is untouched and
      // the loop goes on.
      keeps = company_block_keeps(dec, spans);
    } catch (const std::exception&) {
      continue;
    }
    withdraw_in_blocks(f, dec, 0, keeps, stats);
  }
}

void _line_company_blocks(std::vector<Field>& fields, const std::vector<std::optional<size_t>>& lines,
                          FileStats* stats) {
  std::u32string text;
  std::vector<std::pair<size_t, size_t>> placed;  // (field, where its text begins)
  std::vector<TypedRange> spans;
  for (const std::optional<size_t>& line : lines) {
    // Runs for a missing line too, so "A", none, "B" joins as "A", an empty line, "B". Blank lines
    // before the first text leave no trace.
    if (!text.empty()) text += U'\n';
    if (!line || *line >= fields.size()) continue;
    const Field& f = fields[*line];
    size_t base = text.size();
    std::u32string dec = f.dec();
    // A line break inside a block is only a blank as the page shows it.
    for (char32_t& c : dec)
      if (c == U'\n' || c == U'\r' || c == U'\t' || c == U'\f' || c == U'\v') c = U' ';
    text += dec;
    // Nothing has been withdrawn yet at this point, so giving up leaves the results of all fields
    // as they were.
    if (text.size() > COMPANY_BLOCK_TEXT_MAX) return;
    // A line without edits has added its text as context for the block search, but has nothing to
    // withdraw.
    if (f.result.empty()) continue;
    placed.emplace_back(*line, base);
    for (const Edit& e : f.result) spans.push_back({base + e.start, base + e.end, e.etype});
  }
  if (placed.empty()) return;
  std::vector<KeptRange> keeps;
  try {
    keeps = company_block_keeps(text, spans);
  } catch (const std::exception&) {
    return;
  }
  if (keeps.empty()) return;
  for (auto [field, base] : placed) withdraw_in_blocks(fields[field], text, base, keeps, stats);
}

void _line_home_towns(std::vector<Field>& fields, const std::vector<std::optional<size_t>>& lines,
                      const FieldEngine& engine, FileStats* stats) {
  if (!engine.replace_value) return;
  // One to three words, each with a capital first: "Ossett" passes, "Newcastle upon Tyne" does not
  // because of its small "upon".
  static const Regex town(UR"(\p{Lu}[\p{L}'’.-]*(?:[ \t]+\p{Lu}[\p{L}'’.-]*){0,2})");
  auto trimmed_range = [](std::u32string_view t) {
    size_t a = 0, b = t.size();
    while (a < b && is_space(t[a])) ++a;
    while (b > a && is_space(t[b - 1])) --b;
    // Returns offsets, not a view, so the result remains usable after a temporary string passed in
    // is gone.
    return std::pair(a, b);
  };
  auto street = [&](const Field& f) {
    return std::any_of(f.result.begin(), f.result.end(), [](const Edit& e) { return e.etype == "STREET_ADDRESS"; });
  };
  // The line opens with a postcode the reading replaced.
  auto postcode = [&](const Field& f) {
    const size_t a = trimmed_range(f.dec()).first;
    return std::any_of(f.result.begin(), f.result.end(),
                       [&](const Edit& e) { return e.etype == "ZIP" && e.start == a; });
  };
  // Written as k + 1 < size, since size() - 1 would wrap round to a huge number for an empty list.
  for (size_t k = 1; k + 1 < lines.size(); ++k) {
    if (!lines[k - 1] || !lines[k] || !lines[k + 1] || *lines[k - 1] >= fields.size() || *lines[k] >= fields.size() ||
        *lines[k + 1] >= fields.size())
      continue;
    Field& f = fields[*lines[k]];
    // A line that already carries an edit is left alone. The CITY edit added below satisfies
    // neither neighbour test, so one town line cannot set off another.
    if (!f.result.empty() || !street(fields[*lines[k - 1]]) || !postcode(fields[*lines[k + 1]])) continue;
    const std::u32string dec = f.dec();
    const auto [a, b] = trimmed_range(dec);
    const std::u32string_view value = std::u32string_view(dec).substr(a, b - a);
    if (value.size() > 40 || !town.full_match(value)) continue;
    std::optional<std::u32string> s = engine.replace_value(value, "CITY");
    if (!s || *s == value) continue;
    f.result.push_back({a, b, *s, "CITY"});
    count_added(stats, "CITY");
  }
}

ColumnStep plain_columns(const FieldEngine& engine) {
  // The engine is captured by value, so the step can outlive the caller's object. Tables come
  // first, so the block search works on the edits the column rules have left.
  return [engine](std::vector<Field>& fields, FileStats* stats) {
    _text_table_columns(fields, engine, stats);
    _text_company_blocks(fields, stats);
  };
}

}  // namespace tw
