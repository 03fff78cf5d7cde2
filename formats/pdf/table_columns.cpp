// Columns are read from the pieces' left edges and baselines alone: a piece
// joins a column whose last piece starts within half a size of it on
// another line; a run is a stretch of such pieces at most 2.2 sizes apart.
// The shared column rules then decide what the columns mean.
#include "formats/pdf/table_columns.h"

#include <algorithm>
#include <any>
#include <cmath>
#include <optional>
#include <set>

#include "core/text.h"
#include "detect/field_labels.h"
#include "formats/columns.h"
#include "formats/text/csv.h"
#include "formats/texttable.h"

namespace tw::pdf {

namespace {

constexpr size_t MIN_PIECES = 6;
constexpr size_t MIN_RUN = 3;
constexpr size_t CODE_RUN = 6;

// Where a cell's value starts in the page text, and its piece.
struct CellRef {
  size_t value_start = 0;
  const Piece* piece = nullptr;
};

using Run = std::vector<const Piece*>;

std::vector<Run> column_runs(const std::vector<const Piece*>& boxed) {
  std::vector<const Piece*> order = boxed;
  std::stable_sort(order.begin(), order.end(), [](const Piece* a, const Piece* b) {
    return a->left != b->left ? a->left < b->left : a->base < b->base;
  });
  std::vector<Run> columns;
  for (const Piece* p : order) {
    auto joins = [&](const Run& c) {
      const Piece* last = c.back();
      return std::fabs(last->left - p->left) <= 0.5 * p->size && std::fabs(last->base - p->base) > 0.3 * p->size;
    };
    auto it = std::find_if(columns.begin(), columns.end(), joins);
    if (it == columns.end())
      columns.push_back({p});
    else
      it->push_back(p);
  }
  std::vector<Run> runs;
  for (Run& c : columns) {
    std::stable_sort(c.begin(), c.end(), [](const Piece* a, const Piece* b) { return a->base < b->base; });
    Run run;
    for (const Piece* p : c) {
      if (!run.empty() && p->base - run.back()->base > 2.2 * p->size) {
        if (run.size() >= MIN_RUN) runs.push_back(run);
        run.clear();
      }
      run.push_back(p);
    }
    if (run.size() >= MIN_RUN) runs.push_back(run);
  }
  return runs;
}

std::u32string_view piece_text(std::u32string_view text, const Piece& p) {
  return text.substr(p.start, p.end - p.start);
}

// A long column under a plain word heading whose cells are codes: the
// file's business references.
void learn_codes(std::u32string_view text, const std::vector<Run>& runs, References& refs) {
  for (const Run& run : runs) {
    if (run.size() < CODE_RUN) continue;
    std::u32string_view head = trim(piece_text(text, *run.front()));
    if (head.empty() || head.size() > 30) continue;
    if (std::any_of(head.begin(), head.end(), is_decimal) || !label_kinds(head).empty()) continue;
    std::vector<Cell> cells;
    for (size_t i = 1; i < run.size(); ++i) {
      cells.push_back(Cell{std::u32string(head), std::u32string(piece_text(text, *run[i])), {}, {}, {}, false});
    }
    std::vector<Cell*> ptrs;
    for (Cell& c : cells) ptrs.push_back(&c);
    if (!code_column(ptrs)) continue;
    for (const Cell& c : cells) {
      std::u32string_view v = trim(c.text);
      if (code_cell(v)) refs.add(v);
    }
  }
}

// The header a column's first piece gives the cells under it: a field
// label ("Age / DOB", "Phone") without digits standing above the column.
std::optional<std::u32string> column_header(std::u32string_view text, const Run& run) {
  std::u32string_view head = trim(piece_text(text, *run.front()));
  while (!head.empty() && head.back() == U':') head.remove_suffix(1);
  head = trim(head);
  if (head.empty() || head.size() > 40 || std::any_of(head.begin(), head.end(), is_decimal)) return std::nullopt;
  if (label_kinds(head).empty()) return std::nullopt;
  return std::u32string(head);
}

// The header lines of tables whose rows stand too far apart for column runs
// (a web page's table printed with space in its cells): three pieces or more
// on one baseline, each a field label without digits, over a next line
// (within four sizes) of which two pieces or more start where header pieces
// start.
std::vector<double> spaced_header_lines(std::u32string_view text, const std::vector<const Piece*>& boxed) {
  std::vector<const Piece*> order = boxed;
  std::stable_sort(order.begin(), order.end(), [](const Piece* a, const Piece* b) {
    return a->base != b->base ? a->base < b->base : a->left < b->left;
  });
  std::vector<std::vector<const Piece*>> lines;
  for (const Piece* p : order) {
    if (lines.empty() || std::fabs(p->base - lines.back().front()->base) > 0.3 * p->size) lines.emplace_back();
    lines.back().push_back(p);
  }
  auto label = [&](const Piece* p) {
    std::u32string_view t = trim(piece_text(text, *p));
    return !t.empty() && t.size() <= 60 && std::none_of(t.begin(), t.end(), is_decimal) &&
           t.find_first_of(U":@") == std::u32string_view::npos && !label_kinds(t).empty();
  };
  std::vector<double> out;
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    const auto& head = lines[i];
    const auto& below = lines[i + 1];
    if (head.size() < 3 || below.front()->base - head.front()->base > 4 * head.front()->size) continue;
    if (!std::all_of(head.begin(), head.end(), label)) continue;
    size_t aligned = std::count_if(below.begin(), below.end(), [&](const Piece* b) {
      return std::any_of(head.begin(), head.end(),
                         [&](const Piece* h) { return std::fabs(b->left - h->left) <= 0.5 * b->size; });
    });
    if (aligned >= 2) out.push_back(head.front()->base);
  }
  return out;
}

// The header row's cells ("Billing Street", "Shipping City") name their
// columns as the same table's header does in a workbook or delimited text:
// their readings as a street, a town or part of a name are withdrawn alike.
// The row is the pieces level with a column's label header (a piece may
// hold several cells); a word the page's other person readings hold keeps
// its reading.
void header_row_labels(std::u32string_view text, const std::vector<const Piece*>& boxed,
                       const std::vector<double>& head_bases, std::vector<Replacement>& reps) {
  std::vector<const Piece*> heads;
  for (const Piece* p : boxed)
    if (std::any_of(head_bases.begin(), head_bases.end(),
                    [&](double base) { return std::fabs(p->base - base) <= 0.3 * p->size; }))
      heads.push_back(p);
  if (heads.empty()) return;
  auto inside = [](const Replacement& r, const Piece& p) { return r.start() >= p.start && r.end() <= p.end; };
  std::set<std::u32string> data_words;
  for (const Replacement& r : reps) {
    if (r.etype() != PERSON) continue;
    if (std::any_of(heads.begin(), heads.end(), [&](const Piece* p) { return inside(r, *p); })) continue;
    for (auto& w : header_words_lower(text.substr(r.start(), r.end() - r.start()))) data_words.insert(std::move(w));
  }
  // The page reader is handed no names of the run: only a listed name or
  // one the page's own readings hold keeps part of a header a person.
  WordTest known_word = [](const std::u32string&) { return false; };
  WordTest data_word = [&](const std::u32string& w) { return data_words.count(w) > 0; };
  for (const Piece* p : heads) {
    std::vector<size_t> at;
    std::vector<TypedRange> spans;
    for (size_t i = 0; i < reps.size(); ++i)
      if (inside(reps[i], *p)) {
        at.push_back(i);
        spans.push_back({reps[i].start() - p->start, reps[i].end() - p->start, reps[i].etype()});
      }
    if (spans.empty()) continue;
    std::vector<size_t> drops = header_label_readings(piece_text(text, *p), spans, data_word, known_word);
    for (auto k = drops.rbegin(); k != drops.rend(); ++k)
      reps.erase(reps.begin() + static_cast<std::ptrdiff_t>(at[*k]));
  }
}

}  // namespace

std::vector<Replacement> table_columns(std::u32string_view text, const std::vector<Piece>& pieces,
                                       std::vector<Replacement> reps, const StandInFn& stand_in, References& refs) {
  std::vector<const Piece*> boxed;
  for (const Piece& p : pieces)
    if (p.boxed && !trim(piece_text(text, p)).empty()) boxed.push_back(&p);
  if (boxed.size() < MIN_PIECES) return reps;
  header_row_labels(text, boxed, spaced_header_lines(text, boxed), reps);
  std::vector<Run> runs = column_runs(boxed);
  if (runs.size() < 2) return reps;
  learn_codes(text, runs, refs);

  // What heads each column: a label written in its cells, or a header above
  // them. A table's header row names what each column holds; the header
  // cell itself holds no value.
  std::vector<std::optional<InlineLabel>> labels;
  std::vector<std::optional<std::u32string>> headers;
  std::vector<double> head_bases;
  for (const Run& run : runs) {
    std::vector<std::u32string> texts;
    for (const Piece* p : run) texts.emplace_back(piece_text(text, *p));
    labels.push_back(inline_label(texts));
    headers.push_back(labels.back() ? std::nullopt : column_header(text, run));
    if (headers.back()) head_bases.push_back(run.front()->base);
  }
  header_row_labels(text, boxed, head_bases, reps);

  std::vector<Cell> cells;
  bool names = false, headed = !head_bases.empty();
  for (size_t col = 0; col < runs.size(); ++col) {
    const Run& run = runs[col];
    const std::optional<InlineLabel>& label = labels[col];
    const std::optional<std::u32string>& header = headers[col];
    size_t first = cells.size();
    for (size_t i = header ? 1 : 0; i < run.size(); ++i) {
      const Piece& p = *run[i];
      size_t vs = p.start + (label ? std::min(label->offsets[i], p.end - p.start) : 0);
      Cell c;
      if (label) c.head = label->label;
      if (header) c.head = *header;
      c.text = std::u32string(text.substr(vs, p.end - vs));
      for (const Replacement& r : reps)
        if (r.start() >= vs && r.end() <= p.end) c.spans.push_back({r.start() - vs, r.end() - vs, r.etype()});
      c.col = static_cast<int64_t>(col);
      c.ref = CellRef{vs, &p};
      cells.push_back(std::move(c));
    }
    if (label || header) continue;
    std::vector<Cell*> column;
    for (size_t i = first; i < cells.size(); ++i) column.push_back(&cells[i]);
    if (!people_column(column)) continue;
    for (Cell* c : column) c->head = std::u32string(INFERRED_NAME);
    names = true;
  }
  if (!names && !headed) return reps;
  header_row_labels(text, boxed, head_bases, reps);

  std::vector<Cell*> order;
  for (Cell& c : cells) order.push_back(&c);
  auto piece_of = [](const Cell* c) { return std::any_cast<CellRef>(c->ref).piece; };
  std::stable_sort(order.begin(), order.end(), [&](const Cell* a, const Cell* b) {
    const Piece *pa = piece_of(a), *pb = piece_of(b);
    return pa->base != pb->base ? pa->base < pb->base : pa->left < pb->left;
  });
  Rows rows;
  double row_base = 0;
  for (Cell* c : order) {
    const Piece* p = piece_of(c);
    if (rows.empty() || std::fabs(p->base - row_base) > 0.3 * p->size) {
      rows.emplace_back();
      row_base = p->base;
    }
    rows.back().push_back(std::move(*c));
  }

  for (const ColumnAction& act : table_actions(rows)) {
    CellRef ref = std::any_cast<CellRef>(act.cell->ref);
    size_t cell_end = ref.value_start + act.cell->text.size();
    if (act.kind == ColumnAction::Kind::set) {
      std::u32string_view v = std::u32string_view(act.cell->text).substr(act.start, act.end - act.start);
      std::u32string sub = stand_in(v, act.etype);
      if (sub.empty() || sub == v) continue;
      size_t a = ref.value_start + act.start, b = ref.value_start + act.end;
      std::erase_if(reps, [&](const Replacement& r) { return r.start() < b && a < r.end(); });
      reps.emplace_back(a, b, std::u32string(v), sub, act.etype);
    } else {
      std::erase_if(reps, [&](const Replacement& r) {
        return r.start() >= ref.value_start && r.end() <= cell_end && act.types.count(r.etype());
      });
    }
  }
  std::stable_sort(reps.begin(), reps.end(),
                   [](const Replacement& x, const Replacement& y) { return x.start() < y.start(); });
  return reps;
}

}  // namespace tw::pdf
